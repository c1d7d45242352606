#pragma once
// For start-up benchmarks only: with the environment variable
// KORVANE_ALIGN_EXIT_WHEN_SHOWN set (to anything), the program prints
// "shown <steady clock in ns>" on its standard output once its window has been
// painted for the first time; then, once the work deferred to just after that
// paint has run and painted, "peak <KiB>" (its peak resident set so far, where the
// system tells it), and leaves its event loop. Nothing else changes. The same
// probe sits in the benchmark's empty window, so both are measured alike, and
// neither's teardown counts.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace korvane {

class ShownProbe final : public QObject {
public:
    // Watches window when the variable is set; does nothing otherwise.
    explicit ShownProbe(QWidget& window)
    {
        if (!qEnvironmentVariableIsSet("KORVANE_ALIGN_EXIT_WHEN_SHOWN"))
            return;
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // After the paint has ended and been flushed.
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
            });
            QTimer::singleShot(SettleMs, this, [] {
                std::printf("peak %ld\n", peakResidentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    // Long enough for what a window defers to just after its first paint (the
    // serial-port listing) and the repaint that follows it.
    static constexpr int SettleMs = 100;

    static long peakResidentKiB()
    {
#if defined(Q_OS_UNIX)
        rusage usage{};
        if (::getrusage(RUSAGE_SELF, &usage) == 0)
            return usage.ru_maxrss;  // KiB on Linux
#endif
        return -1;
    }

    bool seen_ = false;
};

}  // namespace korvane
