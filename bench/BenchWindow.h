#pragma once
// The real main window for benchmarks: the system clock (real pauses), the platform's
// transports, dialogs that only count what they would show, on Qt's offscreen platform.

#include "app/AppState.h"
#include "app/Clock.h"
#include "app/TForm1.h"
#include "support/EventLoop.h"
#include "ui/Dialogs.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace korvane::bench {

class CountingDialogs final : public Dialogs {
public:
    void plainMessage(const QString& text) override { last = text, ++shown; }
    void errorBox(const QString& text) override { last = text, ++shown; }
    void informationBox(const QString& text) override { last = text, ++shown; }
    void defaultErrorBox(const QString& text) override { last = text, ++shown; }
    std::optional<QString> openFile(const FileDialogOptions&) override { return fileAnswer; }
    std::optional<QString> saveFile(const FileDialogOptions&) override { return fileAnswer; }
    int shown = 0;
    QString last;
    std::optional<QString> fileAnswer;
};

// Call once at the start of main(), before any window exists.
inline std::unique_ptr<QApplication> makeBenchApplication(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Align Tool  "));
    return app;
}

class BenchWindow {
public:
    // tcpPort: the simulator's loopback port.
    explicit BenchWindow(std::uint16_t tcpPort)
        : platform_{clock, dialogs, IniFiles::inFolder(dir_.path()), tcpPort, nullptr},
          form_(std::make_unique<TForm1>(state_, platform_))
    {
    }
    TForm1& form() { return *form_; }
    Ui::TForm1& ui() { return form_->ui(); }
    AppState& state() { return state_; }

    // Runs the event loop until done() holds; false after timeoutMs. The loop sleeps
    // until an event comes, as the application's own loop does: a loop that polls
    // would keep a core busy and delay the reader threads it waits for.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return test::processEventsUntil(done, timeoutMs);
    }

    SystemClock clock;
    CountingDialogs dialogs;

private:
    QTemporaryDir dir_;
    AppState state_;
    Platform platform_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace korvane::bench
