#pragma once
// IP addresses as text, without a socket library in the caller: checking what a
// user typed, and the addresses this machine has. Implemented in the platform layer
// (core/link/platform/PosixIpAddress.cpp).

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The address in its usual written form when text is one IPv4 ("192.168.1.20") or
// IPv6 ("::1") address, else nothing. An IPv4 address mapped into IPv6
// ("::ffff:192.0.2.1") is written as plain IPv4, so that one peer has one text.
std::optional<std::string> ipAddressText(const std::string& text);

// 0.0.0.0 and :: (in any written form): every address of the machine at once.
bool isWildcardAddress(const std::string& text);
// 127.0.0.0/8 and ::1.
bool isLoopbackAddress(const std::string& text);

// The IPv4 addresses of this machine's interfaces that are up, loopback excluded,
// each once, in the order the system lists them.
std::vector<std::string> localIpv4Addresses();

}  // namespace korvane
