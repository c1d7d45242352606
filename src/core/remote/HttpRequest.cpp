/*
 * Reads one HTTP/1.x request in pieces. feed() adds bytes to a buffer and waits for the blank line
 * that ends the head, then passes that head to readHead(). It then waits until the Content-Length
 * bytes of body are buffered. readHead() fills request_ with the method, path, query and
 * lower-cased headers, and sets bodyLength_. Every refusal goes through fail(), which records a
 * status and a message and clears the buffer, so later feed() calls only return Failed. The
 * HttpRequest lookups scan the header list in order and use its first match.
 */
#include "core/remote/HttpRequest.h"

#include <QUrlQuery>

namespace korvane {

QByteArray HttpRequest::header(const QByteArray& name) const
{
    // When a name repeats, only the first value is returned; hasHeader() and header() agree on
    // this.
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers)
        if (entry.first == name)
            return true;
    return false;
}

std::optional<QByteArray> HttpRequest::queryItem(const QString& name) const
{
    // The raw query is read as Latin-1, so each byte stays one character; FullyDecoded then
    // decodes percent escapes, and toUtf8 turns the result back into bytes.
    const QUrlQuery items(QString::fromLatin1(query));
    // An item that is present but empty, as in "token=", gives an empty array, not nullopt.
    if (!items.hasQueryItem(name))
        return std::nullopt;
    return items.queryItemValue(name, QUrl::FullyDecoded).toUtf8();
}

HttpRequestReader::State HttpRequestReader::feed(const QByteArray& bytes)
{
    // Once the state is Complete or Failed, new bytes are ignored and that state is returned.
    if (state_ != State::Reading)
        return state_;
    buffer_ += bytes;
    if (!headRead_) {
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
        // Until the terminator is seen, the whole buffer counts against the limit; after that,
        // only the head and its 4-byte terminator do, so body bytes in the same chunk are not
        // counted. With MaxHeadBytes 8192, a terminator found at index 8188 (8188+4=8192) passes,
        // and one at 8189 fails.
        const bool tooLong = headEnd < 0 ? buffer_.size() > MaxHeadBytes : headEnd + 4 > MaxHeadBytes;
        if (tooLong)
            return fail(400, QStringLiteral("The request's line and headers are longer than %1 bytes").arg(MaxHeadBytes));
        if (headEnd < 0)
            return state_;
        if (readHead(headEnd) == State::Failed)
            return state_;
        headRead_ = true;
        // Removes the head and its terminator, so the buffer now starts at the body.
        buffer_.remove(0, headEnd + 4);
    }
    // Without a Content-Length, bodyLength_ stays 0 and the request completes as soon as its head
    // does.
    if (buffer_.size() < bodyLength_)
        return state_;
    // Any bytes beyond bodyLength_ are thrown away with the buffer.
    request_.body = buffer_.left(bodyLength_);
    buffer_.clear();
    state_ = State::Complete;
    return state_;
}

HttpRequestReader::State HttpRequestReader::readHead(qsizetype headEnd)
{
    // The head is split on LF only; each line's CR is removed later (the request line's by
    // trimmed()).
    const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Two spaces in a row make an empty part, so the count is no longer three and the line is
    // refused.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[2].startsWith("HTTP/1."))
        return fail(400, QStringLiteral("The request line is not \"METHOD /path HTTP/1.1\""));
    const QByteArray& target = requestLine[1];
    if (!target.startsWith('/'))
        return fail(400, QStringLiteral("The request's target is not a path"));
    request_.method = requestLine[0];
    const qsizetype question = target.indexOf('?');
    request_.path = question < 0 ? target : target.left(question);
    request_.query = question < 0 ? QByteArray() : target.mid(question + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // A folded line (starting with a blank) or one without a name is refused.
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
            return fail(400, QStringLiteral("A header line is malformed"));
        // Names are stored in lower case, so header() and hasHeader() must be given lower-case
        // names.
        request_.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    // Every Transfer-Encoding is refused, so the body's length is always known from the head
    // alone.
    if (request_.hasHeader("transfer-encoding"))
        return fail(400, QStringLiteral("Only bodies with a Content-Length are taken"));
    if (request_.hasHeader("content-length")) {
        QByteArray lengths;
        // A repeated Content-Length with the same value is accepted; differing values fail.
        for (const auto& [name, value] : request_.headers)
            if (name == "content-length") {
                if (!lengths.isEmpty() && lengths != value)
                    return fail(400, QStringLiteral("The request has two different Content-Length headers"));
                lengths = value;
            }
        bool ok = !lengths.isEmpty();
        // Only ASCII digits pass; a sign, a blank inside the value or an empty value fails. The
        // cap of 12 digits keeps toLongLong well within range.
        for (char c : lengths)
            ok = ok && c >= '0' && c <= '9';
        const qlonglong length = ok && lengths.size() <= 12 ? lengths.toLongLong(&ok) : -1;
        if (!ok || length < 0)
            return fail(400, QStringLiteral("The Content-Length is not a number"));
        // 413 is decided from the header alone, before any body bytes are kept.
        if (length > MaxBodyBytes)
            return fail(413, QStringLiteral("The request's body is longer than %1 bytes").arg(MaxBodyBytes));
        bodyLength_ = qsizetype(length);
    }
    return state_;
}

HttpRequestReader::State HttpRequestReader::fail(int status, const QString& message)
{
    // Clearing the buffer drops whatever arrived; state_ stays Failed for good.
    state_ = State::Failed;
    failureStatus_ = status;
    failureMessage_ = message;
    buffer_.clear();
    return state_;
}

}  // namespace korvane
