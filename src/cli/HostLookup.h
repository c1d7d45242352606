#pragma once
// The TCP link takes an IPv4 address; a target may name its processor by host
// name instead. The name is looked up once, when the target's run starts.

#include <QString>

#include <optional>

namespace korvane::cli {

// The host's IPv4 address as text: the text itself when it already is one,
// otherwise the first IPv4 address the system's resolver knows for the name;
// nothing when it knows none.
std::optional<QString> ipv4Address(const QString& host);

}  // namespace korvane::cli
