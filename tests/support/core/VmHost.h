#pragma once
// For the tests that run in the virtual machine of `scripts/dev.sh vm-test` and need
// the machine around it: they ask it to plug in or pull out one of the guest's
// emulated USB devices ("serial", the USB serial adapter whose far end the simulator
// serves on the host; "mouse"; "keyboard") at the moment they choose. A request is a
// file in the folder KORVANE_VM_REQUESTS names, answered by scripts/usbvm.sh with a
// file of its own. Outside the virtual machine the variable is unset and these
// tests skip.

#include "support/core/EventLoop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>

namespace korvane::test {

// Where requests to the host go; empty outside the virtual machine.
inline QString vmRequestFolder()
{
    return qEnvironmentVariable("KORVANE_VM_REQUESTS");
}

// One request to the host ("plug serial", "unplug mouse"...), written at once and
// answered later: "ok", or "error: " and why.
class HostRequest {
public:
    explicit HostRequest(const QString& words)
    {
        // Unique across the test processes of a run, whose ids the guest reuses.
        static int made = 0;
        const QString name = QStringLiteral("%1-%2-%3")
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++made);
        path_ = QDir(vmRequestFolder()).filePath(name);
        // Written beside and renamed, so the host never reads half a request. (The
        // system's rename: Qt's falls back to copying on the shared folder.)
        QFile file(path_ + QStringLiteral(".tmp"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(words.toUtf8() + '\n');
            file.close();
        }
        EXPECT_EQ(std::rename(QFile::encodeName(path_ + QStringLiteral(".tmp")).constData(),
                              QFile::encodeName(path_ + QStringLiteral(".req")).constData()),
                  0)
            << "cannot ask the host in " << vmRequestFolder().toStdString();
        sinceLook_.start();
    }

    // Whether the host has answered. Looks at the shared folder at most every 20 ms,
    // so that a test waiting for it leaves the guest's time to the link under test.
    bool answered()
    {
        if (!answer_.isEmpty())
            return true;
        if (looked_ && sinceLook_.elapsed() < 20)
            return false;
        looked_ = true;
        sinceLook_.restart();
        QFile file(path_ + QStringLiteral(".answer"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        answer_ = QString::fromUtf8(file.readAll()).trimmed();
        file.remove();
        return !answer_.isEmpty();
    }
    QString answer() const { return answer_; }

private:
    QString path_;
    QString answer_;
    QElapsedTimer sinceLook_;
    bool looked_ = false;
};

// Asks the host and runs the event loop until it has answered; the answer, or "no
// answer" when none came within timeoutMs.
inline QString askHost(const QString& words, int timeoutMs = 60000)
{
    HostRequest request(words);
    if (!processEventsUntil([&] { return request.answered(); }, timeoutMs))
        return QStringLiteral("no answer");
    return request.answer();
}

// The device node of the USB serial adapter plugged in (the first one the kernel
// has bound and made a node for), once there is one; empty when none came within
// timeoutMs.
inline QString waitForSerialAdapter(int timeoutMs = 30000)
{
    QString node;
    processEventsUntil(
        [&] {
            const QStringList ports = QDir(QStringLiteral("/sys/bus/usb-serial/devices"))
                                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
            if (!ports.isEmpty() && QFile::exists(QStringLiteral("/dev/") + ports.first()))
                node = QStringLiteral("/dev/") + ports.first();
            return !node.isEmpty();
        },
        timeoutMs);
    return node;
}

// Has the host plug the USB serial adapter in and waits for its node: the node, or
// an empty text and why in whyNot.
inline QString plugSerialAdapter(QString& whyNot)
{
    const QString answer = askHost(QStringLiteral("plug serial"));
    if (answer != QLatin1String("ok")) {
        whyNot = QStringLiteral("the host did not plug the adapter in: ") + answer;
        return {};
    }
    const QString node = waitForSerialAdapter();
    if (node.isEmpty())
        whyNot = QStringLiteral("no USB serial adapter appeared");
    return node;
}

}  // namespace korvane::test

// Use in a test body or SetUp: returns from it, skipped, outside the virtual machine.
#define SKIP_OUTSIDE_THE_VM()                                                                              \
    do {                                                                                                   \
        if (::korvane::test::vmRequestFolder().isEmpty())                                                 \
            GTEST_SKIP() << "runs only in the virtual machine of scripts/dev.sh vm-test, whose host plugs " \
                            "in and pulls out a USB serial adapter (KORVANE_VM_REQUESTS is not set)";      \
    } while (0)
