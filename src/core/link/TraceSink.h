#pragma once
// Traces: every frame and packet a link sends or receives, for finding out what
// happened on the wire. A link with a TraceSink reports each one, on its owner's
// thread, stamped with the link's clock; TraceFileWriter (TraceFileWriter.h)
// writes them one per line.
//
// A line reads "<seconds>.<microseconds> <send|recv> <link> frame <text>" or
// "... packet <hex>", e.g.
//   1234.030000 send tcp 127.0.0.1:7 frame S00OPMR000\r\n
// Frame bytes are written as text (CR, LF, backslash and other bytes outside
// printable ASCII escaped), packets as lowercase hex without separators.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace korvane {

enum class TraceDirection { Sent, Received };
// Command frames and their replies are frames; download packets and the
// envelopes that answer them are packets.
enum class TraceKind { Frame, Packet };

struct TraceRecord {
    std::int64_t monotonicNs = 0;
    TraceDirection direction = TraceDirection::Sent;
    QString link;  // describeLink() of the link
    TraceKind kind = TraceKind::Frame;
    QByteArray bytes;
};

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void record(const TraceRecord& record) = 0;
};

// The record as one line, without the line end.
QString traceLine(const TraceRecord& record);

}  // namespace korvane
