#include "cli/InterruptWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace korvane::cli {

namespace {

constexpr int Watched[] = {SIGINT, SIGTERM};

// The pipe's write end, for the handler; -1 while no watch exists.
volatile std::sig_atomic_t writeEnd = -1;

void signalled(int)
{
    const int savedErrno = errno;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : Watched)
        ::sigaction(signal, &fallback, nullptr);
    const char byte = 1;
    if (writeEnd >= 0 && ::write(writeEnd, &byte, 1) != 1) {
        // Nothing more can be done inside a signal handler.
    }
    errno = savedErrno;
}

}  // namespace

struct InterruptWatch::Parts {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(Watched)] = {};
};

InterruptWatch::InterruptWatch(std::function<void()> interrupted) : parts_(std::make_unique<Parts>())
{
    if (::pipe2(parts_->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    const int readEnd = parts_->pipe[0];
    parts_->notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(parts_->notifier.get(), &QSocketNotifier::activated,
                     [readEnd, interrupted = std::move(interrupted), called = false]() mutable {
                         char byte = 0;
                         while (::read(readEnd, &byte, 1) == 1) {
                         }
                         if (!std::exchange(called, true))
                             interrupted();
                     });
    writeEnd = parts_->pipe[1];

    struct sigaction action = {};
    action.sa_handler = &signalled;
    // Held back while the handler runs: a second signal then meets the default action.
    sigemptyset(&action.sa_mask);
    for (const int signal : Watched)
        sigaddset(&action.sa_mask, signal);
    // Calls that the signal lands in go on; only the event loop acts on it.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &action, &parts_->previous[i]);
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : Watched)
        sigaddset(&watched, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}

InterruptWatch::~InterruptWatch()
{
    if (parts_->pipe[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &parts_->previous[i], nullptr);
    writeEnd = -1;
    parts_->notifier.reset();
    ::close(parts_->pipe[0]);
    ::close(parts_->pipe[1]);
}

}  // namespace korvane::cli
