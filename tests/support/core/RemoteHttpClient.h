#pragma once
// A bare HTTP client for the remote server's tests: raw bytes over a loopback
// socket, optionally from another loopback address (127.0.0.2, ...) so that tests
// can be several remotes. Waits run the event loop, so a server on this thread answers.

#include "support/core/EventLoop.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace korvane::test {

struct HttpAnswer {
    int status = 0;  // 0: no answer
    QByteArray head;
    QByteArray body;
    bool hasHeader(const QByteArray& line) const { return head.toLower().contains(line.toLower()); }
};

inline HttpAnswer parseAnswer(const QByteArray& bytes)
{
    HttpAnswer answer;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (!bytes.startsWith("HTTP/1.1 ") || end < 0)
        return answer;
    answer.status = bytes.mid(9, 3).toInt();
    answer.head = bytes.left(end);
    answer.body = bytes.mid(end + 4);
    return answer;
}

// An open connection, for the update channel and requests sent piece by piece.
class RemoteConnection {
public:
    RemoteConnection(quint16 port, const QString& from = QStringLiteral("127.0.0.1"))
    {
        socket.bind(QHostAddress(from));
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        processEventsUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    bool waitFor(const QByteArray& text, int timeoutMs = 5000)
    {
        return processEventsUntil([&] { return received.contains(text); }, timeoutMs);
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        return processEventsUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    // The update channel's events so far, each the text after "data: ".
    QList<QByteArray> events() const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : received.split('\n'))
            if (line.startsWith("data: "))
                found << line.mid(6);
        return found;
    }

    QTcpSocket socket;
    QByteArray received;
};

// Sends request whole and reads the answer until the server closes the connection.
inline HttpAnswer exchange(quint16 port, const QByteArray& request, const QString& from = QStringLiteral("127.0.0.1"))
{
    RemoteConnection connection(port, from);
    connection.send(request);
    connection.waitClosed();
    return parseAnswer(connection.received);
}

inline QByteArray getRequest(const QByteArray& target, const QByteArray& extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

inline QByteArray postRequest(const QByteArray& target, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace korvane::test
