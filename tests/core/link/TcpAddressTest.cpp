// What a typed TCP address names: "HOST[:PORT]" with an IPv4 address or a host name,
// the processor's port when none is typed, and a reason for text that names none.

#include "core/link/TcpAddress.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Each case passes its text to parseTcpAddress with 7 as the port to use when none is typed, so
// every accepted case without a ':' expects port 7.
TEST(TcpAddress, NamesAHostAndAPortOrSaysWhatIsWrong)
{
    struct Case {
        const char* typed;
        const char* host;  // null: no address, `problem` says why
        int port;
        const char* problem;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 7, nullptr},
        {"127.0.0.1:7010", "127.0.0.1", 7010, nullptr},
        {"192.168.0.100:7", "192.168.0.100", 7, nullptr},
        {" 10.0.0.5:65535 ", "10.0.0.5", 65535, nullptr},
        {"localhost", "localhost", 7, nullptr},
        {"proc-7.hall_2.example:1", "proc-7.hall_2.example", 1, nullptr},
        {"", nullptr, 0, "no address was typed"},
        {"127.0.0.1:0", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
        {"127.0.0.1:65536", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
        {"127.0.0.1:", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
        {"127.0.0.1:7a", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
        {"127.0.0.1:+7", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
        {"::1", nullptr, 0, "only one ':' may follow the address, before the port"},
        {":7010", nullptr, 0, "an IPv4 address or a host name is needed before ':'"},
        {"127.0.0.170", "127.0.0.170", 7, nullptr},
        {"192.168.0", nullptr, 0, "an IPv4 address is four numbers from 0 to 255 with dots between them"},
        {"256.1.1.1", nullptr, 0, "an IPv4 address is four numbers from 0 to 255 with dots between them"},
        {"01.2.3.4", nullptr, 0, "an IPv4 address is four numbers from 0 to 255 with dots between them"},
        {"1.2.3.4.5", nullptr, 0, "an IPv4 address is four numbers from 0 to 255 with dots between them"},
        {"proc 7", nullptr, 0, "a host name has only letters, digits, '-', '_' and dots"},
        {"-proc.example", nullptr, 0, "a host name has only letters, digits, '-', '_' and dots"},
        {"proc..example", nullptr, 0, "a host name has only letters, digits, '-', '_' and dots"},
        {"http://proc", nullptr, 0, "the port after ':' must be a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const TcpAddressText parsed = parseTcpAddress(QString::fromLatin1(c.typed), 7);
        if (!c.host) {
            EXPECT_FALSE(parsed.address);
            EXPECT_EQ(parsed.problem, QString::fromLatin1(c.problem));
            continue;
        }
        // ASSERT ends this case and prints the parser's problem, because the address fields below
        // cannot be read from an empty result.
        ASSERT_TRUE(parsed.address) << parsed.problem.toStdString();
        EXPECT_EQ(parsed.address->kind, LinkKind::Tcp);
        EXPECT_EQ(parsed.address->target, QString::fromLatin1(c.host));
        EXPECT_EQ(parsed.address->port, c.port);
        EXPECT_TRUE(parsed.problem.isEmpty());
    }
}

TEST(TcpAddress, HostNamesHaveLabelsOfAtMost63AndAtMost253CharactersInAll)
{
    const QString label63(63, QLatin1Char('a'));
    EXPECT_TRUE(isHostName(label63 + QStringLiteral(".example")));
    // A label of 64 characters is one too many, even though the whole name stays short.
    EXPECT_FALSE(isHostName(label63 + QStringLiteral("a.example")));
    // Four labels of 63 joined by three dots make 255 characters. left(253) cuts the last label to
    // 61, so this name is exactly 253 long with every label within 63. Adding "b" makes 254 and
    // fails on the total length alone, since the last label is still only 62.
    const QString name253 = QStringList(4, label63).join(QLatin1Char('.')).left(253);
    EXPECT_TRUE(isHostName(name253));
    EXPECT_FALSE(isHostName(name253 + QStringLiteral("b")));
}

}  // namespace
}  // namespace korvane::test
