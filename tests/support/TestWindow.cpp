/*
 * Builds the Platform from the window's clock, recording dialogs, INI folder, TCP port, chosen
 * link platform and lock folder, then the form on top of it.
 */
#include "support/TestWindow.h"

namespace korvane::test {

TestWindow::TestWindow() : TestWindow(Options{}) {}

TestWindow::TestWindow(const Options& options)
{
    const QString iniFolder = options.iniFolder.isEmpty() ? tempDir.path() : options.iniFolder;
    platform_.reset(new Platform{clock, dialogs, IniFiles::inFolder(iniFolder),
                                 options.tcpPort, options.systemLinks ? static_cast<LinkPlatform*>(&systemLinks) : &links,
                                 options.usbLockFolder.isEmpty() ? tempDir.path() : options.usbLockFolder});
    form_ = std::make_unique<TForm1>(state_, *platform_);
}

TestWindow::~TestWindow()
{
    // The form goes first, while the platform and state it was built on still exist.
    form_.reset();
}

}  // namespace korvane::test
