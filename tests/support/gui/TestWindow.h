#pragma once
// A main window for tests: a manual clock, recording dialogs, folders of its own for
// the INI files and the USB mode lock, and either fake transports or the platform's
// with TCP limited to loopback (for the end-to-end tests against the simulator).

#include "core/link/LinkFactory.h"
#include "gui/MainWindow.h"
#include "support/core/FakeTransports.h"
#include "support/core/LoopbackOnlyTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/QtPrint.h"
#include "support/gui/RecordingDialogs.h"
#include "ui_MainWindow.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// A TCP port that no processor uses; the tests' TCP links go to fakes or to a
// simulator on 127.0.0.1.
constexpr std::uint16_t UnusedTcpPort = 50007;

class TestWindow {
public:
    struct Options {
        // Where UI.INI and SYSTEM.INI live; the window's temporary folder when empty.
        QString iniFolder;
        std::uint16_t tcpPort = UnusedTcpPort;
        // The platform's transports (TCP to loopback only) instead of fakes.
        bool systemLinks = false;
        // Folder of the USB mode lock; the window's temporary folder when empty, so
        // tests never meet each other's lock or a running tool's.
        QString usbLockFolder;
        // The serial ports the fake transports list.
        std::optional<std::vector<std::string>> serialPorts;
        // The INI file of what the window remembers between runs; one in
        // userSettingsDir when empty.
        QString userSettingsFile;
    };
    TestWindow();
    explicit TestWindow(const Options& options);
    ~TestWindow();

    MainWindow& window() { return *window_; }
    Ui::MainWindow& ui() { return window_->ui(); }
    Processor& processor() { return window_->processor(); }
    HidController& hid() { return links->usbDiscovery().controller(); }

    template <typename T>
    T* find(const char* name) { return window_->findChild<T*>(QString::fromLatin1(name)); }

    ManualClock clock;
    RecordingDialogs dialogs;
    QTemporaryDir tempDir;
    // Holds the file of what the window remembers between runs, apart from the files
    // a test makes in tempDir.
    QTemporaryDir userSettingsDir;
    // The transports of the links unless systemLinks: the latest serial port and
    // TCP socket made, and the HID devices the test plugs in.
    FakeTransports fakes;
    std::unique_ptr<LoopbackOnlyTransports> systemTransports;
    std::unique_ptr<SystemLinkFactory> links;

private:
    std::unique_ptr<MainWindow> window_;
};

}  // namespace korvane::test
