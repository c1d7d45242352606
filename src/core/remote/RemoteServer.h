#pragma once
// The remote-control server: a phone's or tablet's browser, or a script, drives the
// window through it over plain HTTP on the address the user chose.
//
// It answers nothing but these, each only with the token of the current pairing
// (the query item token=..., or "Authorization: Bearer ..."):
//   GET  /             the page (from the program's resources)
//   GET  /api/state    the state as JSON
//   GET  /api/events   the update channel: server-sent events, each the JSON of /api/state
//   POST /api/nudge    {"output": 1..4, "corner": "top-left"|"top-right", "dx": N, "dy": N}
//   POST /api/read, /api/write, /api/undo
// Security, in the order a request meets it:
//  - an address blocked after five wrong tokens gets 403 with an empty body;
//  - a request without the token or with another (an old pairing's) gets 401 with
//    an empty body and nothing else;
//  - a request whose Origin header names any other site than this server gets 403;
//  - while one address is in control, any other gets 409 naming it; an address
//    holds control while it has a connection open (the page keeps its update
//    channel open);
//  - anything else than the routes above gets 404 or 405; no file is served.
// Requests are bounded (HttpRequestReader): oversized ones get 413 or 400, bodies
// that are no JSON object 400, and nothing of them is acted on. Errors are JSON
// {"error": "..."}. No cookies are set; every answer closes its connection, except
// the update channel, which stays open until remote control is switched off.
//
// Runs on the thread that makes it (the window's); nothing in it blocks. Waits (a
// request's time to arrive, the update channel's keep-alive) are Clock timers. It
// listens and talks through TcpListener and TcpSocket, made by the listener factory
// it is given (the platform's unless a test gives another).

#include "core/base/Clock.h"
#include "core/link/TcpListener.h"
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteCommands.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace korvane {

struct HttpRequest;
class BufferedSocket;

class RemoteServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 32;
    // A request that has not arrived whole by then is dropped.
    static constexpr int RequestTimeoutMs = 10000;
    // The update channel's keep-alive, which also finds remotes that went away.
    static constexpr int KeepAliveMs = 15000;
    // An update channel whose reader falls this far behind is closed.
    static constexpr qint64 MaxUnsentBytes = 1 << 20;

    // Listeners come from listeners, the platform's when none is given.
    RemoteServer(RemoteCommands& commands, Clock& clock, QObject* parent = nullptr,
                 TcpListenerFactory listeners = {});
    ~RemoteServer() override;

    // Starts listening on address (IPv4 or IPv6 text) and port (0: a free one) with
    // a fresh token, forgetting every block and controller. False, with
    // errorString(), when the address is none, a wildcard (0.0.0.0, ::) or cannot be
    // bound. Stops first when on.
    bool start(const QString& address, quint16 port);
    // Stops listening and closes every connection at once.
    void stop();
    bool isRunning() const;
    // The address listened on, in its usual written form.
    QString address() const { return address_; }
    quint16 port() const;
    QString errorString() const { return error_; }
    // The address to open, token included: "http://127.0.0.1:8080/?token=...".
    QString pageUrl() const;
    // The address in control, empty when none.
    QString controller() const { return access_.controller(); }
    QStringList blockedAddresses() const { return access_.blockedAddresses(); }

signals:
    void runningChanged(bool running);
    void controllerChanged(const QString& controller);
    void blockedChanged();

private:
    struct Connection;

    void accept();
    void readFrom(Connection& connection, const QByteArray& bytes);
    void handle(Connection& connection, const HttpRequest& request);
    void route(Connection& connection, const HttpRequest& request);
    void answerCommand(Connection& connection, const RemoteCommands::Result& result);
    void openStream(Connection& connection);
    void scheduleState();
    void sendState();
    void keepAlive();
    void reply(Connection& connection, const QByteArray& response);
    void drop(Connection* connection);
    void retire(std::unique_ptr<BufferedSocket> socket);
    void destroyRetired();
    bool hasOtherConnection(const Connection& connection) const;
    bool isOwnOrigin(const QByteArray& origin) const;
    QString hostText() const;
    QByteArray stateJson() const;
    void setController(const QString& before);

    RemoteCommands& commands_;
    Clock& clock_;
    TcpListenerFactory listeners_;
    std::unique_ptr<TcpListener> listener_;
    RemoteAccess access_;
    QString address_;
    QString error_;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
    // Connections answered with 503 at once, closing once the answer has gone out.
    std::vector<std::unique_ptr<BufferedSocket>> refused_;
    // Sockets done with, destroyed from the event loop: a socket is never destroyed
    // from within one of its own events.
    std::vector<std::unique_ptr<BufferedSocket>> retired_;
    std::unique_ptr<Timer> keepAlive_;
    QByteArray page_;
    bool statePending_ = false;
};

}  // namespace korvane
