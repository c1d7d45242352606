#include "support/TestWindow.h"

namespace korvane::test {

TestWindow::TestWindow() : TestWindow(Options{}) {}

TestWindow::TestWindow(const Options& options)
{
    platform_.reset(new Platform{clock, dialogs, options.iniFolder.isEmpty() ? tempDir.path() : options.iniFolder,
                                 options.tcpPort, options.systemLinks ? static_cast<LinkPlatform*>(&systemLinks) : &links,
                                 options.usbLockFolder.isEmpty() ? tempDir.path() : options.usbLockFolder});
    form_ = std::make_unique<TForm1>(state_, *platform_);
}

TestWindow::~TestWindow()
{
    form_.reset();
}

}  // namespace korvane::test
