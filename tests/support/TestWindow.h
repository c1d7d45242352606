#pragma once
// A main window built with a fake clock, recording dialogs and its own state and
// INI folder, for widget tests.

#include "app/AppState.h"
#include "app/TForm1.h"
#include "support/FakeClock.h"
#include "support/QtPrint.h"
#include "support/FakeLinks.h"
#include "support/LoopbackOnlyLinks.h"
#include "support/RecordingDialogs.h"
#include "ui_TForm1.h"

#include <QTemporaryDir>
#include <memory>

namespace korvane::test {

class TestWindow {
public:
    struct Options {
        // Where UI.INI and SYSTEM.INI live; a fresh temporary folder when empty.
        QString iniFolder;
        std::uint16_t tcpPort = 7;
        // Real transports (for end-to-end tests against the simulator) instead of fakes.
        bool systemLinks = false;
        // Folder of the USB mode lock; the window's own temporary folder when empty,
        // so tests never meet each other's lock or a running tool's.
        QString usbLockFolder = {};
    };
    TestWindow();
    explicit TestWindow(const Options& options);
    ~TestWindow();

    TForm1& form() { return *form_; }
    Ui::TForm1& ui() { return form_->ui(); }
    AppContext& ctx() { return form_->context(); }
    AppState& state() { return state_; }

    template <typename T>
    T* find(const char* name) { return form_->findChild<T*>(QString::fromLatin1(name)); }

    // The fake transports (null with systemLinks).
    FakeSerialPort& serial() { return *links.serial; }
    FakeTcpClient& tcp() { return *links.tcp; }
    FakeHidController& hid() { return *links.hid; }

    FakeClock clock;
    FakeLinkPlatform links;
    // With systemLinks: the platform's transports, TCP limited to loopback.
    LoopbackOnlyLinkPlatform systemLinks;
    RecordingDialogs dialogs;
    QTemporaryDir tempDir;

private:
    AppState state_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace korvane::test
