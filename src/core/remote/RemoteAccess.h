#pragma once
// Who may drive the window from a remote, without sockets: the token, the wrong
// tokens counted per address, the addresses blocked, and the one remote in control.
//
//  - renew() (each time remote control is switched on) makes a fresh token and
//    forgets every count, block and controller, so an old token opens nothing.
//  - An address that presents WrongTokensToBlock wrong tokens is blocked until the
//    next renew(); a request without any token is not counted (a browser asks for
//    its icon without one).
//  - At most one address is in control; takeControl() gives it to the first that
//    asks while nobody holds it, and releaseControl() frees it again.
//
// Addresses are compared as text, as ipAddressText (core/link/IpAddress.h) writes
// them. Not thread-safe: one thread (the server's) uses it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

class RemoteAccess {
public:
    static constexpr int WrongTokensToBlock = 5;

    enum class Verdict { Admitted, NoToken, WrongToken, Blocked };

    RemoteAccess() { renew(); }

    void renew();
    const QByteArray& token() const { return token_; }

    // The verdict on a request from peer carrying given (nothing when it carries no
    // token). A wrong token is counted; the one that reaches the limit blocks peer.
    Verdict check(const QString& peer, const std::optional<QByteArray>& given);
    bool isBlocked(const QString& peer) const { return wrongTokens_.value(peer) >= WrongTokensToBlock; }
    QStringList blockedAddresses() const;

    // The address in control; empty when nobody holds it.
    const QString& controller() const { return controller_; }
    // True when peer is in control afterwards (it took control now or held it).
    bool takeControl(const QString& peer);
    void releaseControl(const QString& peer);

private:
    QByteArray token_;
    QHash<QString, int> wrongTokens_;
    QString controller_;
};

}  // namespace korvane
