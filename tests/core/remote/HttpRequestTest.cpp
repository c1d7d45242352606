// Reading a request within its bounds: whole or in pieces, and the shapes and sizes
// that are refused before anything is acted on.

#include "core/remote/HttpRequest.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Feeding one byte at a time, each byte but the last must leave the reader in Reading. Completion
// comes only when the body reaches its Content-Length of 7.
TEST(HttpRequestReader, ReadsARequestThatArrivesInPieces)
{
    HttpRequestReader reader;
    const QByteArray request = "POST /api/nudge?token=a%20b HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n"
                               "Origin:  http://h:1 \r\n\r\n{\"a\":1}";
    for (qsizetype i = 0; i + 1 < request.size(); ++i)
        ASSERT_EQ(reader.feed(request.mid(i, 1)), HttpRequestReader::State::Reading) << "at byte " << i;
    ASSERT_EQ(reader.feed(request.right(1)), HttpRequestReader::State::Complete);
    const HttpRequest& read = reader.request();
    EXPECT_EQ(read.method, "POST");
    EXPECT_EQ(read.path, "/api/nudge");
    // "%20" in the query is decoded to a space, and an absent item gives nullopt rather than an
    // empty value.
    EXPECT_EQ(read.queryItem(QStringLiteral("token")), QByteArray("a b"));
    EXPECT_EQ(read.queryItem(QStringLiteral("other")), std::nullopt);
    EXPECT_EQ(read.header("origin"), "http://h:1");
    EXPECT_EQ(read.body, "{\"a\":1}");
}

// One refused request: `what` also becomes the test name, `request` is fed in a single call, and
// `status` is the failure status expected.
struct Refused {
    const char* what;
    QByteArray request;
    int status;
};

class HttpRequestRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(HttpRequestRefused, FailsWithItsStatus)
{
    HttpRequestReader reader;
    EXPECT_EQ(reader.feed(GetParam().request), HttpRequestReader::State::Failed);
    EXPECT_EQ(reader.failureStatus(), GetParam().status);
    // Every refusal must carry a message as well as a status.
    EXPECT_FALSE(reader.failureMessage().isEmpty());
    // Nothing more is taken once it failed.
    EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\n\r\n"), HttpRequestReader::State::Failed);
}

// The padding alone is MaxHeadBytes long, so this one line exceeds the head limit. The reader must
// refuse it whether or not the blank line ending the head has arrived.
const QByteArray longHeader = "X-Pad: " + QByteArray(HttpRequestReader::MaxHeadBytes, 'a') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestRefused,
    ::testing::Values(
        Refused{"body over the limit", "POST /api/nudge HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", 413},
        Refused{"head over the limit, not yet ended", "GET / HTTP/1.1\r\n" + longHeader, 400},
        Refused{"head over the limit", "GET / HTTP/1.1\r\n" + longHeader + "\r\n", 400},
        Refused{"chunked body", "POST /api/read HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        Refused{"length no number", "POST /api/read HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        Refused{"two lengths", "POST /api/read HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        Refused{"target no path", "GET http://evil/ HTTP/1.1\r\n\r\n", 400},
        Refused{"no version", "GET /\r\n\r\n", 400},
        Refused{"header without name", "GET / HTTP/1.1\r\n: x\r\n\r\n", 400},
        Refused{"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400}),
    [](const auto& info) {
        // GoogleTest names allow only letters, digits and '_', so every other character is
        // replaced; "two lengths" becomes "two_lengths". The cast keeps isalnum defined for
        // negative char values.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

}  // namespace
