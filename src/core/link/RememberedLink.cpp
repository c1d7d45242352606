/*
 * Keeps the link last opened in the "link" section of the user's settings. Kinds are written as
 * the lower-case words of KindNames and read back case-insensitively after trimming. recall()
 * checks each stored value on its own and leaves that part empty when it is missing or cannot be
 * used. remember() always writes the kind, and writes a text only for serial and TCP, through
 * store(), which skips unchanged values.
 */
#include "core/link/RememberedLink.h"

#include "core/link/TcpAddress.h"

#include <array>
#include <utility>

namespace korvane {

namespace {

constexpr std::string_view Section = "link";
constexpr std::string_view KindKey = "kind";
constexpr std::string_view SerialPortKey = "serialPort";
constexpr std::string_view AddressKey = "address";

// How each kind is spelt in the file.
constexpr std::array<std::pair<LinkKind, const char*>, 3> KindNames = {
    {{LinkKind::Serial, "serial"}, {LinkKind::Usb, "usb"}, {LinkKind::Tcp, "tcp"}}};

QString kindName(LinkKind kind)
{
    for (const auto& [known, name] : KindNames)
        if (known == kind)
            return QString::fromLatin1(name);
    return {};
}

std::optional<LinkKind> kindNamed(const QString& text)
{
    for (const auto& [kind, name] : KindNames)
        if (text.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

// Whether text names a TCP address; the port only stands in when none is typed.
bool namesTcpAddress(const QString& text)
{
    return parseTcpAddress(text, 7).address.has_value();
}

}  // namespace

RememberedLink::RememberedLink(const QString& settingsFile) : settings_(settingsFile) {}

RememberedLink::Choice RememberedLink::recall() const
{
    Choice choice;
    // A stored kind that matches no spelling leaves kind empty.
    if (const auto kind = settings_.value(Section, KindKey))
        choice.kind = kindNamed(*kind);
    // A port text of blanks only counts as not remembered; any other text is kept as stored,
    // blanks included.
    if (const auto port = settings_.value(Section, SerialPortKey); port && !port->trimmed().isEmpty())
        choice.serialPort = *port;
    // The address is returned as stored, not as parsed, and only if it parses. "host:0" fails the
    // port check and so reads as not remembered.
    if (const auto address = settings_.value(Section, AddressKey); address && namesTcpAddress(*address))
        choice.address = *address;
    return choice;
}

void RememberedLink::remember(LinkKind kind, const QString& text)
{
    store(KindKey, kindName(kind));
    // USB writes only the kind and leaves both texts alone, so a later switch back recalls the
    // earlier serial port and address.
    if (kind == LinkKind::Serial)
        store(SerialPortKey, text);
    else if (kind == LinkKind::Tcp)
        store(AddressKey, text);
}

void RememberedLink::store(std::string_view key, const QString& value)
{
    // Written only when it changes: every write syncs the file to disk.
    if (settings_.value(Section, key) != value)
        settings_.setValue(Section, key, value);
}

}  // namespace korvane
