#include "cli/CliMain.h"

#include "cli/CommandLine.h"
#include "cli/InterruptWatch.h"
#include "cli/JsonReporter.h"
#include "cli/OutputFiles.h"
#include "cli/Run.h"
#include "cli/Terminal.h"
#include "cli/TerminalReporter.h"
#include "cli/TraceEcho.h"
#include "cli/UsageText.h"
#include "core/link/LinkFactory.h"
#include "core/link/TraceFileWriter.h"
#include "core/link/platform/SystemTransports.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace korvane::cli {

namespace {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int run(int argc, char** argv, const Invocation& invocation)
{
    // Output into a pipe that closes early (| head) must not end the program in the
    // middle of a download: what cannot be printed is dropped, the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    std::unique_ptr<TraceFileWriter> trace;
    if (!invocation.tracePath.isEmpty()) {
        trace = std::make_unique<TraceFileWriter>(invocation.tracePath);
        if (!trace->isOpen()) {
            print(stderr, QStringLiteral("korvane-align-cli: cannot write the trace file %1: %2\n")
                              .arg(invocation.tracePath, trace->errorString()));
            return 2;
        }
    }

    // Results on standard output and progress and diagnostics on standard error;
    // with -o - standard output carries the settings file, so the results go to
    // standard error too.
    const int resultsTo = writesToStandardOutput(invocation) ? STDERR_FILENO : STDOUT_FILENO;
    QFile results;
    results.open(resultsTo, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QFile diagnostics;
    diagnostics.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    std::unique_ptr<Reporter> reporter;
    if (invocation.json)
        reporter = std::make_unique<JsonReporter>(results);
    else
        reporter = std::make_unique<TerminalReporter>(results, diagnostics, terminalSize(STDERR_FILENO),
                                                      invocation.verbosity, systemClock());
    std::unique_ptr<TraceEcho> echo;
    if (invocation.verbosity == Verbosity::Verbose)
        echo = std::make_unique<TraceEcho>(diagnostics, trace.get());
    TraceSink* traceSink = echo ? static_cast<TraceSink*>(echo.get()) : trace.get();

    SystemTransports transports;
    SystemLinkFactory links(transports, systemClock());
    UsbModeLock usbModeLock;
    Run run(invocation, links, systemClock(), *reporter, traceSink, usbModeLock);
    QObject::connect(&run, &Run::finished, &app, [](int status) { QCoreApplication::exit(status); });
    InterruptWatch interrupts([&run] { run.interrupt(); });
    QTimer::singleShot(0, &run, &Run::start);
    const int status = app.exec();
    // A trace that could not be written fails the run once its work is done.
    if (trace && !trace->finish()) {
        print(stderr, QStringLiteral("korvane-align-cli: the trace file %1 could not be written: %2\n")
                          .arg(invocation.tracePath, trace->errorString()));
        return std::max(status, 1);
    }
    return status;
}

}  // namespace

int runCommandLineTool(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    switch (parsed.action) {
    case ParsedCommandLine::Action::ShowHelp:
        print(stdout, usageText());
        return 0;
    case ParsedCommandLine::Action::ShowVersion:
        print(stdout, versionText());
        return 0;
    case ParsedCommandLine::Action::UsageError:
        print(stderr, QStringLiteral("korvane-align-cli: %1\nTry 'korvane-align-cli --help'.\n").arg(parsed.error));
        return 2;
    case ParsedCommandLine::Action::Run:
        break;
    }
    return run(argc, argv, parsed.invocation);
}

}  // namespace korvane::cli
