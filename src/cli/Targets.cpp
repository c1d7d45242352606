/*
 * Parses target text into link addresses and makes a file-name tag from each. targetLine splits a
 * line into a kind word and the rest, then hands the rest to tcpTarget, serialTarget or usbTarget.
 * readTargetsFile runs targetLine over each line of a file and stops at the first error. Each
 * parser trims its text and refuses control characters or over-long text through unfitText. It
 * returns either a Target or a quoted error, never both.
 */
#include "cli/Targets.h"

#include "cli/QuotedText.h"

#include <QFile>
#include <QRegularExpression>

namespace korvane::cli {

QString Target::fileTag() const
{
    QString tag;
    switch (address.kind) {
    case LinkKind::Tcp:
        tag = QStringLiteral("%1_%2").arg(address.target).arg(address.port);
        break;
    case LinkKind::Serial:
        // "/dev/ttyUSB0" becomes "ttyUSB0". "/dev/pts/3" becomes "pts/3", and the replacement
        // below turns that into "pts_3".
        tag = address.target.startsWith(QLatin1String("/dev/")) ? address.target.mid(5) : address.target;
        break;
    case LinkKind::Usb:
        // Only the last path section is kept, so "/dev/hidraw2" gives "usb_hidraw2".
        tag = address.target.isEmpty() ? QStringLiteral("usb")
                                       : QStringLiteral("usb_") + address.target.section(QLatin1Char('/'), -1);
        break;
    }
    // Whatever a file name in any folder could stumble over becomes '_'.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    tag.replace(unsafe, QStringLiteral("_"));
    // Leading dots and underscores are stripped, so a tag never starts like a hidden file name.
    while (tag.startsWith(QLatin1Char('.')) || tag.startsWith(QLatin1Char('_')))
        tag.remove(0, 1);
    // When stripping leaves nothing, the fixed word "target" stands in.
    return tag.isEmpty() ? QStringLiteral("target") : tag;
}

namespace {

// The longest host name the resolver takes, and the longest path the system opens.
constexpr qsizetype LongestHostName = 253;
constexpr qsizetype LongestPath = 4095;

TargetText refused(QStringView text, const QString& why)
{
    // No target, only the error, which quotes the offending text before the reason.
    return {std::nullopt, quotedText(text) + QStringLiteral(": ") + why};
}

// Why a target's text cannot name a processor whatever its kind; empty when it can.
QString unfitText(QStringView text, qsizetype longest)
{
    if (holdsUnprintable(text))
        return QStringLiteral("a target holds no control characters");
    if (text.size() > longest)
        return QStringLiteral("longer than the %1 characters a target may have").arg(longest);
    return {};
}

}  // namespace

TargetText tcpTarget(const QString& text)
{
    QString host = text.trimmed();
    std::uint16_t port = DefaultTcpPort;
    // A single colon splits off the port; a second colon (an IPv6 form) is refused.
    const auto colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (host.indexOf(QLatin1Char(':')) != colon)
            return refused(text, QStringLiteral("only IPv4 addresses and host names are supported"));
        bool ok = false;
        // toUInt fails on an empty string, so "host:" is refused here, as is "host:0".
        const uint number = host.mid(colon + 1).toUInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return refused(text, QStringLiteral("the port must be a number 1..65535"));
        port = static_cast<std::uint16_t>(number);
        host.truncate(colon);
    }
    // The port has already been cut off, so this checks only the host part: "a b:80" is refused.
    if (host.isEmpty() || host.contains(QLatin1Char(' ')))
        return refused(text, QStringLiteral("a host is needed, as HOST or HOST:PORT"));
    if (const QString unfit = unfitText(host, LongestHostName); !unfit.isEmpty())
        return refused(text, unfit);
    return {Target{{LinkKind::Tcp, host, port}}, {}};
}

TargetText serialTarget(const QString& path)
{
    const QString device = path.trimmed();
    if (device.isEmpty())
        return {std::nullopt, QStringLiteral("a serial target needs a device path")};
    if (const QString unfit = unfitText(device, LongestPath); !unfit.isEmpty())
        return refused(path, unfit);
    return {Target{{LinkKind::Serial, device, DefaultTcpPort}}, {}};
}

TargetText usbTarget(const QString& node)
{
    const QString device = node.trimmed();
    // An empty node is accepted here, unlike an empty serial path, and means the first processor
    // found.
    if (const QString unfit = unfitText(device, LongestPath); !unfit.isEmpty())
        return refused(node, unfit);
    return {Target{{LinkKind::Usb, device, DefaultTcpPort}}, {}};
}

TargetText targetLine(const QString& line)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return {};
    const QString kind = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString rest = text.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
    if (kind == QLatin1String("tcp"))
        return tcpTarget(rest);
    if (kind == QLatin1String("serial"))
        return serialTarget(rest);
    if (kind == QLatin1String("usb"))
        return usbTarget(rest);
    if (rest.isEmpty())
        return tcpTarget(text);
    return {std::nullopt,
            quotedText(text) + QStringLiteral(" names no target (tcp HOST[:PORT], serial PATH or usb [NODE])")};
}

TargetsFile readTargetsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {{}, QStringLiteral("cannot read the targets file %1: %2").arg(path, file.errorString())};
    TargetsFile result;
    // Line numbers count from 1 and include blank and '#' lines, so they match the file as shown
    // in an editor.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const TargetText line = targetLine(QString::fromUtf8(file.readLine()));
        // The first bad line ends the whole read and no targets are returned.
        if (!line.error.isEmpty())
            return {{}, QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(line.error)};
        // A blank or '#' line yields neither a target nor an error, and is skipped.
        if (line.target)
            result.targets.push_back(*line.target);
    }
    return result;
}

}  // namespace korvane::cli
