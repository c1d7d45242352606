#pragma once
// The text a user types for a TCP link: "HOST" or "HOST:PORT", where HOST is a
// dotted IPv4 address (four numbers 0..255) or a host name, and PORT a number
// 1..65535 (the processor's own port when left out). The text is read, never
// changed: what cannot be used gets a reason in words instead.

#include "core/link/DeviceLink.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace korvane {

// Whether text is a dotted IPv4 address: four decimal numbers 0..255 without
// leading zeros, nothing else.
bool isIpv4Address(QStringView text);

// Whether text is a host name: dot-separated labels of letters, digits, '-' and
// '_', each 1..63 long and neither starting nor ending with '-', at most 253 in
// all, not all digits and dots (that would be a broken address).
bool isHostName(QStringView text);

struct TcpAddressText {
    std::optional<LinkAddress> address;  // a TCP address when the text names one
    QString problem;                     // otherwise what is wrong, as a phrase
};

// Reads "HOST[:PORT]"; blanks around the text are ignored.
TcpAddressText parseTcpAddress(const QString& text, std::uint16_t defaultPort);

}  // namespace korvane
