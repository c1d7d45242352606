#pragma once
// Host names looked up with the system's resolver (getaddrinfo, IPv4 only). The
// resolver blocks, for as long as its own time-outs allow, so each lookup runs on a
// detached worker thread of its own and posts its answer to the thread that owns
// this object. An abandoned lookup's thread runs on to its end and its answer is
// dropped; one still running when this object goes away posts nothing.

#include "core/link/HostLookup.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace korvane {

// The first IPv4 address the system's resolver knows for name (which may be an
// address already); blocks the calling thread meanwhile.
HostLookup::Answer firstIpv4Address(const std::string& name);

class ResolverHostLookup final : public QObject, public HostLookup {
    Q_OBJECT
public:
    ResolverHostLookup();
    ~ResolverHostLookup() override;

    std::unique_ptr<Pending> lookup(const std::string& name, std::function<void(const Answer&)> done) override;

private:
    // What the worker threads share with this object: where to post answers, none
    // once it is gone.
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace korvane
