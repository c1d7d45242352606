#pragma once
// Watching a link from a test: what it signalled, in order, and on which thread.

#include "core/link/DeviceLink.h"
#include "support/core/EventLoop.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

namespace korvane::test {

// Records a link's signals as words ("opened", "failed: <message>", "closed",
// "gone", "peer closed", "send failed: <message>") and its receptions, with the
// thread each came on.
class LinkEvents {
public:
    explicit LinkEvents(DeviceLink& link)
    {
        QObject::connect(&link, &DeviceLink::opened, &context_, [this] { add("opened"); });
        QObject::connect(&link, &DeviceLink::openFailed, &context_,
                         [this](const QString& message) { add("failed: " + message.toStdString()); });
        QObject::connect(&link, &DeviceLink::closed, &context_, [this](DeviceLink::CloseReason reason) {
            add(reason == DeviceLink::CloseReason::Requested    ? "closed"
                : reason == DeviceLink::CloseReason::PeerClosed ? "peer closed"
                                                                : "gone");
        });
        QObject::connect(&link, &DeviceLink::sendFailed, &context_,
                         [this](const QString& message) { add("send failed: " + message.toStdString()); });
        QObject::connect(&link, &DeviceLink::received, &context_, [this](const Reception& reception) {
            receptions.push_back(reception);
            replies.emplace_back(frameText(reception.reply));
            onForeignThread = onForeignThread || QThread::currentThread() != context_.thread();
            if (onReception)
                onReception(reception);
        });
    }

    std::vector<std::string> events;
    std::vector<Reception> receptions;
    std::vector<std::string> replies;  // bytes 0..9 of each reception's reply
    bool onForeignThread = false;      // a signal came on another thread than the test's
    std::function<void(const Reception&)> onReception;

private:
    void add(const std::string& event)
    {
        events.push_back(event);
        onForeignThread = onForeignThread || QThread::currentThread() != context_.thread();
    }

    QObject context_;
};

}  // namespace korvane::test
