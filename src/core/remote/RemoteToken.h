#pragma once
// The pairing token of a remote control: 128 bits from the system's random source,
// written as 32 lowercase hexadecimal digits so that it travels in a URL as it is.

#include <QByteArray>

namespace korvane {

constexpr int RemoteTokenBits = 128;

// A fresh token from the operating system's random source (never a seeded generator).
QByteArray newRemoteToken();

// Whether given equals expected, taking a time that depends on expected's length
// only, so that how long a refusal takes tells nothing about how many leading
// characters were right. An empty expected token matches nothing.
bool tokensEqual(const QByteArray& expected, const QByteArray& given);

}  // namespace korvane
