/*
 * Makes pairing tokens from the operating system's random source, and compares a presented token
 * with the expected one in a time set by the expected token's length alone.
 */
#include "core/remote/RemoteToken.h"

#include <QRandomGenerator>

#include <array>

namespace korvane {

QByteArray newRemoteToken()
{
    // RemoteTokenBits / 32 gives four 32-bit words, so 16 random bytes, and toHex turns them into
    // 32 hex digits.
    std::array<quint32, RemoteTokenBits / 32> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words))).toHex();
}

bool tokensEqual(const QByteArray& expected, const QByteArray& given)
{
    // Every character of expected is looked at, whatever was wrong before it.
    unsigned difference = expected.size() == given.size() ? 0u : 1u;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Past the end of given, a zero byte stands in, so the loop always runs expected.size()
        // times.
        const auto theirs = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= static_cast<unsigned char>(expected[i]) ^ theirs;
    }
    // The extra check makes an empty expected token refuse every input, including an empty one.
    return difference == 0 && !expected.isEmpty();
}

}  // namespace korvane
