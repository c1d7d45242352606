/*
 * Turns a trace record into its line: a seconds stamp, the direction, the link, and either escaped
 * frame text or packet bytes as hex.
 */
#include "core/link/TraceSink.h"

namespace korvane {

namespace {

QString frameText(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        // The byte is made unsigned so that bytes from 0x80 up compare as 128 to 255 and print as
        // two hex digits, e.g. 0xc3 as \xc3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r')
            text += QStringLiteral("\\r");
        else if (byte == '\n')
            text += QStringLiteral("\\n");
        else if (byte == '\\')
            text += QStringLiteral("\\\\");
        else if (byte >= 0x20 && byte < 0x7F)
            text += QChar(byte);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QChar('0'));
    }
    return text;
}

}  // namespace

QString traceLine(const TraceRecord& record)
{
    // Drops the sub-microsecond part and zero-pads the fraction to six digits, e.g. 1234030000000
    // ns gives 1234030000 micros and the stamp 1234.030000.
    const std::int64_t micros = record.monotonicNs / 1000;
    const QString time = QString::number(micros / 1000000) + QChar('.') +
                         QStringLiteral("%1").arg(micros % 1000000, 6, 10, QChar('0'));
    const bool frame = record.kind == TraceKind::Frame;
    return time + (record.direction == TraceDirection::Sent ? QStringLiteral(" send ") : QStringLiteral(" recv ")) +
           record.link + (frame ? QStringLiteral(" frame ") : QStringLiteral(" packet ")) +
           (frame ? frameText(record.bytes) : QString::fromLatin1(record.bytes.toHex()));
}

}  // namespace korvane
