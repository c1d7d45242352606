/*
 * Runs the remote-control HTTP server on the thread that owns it. accept() wraps each incoming
 * socket in a Connection with a request timeout. readFrom() feeds its bytes to an
 * HttpRequestReader, handle() applies the access rules, route() dispatches, and reply() writes one
 * answer and closes after sending. Connections to /api/events stay in connections_ as update
 * channels; sendState(), batched by scheduleState(), and keepAlive() write to them. drop(), stop()
 * and the 503 refusals hand sockets to retire(), which clears their callbacks and frees them later
 * from a queued destroyRetired().
 */
#include "core/remote/RemoteServer.h"

#include "core/link/IpAddress.h"
#include "core/remote/BufferedSocket.h"
#include "core/remote/HttpRequest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

// The page lives in the library's resources, which a static library registers by hand.
static void registerRemotePage() { Q_INIT_RESOURCE(remote); }

namespace korvane {

namespace {

// Statuses not listed get the phrase "Error"; the number itself is still sent.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// A whole answer that closes its connection. Headers: what the browser may do with
// it (not cache it, not guess its type, not tell other sites the address it came
// from, which holds the token).
QByteArray response(int status, const QByteArray& contentType, const QByteArray& body,
                    const QByteArray& extraHeaders = {})
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    head += extraHeaders;
    // Content-Length and Connection: close tell the client where the body ends and that no second
    // request will be read.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

// 401 and 403 of the access rules: the status and nothing else.
QByteArray emptyResponse(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

QByteArray jsonResponse(int status, const QJsonObject& object)
{
    return response(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray errorResponse(int status, const QString& message, const QByteArray& extraHeaders = {})
{
    return response(status, "application/json",
                    QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact),
                    extraHeaders);
}

// The token of a request: ?token=... or "Authorization: Bearer ...".
std::optional<QByteArray> tokenOf(const HttpRequest& request)
{
    // A query token wins over the Authorization header; even an empty "?token=" counts as given,
    // so the header is not looked at.
    if (auto token = request.queryItem(QStringLiteral("token")))
        return token;
    const QByteArray authorization = request.header("authorization");
    // The scheme must match case-sensitively and be followed by one space; "Bearer abc" gives
    // "abc".
    if (authorization.startsWith("Bearer "))
        return authorization.mid(7).trimmed();
    return std::nullopt;
}

// A JSON object body; an empty body counts as {}.
std::optional<QJsonObject> jsonBody(const HttpRequest& request)
{
    // A body of only whitespace also counts as {}, so commands without parameters need no body.
    if (request.body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An integer member of a JSON object within limit of 0.
std::optional<int> integerMember(const QJsonObject& object, const QString& name, int limit)
{
    const QJsonValue value = object.value(name);
    // QJsonValue marks every number as a double; a string such as "3" is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Rejects fractions and values beyond ±limit: 2.5 fails the round trip through long long, and
    // an output of 5 with limit 4 fails the range.
    if (number != static_cast<double>(static_cast<long long>(number)) || number < -limit || number > limit)
        return std::nullopt;
    return static_cast<int>(number);
}

// The bound on |dx| and |dy| of a nudge.
constexpr int NudgeLimit = 10000;

// Connections the system may queue for accepting.
constexpr int ListenBacklog = 50;

}  // namespace

// The state of one accepted socket. connections_ owns it under its own address, so callbacks
// capture the raw pointer and drop() can look it up.
struct RemoteServer::Connection {
    std::unique_ptr<BufferedSocket> socket;
    QString peer;
    HttpRequestReader reader;
    std::unique_ptr<Timer> timeout;
    // The update channel: answered, and kept open for the state's changes.
    bool stream = false;
    // Set once an answer or the stream header is written; after that readFrom ignores bytes and
    // the timeout leaves the connection alone.
    bool answered = false;
    // The state last sent on the update channel; the same state is not sent twice.
    QByteArray lastState;
};

RemoteServer::RemoteServer(RemoteCommands& commands, Clock& clock, QObject* parent, TcpListenerFactory listeners)
    : QObject(parent), commands_(commands), clock_(clock),
      listeners_(listeners ? std::move(listeners) : systemTcpListeners()), keepAlive_(clock.createTimer())
{
    registerRemotePage();
    QFile page(QStringLiteral(":/korvane/remote/page.html"));
    // If the resource cannot be opened, page_ stays empty and / is served with an empty body.
    if (page.open(QIODevice::ReadOnly))
        page_ = page.readAll();
    // Every change that commands_ reports is merged by scheduleState() into one update.
    connect(&commands_, &RemoteCommands::stateChanged, this, &RemoteServer::scheduleState);
    keepAlive_->onTimeout = [this] { keepAlive(); };
}

RemoteServer::~RemoteServer()
{
    stop();
}

bool RemoteServer::start(const QString& address, quint16 port)
{
    // A restart closes the old connections and renews the token before binding again.
    stop();
    error_.clear();
    const std::optional<std::string> text = ipAddressText(address.toStdString());
    // Text that is not an address, and wildcard addresses, are refused, so the server binds one
    // interface only.
    if (!text || isWildcardAddress(*text)) {
        error_ = QStringLiteral("Remote control listens on one address of this machine, not on every address");
        return false;
    }
    auto listener = listeners_();
    if (const LinkResult<void> listening = listener->listen(*text, port, ListenBacklog); !listening) {
        error_ = QString::fromStdString(listening.error());
        return false;
    }
    // The listener is kept only after listen succeeds, so isRunning() stays false on failure.
    listener_ = std::move(listener);
    listener_->onIncoming = [this] { accept(); };
    address_ = QString::fromStdString(*text);
    // Each start gives a fresh token and clears the blocks and the controller; the three signals
    // let the window refresh all of this.
    access_.renew();
    keepAlive_->start(KeepAliveMs);
    emit runningChanged(true);
    emit controllerChanged(QString());
    emit blockedChanged();
    return true;
}

void RemoteServer::stop()
{
    // Already stopped: nothing to do and no signals.
    if (!listener_ && connections_.empty())
        return;
    listener_.reset();
    keepAlive_->stop();
    // Every connection at once: closed, not waited for.
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [key, connection] : connections)
        retire(std::move(connection->socket));
    for (auto& refused : std::exchange(refused_, {}))
        retire(std::move(refused));
    const QString before = access_.controller();
    access_.renew();  // the token of this pairing opens nothing from now on
    emit runningChanged(false);
    // controllerChanged is emitted only if someone held control.
    if (!before.isEmpty())
        emit controllerChanged(QString());
}

bool RemoteServer::isRunning() const
{
    return listener_ != nullptr;
}

quint16 RemoteServer::port() const
{
    return listener_ ? listener_->port() : 0;
}

QString RemoteServer::hostText() const
{
    // An IPv6 literal needs brackets in a URL's host, as in "[::1]".
    return address_.contains(QLatin1Char(':')) ? QLatin1Char('[') + address_ + QLatin1Char(']') : address_;
}

QString RemoteServer::pageUrl() const
{
    // Empty while stopped.
    if (!isRunning())
        return {};
    return QStringLiteral("http://%1:%2/?token=%3").arg(hostText()).arg(port()).arg(QString::fromLatin1(access_.token()));
}

bool RemoteServer::isOwnOrigin(const QByteArray& origin) const
{
    const QString text = QString::fromLatin1(origin);
    const QString portText = QString::number(port());
    if (text == QStringLiteral("http://%1:%2").arg(hostText(), portText))
        return true;
    // A page opened as localhost is this server too when it listens on loopback.
    return isLoopbackAddress(address_.toStdString()) && text == QStringLiteral("http://localhost:%1").arg(portText);
}

void RemoteServer::accept()
{
    // Loops until accept() yields nothing, so one event drains every queued connection; listener_
    // is checked each round in case a callback stopped the server.
    while (listener_) {
        LinkResult<TcpListener::Accepted> accepted = listener_->accept();
        // A failure (out of descriptors, say) is not fatal: the next event tries again.
        if (!accepted || !accepted->socket)
            return;
        auto socket = std::make_unique<BufferedSocket>(std::move(accepted->socket));
        // Beyond MaxConnections, a socket is kept only to send 503 and close. It sits in refused_,
        // not connections_, so its bytes never reach readFrom.
        if (connections_.size() >= std::size_t(MaxConnections)) {
            BufferedSocket* refused = socket.get();
            // On close, the refused socket finds itself in refused_ and moves to retired_;
            // retire() clears this callback before the socket is destroyed.
            refused->onClosed = [this, refused] {
                for (auto it = refused_.begin(); it != refused_.end(); ++it)
                    if (it->get() == refused) {
                        retire(std::move(*it));
                        refused_.erase(it);
                        return;
                    }
            };
            refused->write(errorResponse(503, QStringLiteral("Too many connections")));
            refused->closeAfterSend();
            refused_.push_back(std::move(socket));
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* added = connection.get();
        connection->socket = std::move(socket);
        connection->peer = QString::fromStdString(accepted->peer);
        connection->timeout = clock_.createTimer();
        // Only unanswered connections time out; streams and answered sockets still sending are
        // left to close on their own.
        connection->timeout->onTimeout = [this, added] {
            if (!added->answered)
                drop(added);
        };
        connection->timeout->start(RequestTimeoutMs);
        connection->socket->onReceived = [this, added](const QByteArray& bytes) { readFrom(*added, bytes); };
        // A close from the peer ends the connection whether it was answered or not.
        connection->socket->onClosed = [this, added] { drop(added); };
        connections_.emplace(added, std::move(connection));
    }
}

void RemoteServer::readFrom(Connection& connection, const QByteArray& bytes)
{
    if (connection.answered)
        return;  // one request per connection; the rest is not read
    switch (connection.reader.feed(bytes)) {
    case HttpRequestReader::State::Reading:
        return;
    case HttpRequestReader::State::Failed:
        // Reader failures are answered with the reader's own status, 400 or 413.
        reply(connection, errorResponse(connection.reader.failureStatus(), connection.reader.failureMessage()));
        return;
    case HttpRequestReader::State::Complete:
        handle(connection, connection.reader.request());
        return;
    }
}

void RemoteServer::handle(Connection& connection, const HttpRequest& request)
{
    // Taken before check(), which may count the wrong token that reaches the limit, so
    // blockedChanged fires only on that crossing.
    const bool wasBlocked = access_.isBlocked(connection.peer);
    switch (access_.check(connection.peer, tokenOf(request))) {
    case RemoteAccess::Verdict::Blocked:
        reply(connection, emptyResponse(403));
        return;
    case RemoteAccess::Verdict::NoToken:
    case RemoteAccess::Verdict::WrongToken:
        reply(connection, emptyResponse(401));
        if (!wasBlocked && access_.isBlocked(connection.peer))
            emit blockedChanged();
        return;
    case RemoteAccess::Verdict::Admitted:
        break;
    }
    // A request without an Origin header passes; only a foreign Origin that is present is refused.
    if (request.hasHeader("origin") && !isOwnOrigin(request.header("origin"))) {
        reply(connection, errorResponse(403, QStringLiteral("Requests from another site are refused")));
        return;
    }
    const QString before = access_.controller();
    // Every admitted request, reads included, takes control; a request from a second address gets
    // 409 naming the holder.
    if (!access_.takeControl(connection.peer)) {
        const QString holder = access_.controller();
        reply(connection, jsonResponse(409, {{QStringLiteral("error"), QStringLiteral("Remote control is held by %1").arg(holder)},
                                             {QStringLiteral("heldBy"), holder}}));
        return;
    }
    // Emits controllerChanged and schedules a state update only if this request has just taken
    // control.
    setController(before);
    route(connection, request);
}

void RemoteServer::route(Connection& connection, const HttpRequest& request)
{
    const QByteArray& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const bool readRoute = path == "/" || path == "/api/state" || path == "/api/events";
    const bool commandRoute = path == "/api/nudge" || path == "/api/read" || path == "/api/write" || path == "/api/undo";
    if (!readRoute && !commandRoute) {
        reply(connection, errorResponse(404, QStringLiteral("There is nothing at %1").arg(QString::fromLatin1(path))));
        return;
    }
    // A known path with the wrong method gets 405, with Allow naming the one method it takes.
    if ((readRoute && !get) || (commandRoute && !post)) {
        reply(connection, errorResponse(405, QStringLiteral("%1 takes %2 only")
                                                 .arg(QString::fromLatin1(path), readRoute ? "GET" : "POST"),
                                        readRoute ? "Allow: GET\r\n" : "Allow: POST\r\n"));
        return;
    }
    if (path == "/") {
        // The page fetches nothing from elsewhere and may not be framed by another site.
        reply(connection, response(200, "text/html; charset=utf-8", page_,
                                   "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
                                   "style-src 'unsafe-inline'; img-src data:; connect-src 'self'; "
                                   "frame-ancestors 'none'\r\nX-Frame-Options: DENY\r\n"));
        return;
    }
    if (path == "/api/state") {
        reply(connection, response(200, "application/json", stateJson()));
        return;
    }
    if (path == "/api/events") {
        openStream(connection);
        return;
    }

    // Only the command routes get here; all four parse the body, so malformed JSON is refused even
    // for read, write and undo.
    const std::optional<QJsonObject> body = jsonBody(request);
    if (!body) {
        reply(connection, errorResponse(400, QStringLiteral("The body is not a JSON object")));
        return;
    }
    if (path == "/api/nudge") {
        // Limit 4 allows -4..4; the < 1 check below narrows output to 1..4.
        const std::optional<int> output = integerMember(*body, QStringLiteral("output"), 4);
        // A missing or non-string corner becomes empty and fails the check below.
        const QString corner = body->value(QStringLiteral("corner")).toString();
        const std::optional<int> dx = integerMember(*body, QStringLiteral("dx"), NudgeLimit);
        const std::optional<int> dy = integerMember(*body, QStringLiteral("dy"), NudgeLimit);
        if (!output || *output < 1 || (corner != QLatin1String("top-left") && corner != QLatin1String("top-right")) ||
            !dx || !dy) {
            reply(connection, errorResponse(400, QStringLiteral("A nudge is {\"output\": 1..4, \"corner\": \"top-left\" "
                                                                "or \"top-right\", \"dx\": N, \"dy\": N} with |N| <= %1")
                                                     .arg(NudgeLimit)));
            return;
        }
        answerCommand(connection, commands_.nudge(*output, corner == QLatin1String("top-left"), *dx, *dy));
    } else if (path == "/api/read") {
        answerCommand(connection, commands_.readBack());
    } else if (path == "/api/write") {
        answerCommand(connection, commands_.write());
    } else {
        answerCommand(connection, commands_.undo());
    }
}

void RemoteServer::answerCommand(Connection& connection, const RemoteCommands::Result& result)
{
    // A command that succeeds answers with the full state, so the caller sees its effect without
    // asking again.
    if (result.ok())
        reply(connection, response(200, "application/json", stateJson()));
    else
        reply(connection, errorResponse(result.status, result.error));
}

void RemoteServer::openStream(Connection& connection)
{
    // Marked answered so the timeout and readFrom leave it. It never gets closeAfterSend and stays
    // open until drop() or stop().
    connection.answered = true;
    connection.stream = true;
    connection.timeout->stop();
    connection.socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                             "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    // The first event carries the current state, which is remembered so sendState() skips sending
    // it again.
    connection.lastState = stateJson();
    connection.socket->write("data: " + connection.lastState + "\n\n");
}

void RemoteServer::sendState()
{
    // Cleared first, so changes made while this runs schedule another send.
    statePending_ = false;
    const QByteArray state = stateJson();
    std::vector<Connection*> behind;
    for (auto& [key, connection] : connections_) {
        // Only streams whose last sent state differs get an event.
        if (!connection->stream || connection->lastState == state)
            continue;
        // A reader with more than MaxUnsentBytes queued is dropped rather than given more. Drops
        // are collected and done after the loop because drop() erases from connections_.
        if (connection->socket->bytesToWrite() > MaxUnsentBytes) {
            behind.push_back(key);
            continue;
        }
        connection->lastState = state;
        connection->socket->write("data: " + state + "\n\n");
    }
    for (Connection* connection : behind)
        drop(connection);
}

void RemoteServer::keepAlive()
{
    // Lines starting with ':' are comments that event-stream readers ignore; they keep traffic on
    // idle channels.
    for (auto& [key, connection] : connections_)
        if (connection->stream)
            connection->socket->write(": keep-alive\n\n");
    // The timer is re-armed after each round.
    keepAlive_->start(KeepAliveMs);
}

void RemoteServer::reply(Connection& connection, const QByteArray& answer)
{
    connection.answered = true;
    connection.timeout->stop();
    connection.socket->write(answer);
    connection.socket->closeAfterSend();
}

void RemoteServer::drop(Connection* dropped)
{
    // Unknown pointers are ignored, so a timeout and a close for the same connection drop it only
    // once.
    auto it = connections_.find(dropped);
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    retire(std::move(connection->socket));
    // An address holds control while it keeps a connection open.
    if (!hasOtherConnection(*connection)) {
        // Control is released only when this was the peer's last connection; a page whose stream
        // closes while another of its requests is still open keeps control.
        const QString before = access_.controller();
        access_.releaseControl(connection->peer);
        setController(before);
    }
}

bool RemoteServer::hasOtherConnection(const Connection& connection) const
{
    for (const auto& [key, other] : connections_)
        if (other.get() != &connection && other->peer == connection.peer)
            return true;
    return false;
}

QByteArray RemoteServer::stateJson() const
{
    // The window's state plus the current controller, as compact JSON. /api/state, command answers
    // and events all use it, so an unchanged state gives the same bytes and sendState() can skip
    // it.
    QJsonObject state = commands_.state();
    state.insert(QStringLiteral("controller"), access_.controller());
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void RemoteServer::setController(const QString& before)
{
    // Compared with the controller captured before the change; no signal when it is the same.
    if (access_.controller() == before)
        return;
    emit controllerChanged(access_.controller());
    scheduleState();
}

void RemoteServer::retire(std::unique_ptr<BufferedSocket> socket)
{
    // Callbacks are cleared so a retired socket no longer reaches readFrom, drop or the refused_
    // search.
    socket->onReceived = nullptr;
    socket->onClosed = nullptr;
    // Only the first retire after a clear queues destroyRetired, so one queued call frees each
    // batch.
    if (retired_.empty())
        QMetaObject::invokeMethod(this, &RemoteServer::destroyRetired, Qt::QueuedConnection);
    retired_.push_back(std::move(socket));
}

void RemoteServer::destroyRetired()
{
    retired_.clear();  // closes their connections
}

void RemoteServer::scheduleState()
{
    // Bursts of changes (a read-back sets 22 values) go out as one update.
    if (statePending_ || !isRunning())
        return;
    // At most one queued sendState() at a time, and none while stopped.
    statePending_ = true;
    QMetaObject::invokeMethod(this, &RemoteServer::sendState, Qt::QueuedConnection);
}

}  // namespace korvane
