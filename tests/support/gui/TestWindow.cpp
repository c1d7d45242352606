/*
 * Builds the window under test: its links come from the fake transports or, with systemLinks, the
 * platform's transports limited to loopback, all on the manual clock. Empty folder options fall
 * back to tempDir, and the settings file to userSettingsDir.
 */
#include "support/gui/TestWindow.h"

namespace korvane::test {

TestWindow::TestWindow() : TestWindow(Options{}) {}

TestWindow::TestWindow(const Options& options)
{
    // Set before the link factory is made, so the ports are there to be listed from the window's
    // first look.
    if (options.serialPorts)
        fakes.ports = *options.serialPorts;
    TransportFactory* transports = &fakes;
    if (options.systemLinks) {
        systemTransports = std::make_unique<LoopbackOnlyTransports>();
        transports = systemTransports.get();
    }
    // The factory keeps references to the transports and the clock, which must therefore outlive
    // it.
    links = std::make_unique<SystemLinkFactory>(*transports, clock);
    const QString folder = tempDir.path();
    window_ = std::make_unique<MainWindow>(MainWindow::Environment{
        clock, dialogs, *links, IniFiles::inFolder(options.iniFolder.isEmpty() ? folder : options.iniFolder), options.tcpPort,
        options.usbLockFolder.isEmpty() ? folder : options.usbLockFolder,
        options.userSettingsFile.isEmpty() ? userSettingsDir.filePath(QStringLiteral("settings.ini"))
                                          : options.userSettingsFile});
}

TestWindow::~TestWindow()
{
    // The window's links go before the factory and the transports they came from.
    window_.reset();
}

}  // namespace korvane::test
