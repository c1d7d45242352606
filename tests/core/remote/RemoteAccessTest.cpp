// The pairing token and the access rules without sockets.

#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteToken.h"

#include <gtest/gtest.h>

#include <set>

using namespace korvane;

namespace {

// A hundred tokens, each with one lowercase hex digit per four bits and all distinct from one
// another.
TEST(RemoteToken, HoldsAHundredAndTwentyEightRandomBitsAsHexDigits)
{
    std::set<QByteArray> seen;
    for (int i = 0; i < 100; ++i) {
        const QByteArray token = newRemoteToken();
        ASSERT_EQ(token.size(), RemoteTokenBits / 4);
        for (char c : token)
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token.constData();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(RemoteToken, MatchesOnlyTheWholeToken)
{
    const QByteArray token = "0123456789abcdef";
    struct Case { QByteArray given; bool equal; };
    // Tokens differing in the last or first digit, a shorter one, a longer one and an empty one
    // are all unequal.
    for (const Case& c : {Case{token, true}, Case{"0123456789abcdee", false}, Case{"1123456789abcdef", false},
                          Case{"0123456789abcde", false}, Case{token + "0", false}, Case{"", false}})
        EXPECT_EQ(tokensEqual(token, c.given), c.equal) << c.given.constData();
    // Two empty tokens are not equal either, so an empty token never matches.
    EXPECT_FALSE(tokensEqual("", ""));
}

TEST(RemoteAccess, FiveWrongTokensBlockTheirAddressUntilRenewed)
{
    RemoteAccess access;
    const QString phone = QStringLiteral("192.0.2.7");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(access.check(phone, std::nullopt), RemoteAccess::Verdict::NoToken) << "a missing token is not counted";
    for (int i = 1; i < RemoteAccess::WrongTokensToBlock; ++i)
        EXPECT_EQ(access.check(phone, QByteArray("wrong")), RemoteAccess::Verdict::WrongToken);
    // After one wrong token short of the limit, the right token is still admitted, but this does
    // not reset the count.
    EXPECT_EQ(access.check(phone, access.token()), RemoteAccess::Verdict::Admitted);
    EXPECT_EQ(access.check(phone, QByteArray("wrong")), RemoteAccess::Verdict::WrongToken);
    // The next wrong token reaches the limit, and from then on even the right token from that
    // address is Blocked.
    EXPECT_EQ(access.check(phone, access.token()), RemoteAccess::Verdict::Blocked);
    EXPECT_EQ(access.blockedAddresses(), QStringList{phone});
    // The block applies to one address only.
    EXPECT_EQ(access.check(QStringLiteral("192.0.2.8"), access.token()), RemoteAccess::Verdict::Admitted);

    const QByteArray old = access.token();
    // Renewing makes a new token and lifts the block. The old token now counts as wrong, not as
    // Blocked.
    access.renew();
    EXPECT_NE(access.token(), old);
    EXPECT_EQ(access.check(phone, old), RemoteAccess::Verdict::WrongToken);
    EXPECT_EQ(access.check(phone, access.token()), RemoteAccess::Verdict::Admitted);
}

TEST(RemoteAccess, OneAddressHoldsControlUntilItReleasesIt)
{
    RemoteAccess access;
    const QString first = QStringLiteral("192.0.2.1"), second = QStringLiteral("192.0.2.2");
    // Taking control again by the holder succeeds. A release by an address that does not hold
    // control is ignored.
    EXPECT_TRUE(access.takeControl(first));
    EXPECT_TRUE(access.takeControl(first));
    EXPECT_FALSE(access.takeControl(second));
    access.releaseControl(second);
    EXPECT_EQ(access.controller(), first);
    access.releaseControl(first);
    EXPECT_TRUE(access.takeControl(second));
    access.renew();
    // Renewing also clears the controller.
    EXPECT_TRUE(access.controller().isEmpty());
}

}  // namespace
