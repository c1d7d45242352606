#pragma once
// The TCP link takes an IPv4 address; a target may name its processor by host
// name instead. The name is looked up once, when the target's run starts.

#include <QString>

#include <optional>

namespace korvane::cli {

struct HostAddress {
    std::optional<QString> ipv4;  // dotted text, when the lookup found one
    // Otherwise why not, in words for the user: "no IPv4 address is known for this
    // name" when the resolver knows none, else what kept the lookup from answering
    // ("the name could not be looked up: Too many open files").
    QString error;
};

// The host's IPv4 address: the text itself when it already is one, otherwise the
// first IPv4 address the system's resolver knows for the name.
HostAddress ipv4Address(const QString& host);

}  // namespace korvane::cli
