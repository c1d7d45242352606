/*
 * Checks typed TCP addresses without changing them. The helpers check one octet, one host-name
 * label, and whether text is only digits and dots. isIpv4Address and isHostName apply them over
 * dot-separated parts. parseTcpAddress trims the text, splits off at most one port after ':', and
 * then classifies the host. Numeric text must be a full IPv4 address, anything else a host name.
 * Each failure returns no address and a phrase saying what is wrong.
 */
#include "core/link/TcpAddress.h"

namespace korvane {

namespace {

bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    // Empty text passes the loop, so it is rejected here.
    return !text.isEmpty();
}

bool isOctet(QStringView text)
{
    // Leading zeros fail: "0" passes and "01" does not. The length limit comes before toInt(), so
    // long digit runs are never converted.
    if (!allDigits(text) || text.size() > 3 || (text.size() > 1 && text[0] == u'0'))
        return false;
    return text.toInt() <= 255;
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (const QChar c : label)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

// Digits and dots only: meant as an address, whatever a resolver would make of it
// ("192.168.0" is no host name and no address).
bool looksNumeric(QStringView text)
{
    for (const QChar c : text)
        if ((c < u'0' || c > u'9') && c != u'.')
            return false;
    return true;
}

}  // namespace

bool isIpv4Address(QStringView text)
{
    const auto parts = text.split(u'.');
    // "1.2.3" has 3 parts. "1.2.3.4." has 5, the last one empty, and isOctet() rejects empty
    // parts.
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts)
        if (!isOctet(part))
            return false;
    return true;
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253 || looksNumeric(text))
        return false;
    // Empty labels are kept by split(), so "a..b" and "a." fail through isLabel().
    for (const QStringView label : text.split(u'.'))
        if (!isLabel(label))
            return false;
    return true;
}

TcpAddressText parseTcpAddress(const QString& text, std::uint16_t defaultPort)
{
    const QStringView typed = QStringView(text).trimmed();
    if (typed.isEmpty())
        return {std::nullopt, QStringLiteral("no address was typed")};
    QStringView host = typed;
    std::uint16_t port = defaultPort;
    const auto colon = typed.indexOf(u':');
    if (colon >= 0) {
        // A second ':' is rejected, so no IPv6 form gets through.
        if (typed.indexOf(u':', colon + 1) >= 0)
            return {std::nullopt, QStringLiteral("only one ':' may follow the address, before the port")};
        host = typed.first(colon);
        const QStringView portText = typed.sliced(colon + 1);
        // Anything but 1 to 5 digits becomes 0 and fails the range check. For example, "80a" gives
        // 0 and "99999" exceeds 65535.
        const int number = allDigits(portText) && portText.size() <= 5 ? portText.toInt() : 0;
        if (number < 1 || number > 65535)
            return {std::nullopt, QStringLiteral("the port after ':' must be a number from 1 to 65535")};
        port = static_cast<std::uint16_t>(number);
    }
    if (host.isEmpty())
        return {std::nullopt, QStringLiteral("an IPv4 address or a host name is needed before ':'")};
    // Checked before the host-name test, so "192.168.0" gets the IPv4 phrase instead of the
    // host-name one.
    if (looksNumeric(host) && !isIpv4Address(host))
        return {std::nullopt, QStringLiteral("an IPv4 address is four numbers from 0 to 255 with dots between them")};
    if (!isIpv4Address(host) && !isHostName(host))
        return {std::nullopt, QStringLiteral("a host name has only letters, digits, '-', '_' and dots")};
    return {LinkAddress{LinkKind::Tcp, host.toString(), port}, {}};
}

}  // namespace korvane
