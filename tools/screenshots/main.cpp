// Pictures of the real main window for the README: one per shipped language, each
// after a read-back from a processor simulator listening on 127.0.0.1:PORT.
//   window_screenshots --port PORT --out FOLDER
// Writes FOLDER/window.png (English) and FOLDER/window-<language>.png for the others,
// and exits non-zero when a step does not happen in time. It connects to loopback
// only, and keeps its INI files and remembered settings in a temporary folder.

#include "core/base/Clock.h"
#include "core/files/FileLocations.h"
#include "core/link/LinkFactory.h"
#include "core/link/platform/SystemTransports.h"
#include "core/texts/ShippedTexts.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

// Messages go to standard error instead of modal boxes, so nothing waits for a click.
class PrintedDialogs final : public korvane::Dialogs {
public:
    void plainMessage(const QString& text) override { print(text); }
    void errorBox(const QString& text) override { print(text); }
    void informationBox(const QString& text) override { print(text); }
    void defaultErrorBox(const QString& text) override { print(text); }
    std::optional<QString> openFile(const korvane::FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> saveFile(const korvane::FileDialogOptions&) override { return std::nullopt; }

private:
    static void print(const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
};

// Runs the event loop until done() holds or ms have passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool fail(const char* what)
{
    std::fprintf(stderr, "window_screenshots: %s\n", what);
    return false;
}

// One language: a window of its own, connected over TCP, read back, pictured.
bool takeScreenshot(int language, quint16 port, const QString& path)
{
    QTemporaryDir folder;
    QFile systemIni(folder.filePath(QStringLiteral("SYSTEM.INI")));
    if (!systemIni.open(QIODevice::WriteOnly) || systemIni.write(QByteArray("[SYSTEM]\r\nUI=") +
                                                                     QByteArray::number(language) + "\r\n") < 0)
        return fail("cannot write SYSTEM.INI");
    systemIni.close();

    PrintedDialogs dialogs;
    korvane::SystemTransports transports;
    korvane::SystemLinkFactory links(transports, korvane::systemClock());
    korvane::MainWindow window({korvane::systemClock(), dialogs, links,
                                korvane::IniFiles::inFolder(folder.path()), 7, folder.path(),
                                folder.filePath(QStringLiteral("remembered.ini"))});
    Ui::MainWindow& ui = window.ui();
    window.show();
    if (!waitUntil([&] { return window.isVisible(); }))
        return fail("the window did not show");

    ui.tcpRadio->click();
    ui.addressBox->setText(QStringLiteral("127.0.0.1:%1").arg(port));
    ui.connectButton->click();
    if (!waitUntil([&] { return window.processor().isOpen() && !ui.resolutionLabel->text().isEmpty(); }))
        return fail("no link to the simulator");
    // The model and resolution queries end before a read-back can start.
    if (!waitUntil([&] { return ui.readButton->isEnabled() && !ui.waitPanel->isVisible(); }))
        return fail("the processor stayed busy");
    ui.readButton->click();
    if (!waitUntil([&] { return ui.waitPanel->isVisible(); }, 2000) ||
        !waitUntil([&] { return !ui.waitPanel->isVisible(); }))
        return fail("the read-back did not end");
    QCoreApplication::processEvents();
    if (!window.grab().save(path))
        return fail("cannot write the picture");
    std::printf("%s\n", qPrintable(path));
    window.processor().close();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Align Tool  "));
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype portAt = arguments.indexOf(QStringLiteral("--port"));
    const qsizetype outAt = arguments.indexOf(QStringLiteral("--out"));
    bool portOk = false;
    const quint16 port =
        portAt > 0 && portAt + 1 < arguments.size() ? arguments[portAt + 1].toUShort(&portOk) : quint16(0);
    if (!portOk || port == 0 || outAt <= 0 || outAt + 1 >= arguments.size()) {
        std::fputs("usage: window_screenshots --port PORT --out FOLDER\n", stderr);
        return 2;
    }
    const QDir out(arguments[outAt + 1]);
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    const auto& languages = korvane::ShippedLanguages;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::string_view code = languages[i].code;
        const QString name = i == 0 ? QStringLiteral("window.png")
                                    : QStringLiteral("window-%1.png")
                                          .arg(QString::fromUtf8(code.data(), qsizetype(code.size())));
        if (!takeScreenshot(int(i), port, out.filePath(name)))
            return 1;
    }
    return 0;
}
