#include "core/link/platform/ResolverHostLookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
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

// Why getaddrinfo() found nothing. Only its "no such name" answers mean that the
// name is unknown; the others are failures of the lookup itself (no descriptor
// left, no name server reachable), which must not pass for an unknown name.
LinkFailure lookupFailure(int status, int systemError)
{
    switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return {"no IPv4 address is known for this name"};
    case EAI_SYSTEM:
        return {std::string("the name could not be looked up: ") + std::strerror(systemError)};
    default:
        return {std::string("the name could not be looked up: ") + ::gai_strerror(status)};
    }
}

}  // namespace

HostLookup::Answer firstIpv4Address(const std::string& name)
{
    in_addr address{};
    if (::inet_pton(AF_INET, name.c_str(), &address) == 1)
        return name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0)
        return lookupFailure(status, errno);
    if (!found)
        return lookupFailure(EAI_NONAME, 0);
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    const int systemError = errno;
    ::freeaddrinfo(found);
    if (!ok)
        return lookupFailure(EAI_SYSTEM, systemError);
    return std::string(text);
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
