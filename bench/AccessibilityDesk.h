#pragma once
// What a benchmark needs to run the window with the accessibility bridge on, as a
// screen reader's user has it, without touching the user's own display or buses:
//
//  - AccessibilityDesk: a private X display (Xvfb) and a private session bus
//    (dbus-daemon). The AT-SPI bus and its registry (at-spi2-core) start on that
//    bus when a program first asks for them. Programs run on the desk with
//    environment(). Everything talks over Unix sockets; nothing listens on TCP.
//  - runScreenReaderStandIn(): the body of a process that stands in for a screen
//    reader. It listens to every object, window and focus event, and asks each
//    event's source what a screen reader asks before it speaks (name, description,
//    role, states, attributes, place among its siblings), one question at a time,
//    each waiting for its answer. It takes commands on standard input, one a line:
//      "press PATH"  invokes the first action (Press, for an enabled push button)
//                    of the window's object at PATH through AT-SPI and answers
//                    "answered MS" once the window has answered, or "failed WHY";
//      "count"       answers "heard N events, asked M questions".
//    It prints "ready" once it listens (or "failed WHY" and ends), and ends when its
//    standard input closes.
//
// Both are for benchmarks run on Linux; the window itself needs none of this.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace korvane::bench {

class AccessibilityDesk {
public:
    // Starts the display and the session bus; failure() says when it could not.
    AccessibilityDesk();
    // Stops the session bus (the AT-SPI bus and registry end with it) and the display.
    ~AccessibilityDesk();
    AccessibilityDesk(const AccessibilityDesk&) = delete;
    AccessibilityDesk& operator=(const AccessibilityDesk&) = delete;

    // Empty once the desk is up, else why it is not, in words.
    const QString& failure() const { return failure_; }
    // The environment of a program run on the desk: this process's, with the desk's
    // display, session bus and runtime folder.
    QProcessEnvironment environment() const;

private:
    bool startDisplay();
    bool startSessionBus();
    // The first line the program writes to its standard output, within the time.
    static QString firstLine(QProcess& program, int timeoutMs);

    QTemporaryDir runtime_;
    QProcess display_;
    QProcess bus_;
    QString displayName_;
    QString busAddress_;
    QString failure_;
};

// The screen reader stand-in's main(); run in a desk's environment.
int runScreenReaderStandIn(int argc, char** argv);

}  // namespace korvane::bench
