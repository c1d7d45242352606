#pragma once
// One HTTP/1.x request read from a connection, with bounds: the request line and
// headers together at most MaxHeadBytes, a body (Content-Length only) at most
// MaxBodyBytes. A request over a bound or of a shape the remote server does not
// take fails with the status to answer and a message in words, before its body is
// read; nothing of it is acted on.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace korvane {

struct HttpRequest {
    QByteArray method;  // "GET", "POST"
    QByteArray path;    // the target up to '?', as sent ("/api/state")
    QByteArray query;   // after '?', as sent
    // Header names in lower case, values with surrounding blanks removed.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the header name (lower case); empty when it is not there.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The value of the query's item name, percent-decoded; nothing when missing.
    std::optional<QByteArray> queryItem(const QString& name) const;
};

class HttpRequestReader {
public:
    static constexpr qsizetype MaxHeadBytes = 8 * 1024;
    static constexpr qsizetype MaxBodyBytes = 4 * 1024;

    enum class State { Reading, Complete, Failed };

    // Takes the next bytes of the connection. Bytes after a complete request are
    // left alone (the server answers one request per connection).
    State feed(const QByteArray& bytes);
    State state() const { return state_; }

    const HttpRequest& request() const { return request_; }
    // Failed: the status to answer (400, 413) and what was wrong.
    int failureStatus() const { return failureStatus_; }
    const QString& failureMessage() const { return failureMessage_; }

private:
    State fail(int status, const QString& message);
    State readHead(qsizetype headEnd);

    State state_ = State::Reading;
    QByteArray buffer_;
    bool headRead_ = false;
    qsizetype bodyLength_ = 0;
    HttpRequest request_;
    int failureStatus_ = 0;
    QString failureMessage_;
};

}  // namespace korvane
