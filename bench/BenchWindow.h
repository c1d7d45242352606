#pragma once
// The real main window for benchmarks: the system clock (real pauses), the platform's
// transports, dialogs that only count what they would show, on Qt's offscreen
// platform. Benchmarks type 127.0.0.1 only.

#include "core/base/Clock.h"
#include "core/link/LinkFactory.h"
#include "core/link/platform/SystemTransports.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "support/core/EventLoop.h"
#include "ui_MainWindow.h"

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
        : links_(transports_, systemClock()),
          window_(std::make_unique<MainWindow>(
              MainWindow::Environment{systemClock(), dialogs, links_, IniFiles::inFolder(dir_.path()), tcpPort, dir_.path(),
                                     dir_.path() + QStringLiteral("/user-settings.ini")}))
    {
    }
    MainWindow& window() { return *window_; }
    Ui::MainWindow& ui() { return window_->ui(); }
    Processor& processor() { return window_->processor(); }

    // Runs the event loop until done() holds; false after timeoutMs. The loop sleeps
    // until an event comes, as the application's own loop does: a loop that polls
    // would keep a core busy and delay the reader threads it waits for.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return test::processEventsUntil(done, timeoutMs);
    }

    // Opens the link selected in the window and waits for the model query's answers.
    bool openSelectedLink()
    {
        ui().connectButton->click();
        if (!runUntil([&] { return processor().linkState() != DeviceLink::State::Opening; }, 10000) ||
            !processor().isOpen())
            return false;
        return runUntil([&] { return processor().runner().sequence() == SequenceRunner::Sequence::None; }, 10000);
    }

    CountingDialogs dialogs;

private:
    QTemporaryDir dir_;
    SystemTransports transports_;
    SystemLinkFactory links_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace korvane::bench
