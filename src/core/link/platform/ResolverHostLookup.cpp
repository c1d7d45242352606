#include "core/link/platform/ResolverHostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <thread>

namespace korvane {

namespace {

// One lookup as its owner's thread sees it. Only that thread touches it; the worker
// merely carries it to the answer it posts.
struct LookupState {
    std::function<void(const HostLookup::Answer&)> done;
};

class PendingLookup final : public HostLookup::Pending {
public:
    explicit PendingLookup(std::shared_ptr<LookupState> state) : state_(std::move(state)) {}
    ~PendingLookup() override { state_->done = nullptr; }

private:
    std::shared_ptr<LookupState> state_;
};

}  // namespace

HostLookup::Answer firstIpv4Address(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (error != 0 || !found)
        return {{}, "No IPv4 address is known for " + name + " (" + ::gai_strerror(error) + ")"};
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok)
        return {{}, "No IPv4 address is known for " + name};
    return {text, {}};
}

ResolverHostLookup::ResolverHostLookup() : mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->receiver = this;
}

ResolverHostLookup::~ResolverHostLookup()
{
    // Answers already posted go with this object's posted events.
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

std::unique_ptr<HostLookup::Pending> ResolverHostLookup::lookup(const std::string& name,
                                                                std::function<void(const Answer&)> done)
{
    auto state = std::make_shared<LookupState>();
    state->done = std::move(done);
    std::thread([mailbox = mailbox_, state, name] {
        const Answer answer = firstIpv4Address(name);
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->receiver)
            return;
        QMetaObject::invokeMethod(
            mailbox->receiver,
            [state, answer] {
                // Taken out first: done may abandon the lookup (destroy its handle).
                auto done = std::move(state->done);
                state->done = nullptr;
                if (done)
                    done(answer);
            },
            Qt::QueuedConnection);
    }).detach();
    return std::make_unique<PendingLookup>(std::move(state));
}

}  // namespace korvane
