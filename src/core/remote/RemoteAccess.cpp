/*
 * Keeps RemoteAccess's records: one token compared on each check, a count of wrong tokens per
 * address that also serves as the block list, and a single controller address handed out by
 * takeControl and releaseControl.
 */
#include "core/remote/RemoteAccess.h"

#include "core/remote/RemoteToken.h"

namespace korvane {

void RemoteAccess::renew()
{
    token_ = newRemoteToken();
    wrongTokens_.clear();
    controller_.clear();
}

RemoteAccess::Verdict RemoteAccess::check(const QString& peer, const std::optional<QByteArray>& given)
{
    // Blocking is checked first, so a blocked address is refused even with the right token, and
    // its tokens are no longer counted.
    if (isBlocked(peer))
        return Verdict::Blocked;
    if (!given)
        return Verdict::NoToken;
    if (tokensEqual(token_, *given))
        return Verdict::Admitted;
    // The count keeps rising past the limit; any count of WrongTokensToBlock or more means
    // blocked.
    ++wrongTokens_[peer];
    return Verdict::WrongToken;
}

QStringList RemoteAccess::blockedAddresses() const
{
    QStringList blocked;
    for (auto it = wrongTokens_.cbegin(); it != wrongTokens_.cend(); ++it)
        if (it.value() >= WrongTokensToBlock)
            blocked << it.key();
    blocked.sort();
    return blocked;
}

bool RemoteAccess::takeControl(const QString& peer)
{
    // An empty controller means control is free; the first peer to ask takes it.
    if (controller_.isEmpty())
        controller_ = peer;
    return controller_ == peer;
}

void RemoteAccess::releaseControl(const QString& peer)
{
    if (controller_ == peer)
        controller_.clear();
}

}  // namespace korvane
