#include "core/remote/RemoteServer.h"

#include "core/remote/HttpRequest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <limits>

// The page lives in the library's resources, which a static library registers by hand.
static void registerRemotePage() { Q_INIT_RESOURCE(remote); }

namespace korvane {

namespace {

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
    if (auto token = request.queryItem(QStringLiteral("token")))
        return token;
    const QByteArray authorization = request.header("authorization");
    if (authorization.startsWith("Bearer "))
        return authorization.mid(7).trimmed();
    return std::nullopt;
}

// A JSON object body; an empty body counts as {}.
std::optional<QJsonObject> jsonBody(const HttpRequest& request)
{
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
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != static_cast<double>(static_cast<long long>(number)) || number < -limit || number > limit)
        return std::nullopt;
    return static_cast<int>(number);
}

constexpr int NudgeLimit = 10000;

}  // namespace

struct RemoteServer::Connection {
    QTcpSocket* socket = nullptr;
    QString peer;
    HttpRequestReader reader;
    std::unique_ptr<Timer> timeout;
    // The update channel: answered, and kept open for the state's changes.
    bool stream = false;
    bool answered = false;
    // The state last sent on the update channel; the same state is not sent twice.
    QByteArray lastState;
};

RemoteServer::RemoteServer(RemoteCommands& commands, Clock& clock, QObject* parent)
    : QObject(parent), commands_(commands), clock_(clock), server_(std::make_unique<QTcpServer>()),
      keepAlive_(clock.createTimer())
{
    registerRemotePage();
    QFile page(QStringLiteral(":/korvane/remote/page.html"));
    if (page.open(QIODevice::ReadOnly))
        page_ = page.readAll();
    server_->setMaxPendingConnections(MaxConnections);
    connect(server_.get(), &QTcpServer::newConnection, this, &RemoteServer::accept);
    connect(&commands_, &RemoteCommands::stateChanged, this, &RemoteServer::scheduleState);
    keepAlive_->onTimeout = [this] { keepAlive(); };
}

RemoteServer::~RemoteServer()
{
    stop();
}

bool RemoteServer::start(const QHostAddress& address, quint16 port)
{
    stop();
    error_.clear();
    if (address.isNull() || address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6) {
        error_ = QStringLiteral("Remote control listens on one address of this machine, not on every address");
        return false;
    }
    if (!server_->listen(address, port)) {
        error_ = server_->errorString();
        return false;
    }
    address_ = address;
    access_.renew();
    keepAlive_->start(KeepAliveMs);
    emit runningChanged(true);
    emit controllerChanged(QString());
    emit blockedChanged();
    return true;
}

void RemoteServer::stop()
{
    if (!server_->isListening() && connections_.empty())
        return;
    server_->close();
    keepAlive_->stop();
    // Every connection at once: aborted, not waited for.
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [socket, connection] : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    const QString before = access_.controller();
    access_.renew();  // the token of this pairing opens nothing from now on
    emit runningChanged(false);
    if (!before.isEmpty())
        emit controllerChanged(QString());
}

bool RemoteServer::isRunning() const
{
    return server_->isListening();
}

quint16 RemoteServer::port() const
{
    return server_->serverPort();
}

QString RemoteServer::hostText() const
{
    const QString host = addressText(address_);
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString RemoteServer::pageUrl() const
{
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
    return address_.isLoopback() && text == QStringLiteral("http://localhost:%1").arg(portText);
}

void RemoteServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (connections_.size() >= std::size_t(MaxConnections)) {
            socket->write(errorResponse(503, QStringLiteral("Too many connections")));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->peer = addressText(socket->peerAddress());
        connection->timeout = clock_.createTimer();
        connection->timeout->onTimeout = [this, socket] {
            auto it = connections_.find(socket);
            if (it != connections_.end() && !it->second->answered)
                drop(socket);
        };
        connection->timeout->start(RequestTimeoutMs);
        Connection& added = *connection;
        connections_.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, &added] { readFrom(added); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        readFrom(added);
    }
}

void RemoteServer::readFrom(Connection& connection)
{
    if (connection.answered) {
        connection.socket->readAll();  // one request per connection; the rest is not read
        return;
    }
    switch (connection.reader.feed(connection.socket->readAll())) {
    case HttpRequestReader::State::Reading:
        return;
    case HttpRequestReader::State::Failed:
        reply(connection, errorResponse(connection.reader.failureStatus(), connection.reader.failureMessage()));
        return;
    case HttpRequestReader::State::Complete:
        handle(connection, connection.reader.request());
        return;
    }
}

void RemoteServer::handle(Connection& connection, const HttpRequest& request)
{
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
    if (request.hasHeader("origin") && !isOwnOrigin(request.header("origin"))) {
        reply(connection, errorResponse(403, QStringLiteral("Requests from another site are refused")));
        return;
    }
    const QString before = access_.controller();
    if (!access_.takeControl(connection.peer)) {
        const QString holder = access_.controller();
        reply(connection, jsonResponse(409, {{QStringLiteral("error"), QStringLiteral("Remote control is held by %1").arg(holder)},
                                             {QStringLiteral("heldBy"), holder}}));
        return;
    }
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

    const std::optional<QJsonObject> body = jsonBody(request);
    if (!body) {
        reply(connection, errorResponse(400, QStringLiteral("The body is not a JSON object")));
        return;
    }
    if (path == "/api/nudge") {
        const std::optional<int> output = integerMember(*body, QStringLiteral("output"), 4);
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
    if (result.ok())
        reply(connection, response(200, "application/json", stateJson()));
    else
        reply(connection, errorResponse(result.status, result.error));
}

void RemoteServer::openStream(Connection& connection)
{
    connection.answered = true;
    connection.stream = true;
    connection.timeout->stop();
    connection.socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                             "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    connection.lastState = stateJson();
    connection.socket->write("data: " + connection.lastState + "\n\n");
}

void RemoteServer::sendState()
{
    statePending_ = false;
    const QByteArray state = stateJson();
    std::vector<QTcpSocket*> behind;
    for (auto& [socket, connection] : connections_) {
        if (!connection->stream || connection->lastState == state)
            continue;
        if (socket->bytesToWrite() > MaxUnsentBytes) {
            behind.push_back(socket);
            continue;
        }
        connection->lastState = state;
        socket->write("data: " + state + "\n\n");
    }
    for (QTcpSocket* socket : behind)
        drop(socket);
}

void RemoteServer::keepAlive()
{
    for (auto& [socket, connection] : connections_)
        if (connection->stream)
            socket->write(": keep-alive\n\n");
    keepAlive_->start(KeepAliveMs);
}

void RemoteServer::reply(Connection& connection, const QByteArray& answer)
{
    connection.answered = true;
    connection.timeout->stop();
    connection.socket->write(answer);
    connection.socket->disconnectFromHost();  // after what was written has gone out
}

void RemoteServer::drop(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // An address holds control while it keeps a connection open.
    if (!hasOtherConnection(*connection)) {
        const QString before = access_.controller();
        access_.releaseControl(connection->peer);
        setController(before);
    }
}

bool RemoteServer::hasOtherConnection(const Connection& connection) const
{
    for (const auto& [socket, other] : connections_)
        if (other.get() != &connection && other->peer == connection.peer)
            return true;
    return false;
}

QByteArray RemoteServer::stateJson() const
{
    QJsonObject state = commands_.state();
    state.insert(QStringLiteral("controller"), access_.controller());
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void RemoteServer::setController(const QString& before)
{
    if (access_.controller() == before)
        return;
    emit controllerChanged(access_.controller());
    scheduleState();
}

void RemoteServer::scheduleState()
{
    // Bursts of changes (a read-back sets 22 values) go out as one update.
    if (statePending_ || !isRunning())
        return;
    statePending_ = true;
    QMetaObject::invokeMethod(this, &RemoteServer::sendState, Qt::QueuedConnection);
}

}  // namespace korvane
