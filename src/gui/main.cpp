// Program entry: the command line, the platform's transports and links, the main
// window (which makes the diagram window), remote control when asked for, and the
// event loop.

#include "core/base/Clock.h"
#include "core/files/FileLocations.h"
#include "core/link/LinkFactory.h"
#include "core/link/TraceFileWriter.h"
#include "core/link/platform/SystemTransports.h"
#include "core/remote/RemoteServer.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/ProgramOptions.h"
#include "gui/ShownProbe.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help and --version answer without a display.
    const korvane::ProgramOptions early = korvane::parseProgramOptions(argumentsOf(argc, argv));
    if (early.action == korvane::ProgramOptions::Action::ShowHelp) {
        print(stdout, korvane::programHelpText());
        return 0;
    }
    if (early.action == korvane::ProgramOptions::Action::ShowVersion) {
        print(stdout, korvane::programVersionText());
        return 0;
    }

    QApplication app(argc, argv);
    // The title names the task-bar entry and captions the plain and default error boxes.
    QApplication::setApplicationName(QStringLiteral("Korvane Align Tool  "));

    // What is left once Qt has taken its own options.
    const korvane::ProgramOptions options = korvane::parseProgramOptions(QCoreApplication::arguments().mid(1));
    if (options.action == korvane::ProgramOptions::Action::UsageError) {
        print(stderr, QStringLiteral("korvane-align: %1\nTry 'korvane-align --help'.\n").arg(options.error));
        return 2;
    }

    korvane::QtDialogs dialogs;
    // A trace that was asked for and cannot be written stops the start: working on
    // untraced would lose what the user wanted to record.
    std::unique_ptr<korvane::TraceFileWriter> trace;
    if (!options.tracePath.isEmpty()) {
        trace = std::make_unique<korvane::TraceFileWriter>(options.tracePath);
        if (!trace->isOpen()) {
            const QString text = korvane::traceFileErrorText(options.tracePath, trace->errorString());
            print(stderr, QStringLiteral("korvane-align: %1\n").arg(text));
            dialogs.errorBox(text);
            return 2;
        }
    }
    try {
        korvane::SystemTransports transports;
        korvane::SystemLinkFactory links(transports, korvane::systemClock());
        korvane::MainWindow window({korvane::systemClock(), dialogs, links,
                                   // Beside the executable in a build tree or a portable copy,
                                   // else in the user's config folder.
                                   korvane::LocateIniFiles(QCoreApplication::applicationDirPath())});
        window.traceTo(trace.get());
        if (options.remote) {
            korvane::RemoteServer& remote = window.remoteServer();
            if (!remote.start(options.remote->address, options.remote->port)) {
                print(stderr, QStringLiteral("korvane-align: remote control cannot listen on %1:%2: %3\n")
                                  .arg(options.remote->address)
                                  .arg(options.remote->port)
                                  .arg(remote.errorString()));
                return 2;
            }
            print(stdout, QStringLiteral("remote: %1\n").arg(remote.pageUrl()));
        }
        korvane::ShownProbe shownProbe(window);
        window.show();
        app.exec();
    } catch (const std::exception& error) {
        dialogs.defaultErrorBox(korvane::defaultErrorText(QString::fromUtf8(error.what())));
    }
    return 0;
}
