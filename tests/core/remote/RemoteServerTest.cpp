// The remote-control server on loopback with fake commands: who gets in, what is
// refused, and that a refused request changes nothing.

#include "support/core/RemoteHttpClient.h"

#include "core/remote/RemoteServer.h"
#include "support/core/ManualClock.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

// Records each command as text, and answers read, write and undo with `answer` so a test can make
// them refuse. Only nudge changes `x` and emits stateChanged, which drives the server's update
// channel.
class FakeCommands final : public RemoteCommands {
public:
    // The server adds "controller" to this state, as the expected JSON shows.
    QJsonObject state() const override { return {{QStringLiteral("x"), x}}; }
    Result nudge(int output, bool topLeft, int dx, int dy) override
    {
        calls.push_back(QStringLiteral("nudge %1 %2 %3 %4").arg(output).arg(topLeft ? "tl" : "tr").arg(dx).arg(dy));
        x += dx;
        emit stateChanged();
        return Result::done();
    }
    Result readBack() override { return record(QStringLiteral("read")); }
    Result write() override { return record(QStringLiteral("write")); }
    Result undo() override { return record(QStringLiteral("undo")); }

    Result record(const QString& call)
    {
        calls.push_back(call);
        return answer;
    }

    int x = 0;
    std::vector<QString> calls;
    Result answer = Result::done();
};

class RemoteServerTest : public ::testing::Test {
protected:
    // Port 0 lets the server pick a free port. Tests then read it back with server.port().
    void SetUp() override { ASSERT_TRUE(server.start(QStringLiteral("127.0.0.1"), 0)) << server.errorString().toStdString(); }

    QByteArray token() const
    {
        // The token is learned only from the page URL's query.
        return QUrlQuery(QUrl(server.pageUrl())).queryItemValue(QStringLiteral("token")).toLatin1();
    }
    // The token can be given as a query item or as a bearer header, and the tests use both.
    QByteArray withToken(const QByteArray& path) const { return path + "?token=" + token(); }
    QByteArray bearer() const { return "Authorization: Bearer " + token() + "\r\n"; }
    // This Origin names the server's own address and port, which the Origin check accepts.
    QByteArray ownOrigin() const { return "Origin: http://127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"; }
    // `from` is the loopback address the request comes from, so one test can act as several
    // remotes (127.0.0.x).
    HttpAnswer get(const QByteArray& target, const QByteArray& headers = {}, const QString& from = "127.0.0.1")
    {
        return exchange(server.port(), getRequest(target, headers), from);
    }
    HttpAnswer post(const QByteArray& target, const QByteArray& body, const QByteArray& headers = {},
                    const QString& from = "127.0.0.1")
    {
        return exchange(server.port(), postRequest(target, body, headers), from);
    }

    ManualClock clock;
    FakeCommands commands;
    // Declared after clock and commands because members are built in declaration order, and the
    // server is handed both.
    RemoteServer server{commands, clock};
};

TEST_F(RemoteServerTest, ServesThePageAndTheApiWithTheToken)
{
    EXPECT_TRUE(server.pageUrl().startsWith(QStringLiteral("http://127.0.0.1:%1/?token=").arg(server.port())));
    // A 32-character token.
    EXPECT_EQ(token().size(), 32);

    const HttpAnswer page = get(withToken("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.hasHeader("Content-Type: text/html"));
    // The page's policy lets its script connect back to its own origin. The page sets no cookie,
    // so the token travels only in the URL or a header.
    EXPECT_TRUE(page.hasHeader("connect-src 'self'"));
    EXPECT_FALSE(page.hasHeader("Set-Cookie"));
    EXPECT_TRUE(page.body.contains("<html") || page.body.contains("<!doctype html"));

    const HttpAnswer state = get("/api/state", bearer());
    EXPECT_EQ(state.status, 200);
    // The requesting address holds control while its request is open, so it appears as controller
    // in its own answer.
    EXPECT_EQ(state.body, R"({"controller":"127.0.0.1","x":0})") << "in control while its request is open";

    // Output 2 with "top-left" is recorded as "nudge 2 tl 1 -10". The answer carries the new
    // state, where x is 0 + 1 = 1.
    const HttpAnswer nudged = post("/api/nudge", R"({"output":2,"corner":"top-left","dx":1,"dy":-10})",
                                   bearer() + ownOrigin());
    EXPECT_EQ(nudged.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(nudged.body)["x"].toInt(), 1);
    EXPECT_EQ(post("/api/read", "", bearer()).status, 200);
    EXPECT_EQ(post("/api/write", "{}", bearer()).status, 200);
    EXPECT_EQ(post("/api/undo", "", bearer()).status, 200);
    EXPECT_EQ(commands.calls,
              (std::vector<QString>{"nudge 2 tl 1 -10", "read", "write", "undo"}));
}

TEST_F(RemoteServerTest, AnswersAMissingWrongOrOldTokenWith401AndNothingElse)
{
    const QByteArray old = token();
    // Restarting on the same port makes a new token, so the old one must be refused like a wrong
    // one.
    server.stop();
    ASSERT_TRUE(server.start(QStringLiteral("127.0.0.1"), server.port()));
    ASSERT_NE(token(), old);

    const std::vector<QByteArray> requests = {
        getRequest("/"),
        getRequest("/api/state"),
        getRequest("/?token=" + QByteArray(32, '0')),
        getRequest("/api/state", "Authorization: Bearer " + old + "\r\n"),
        getRequest("/?token=" + old),
        getRequest("/api/events?token=" + old),
        postRequest("/api/nudge?token=" + old, R"({"output":1,"corner":"top-left","dx":1,"dy":0})"),
        getRequest("/nothing-here"),
    };
    for (const QByteArray& request : requests) {
        // From an address of its own each, so that no block comes into play.
        const HttpAnswer answer = exchange(server.port(), request,
                                           QStringLiteral("127.0.0.%1").arg(10 + (&request - requests.data())));
        // Even "/nothing-here" answers 401, so without the token nothing is told about paths. The
        // answer has no body and no Content-Type.
        EXPECT_EQ(answer.status, 401) << request.constData();
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_FALSE(answer.hasHeader("Content-Type"));
    }
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(RemoteServerTest, FiveWrongTokensBlockTheirAddressUntilSwitchedOffAndOn)
{
    const QString guesser = QStringLiteral("127.0.0.3");
    for (int i = 0; i < RemoteAccess::WrongTokensToBlock; ++i)
        EXPECT_EQ(get("/api/state?token=guess" + QByteArray::number(i), {}, guesser).status, 401);
    EXPECT_EQ(server.blockedAddresses(), QStringList{guesser});

    const HttpAnswer blocked = get(withToken("/api/state"), {}, guesser);
    // A blocked address gets 403 with an empty body even with the right token.
    EXPECT_EQ(blocked.status, 403);
    EXPECT_TRUE(blocked.body.isEmpty());
    EXPECT_EQ(post(withToken("/api/read"), "", {}, guesser).status, 403);
    EXPECT_EQ(get(withToken("/api/state")).status, 200) << "other addresses go on";
    EXPECT_TRUE(commands.calls.empty());

    server.stop();
    // Switching the server off and on, here on a new port, lifts the block.
    ASSERT_TRUE(server.start(QStringLiteral("127.0.0.1"), 0));
    EXPECT_EQ(get(withToken("/api/state"), {}, guesser).status, 200);
}

TEST_F(RemoteServerTest, ASecondRemoteIsToldWhoHoldsControl)
{
    RemoteConnection holder(server.port(), QStringLiteral("127.0.0.1"));
    holder.send(getRequest(withToken("/api/events")));
    // The first event ending in "\n\n" shows the channel is open, and the open channel holds
    // control for 127.0.0.1.
    ASSERT_TRUE(holder.waitFor("\n\n"));
    EXPECT_EQ(server.controller(), QStringLiteral("127.0.0.1"));

    const HttpAnswer second = post(withToken("/api/nudge"), R"({"output":1,"corner":"top-left","dx":1,"dy":0})", {},
                                   QStringLiteral("127.0.0.2"));
    // Another address gets 409, and the JSON names who holds control. No command runs.
    EXPECT_EQ(second.status, 409);
    const QJsonObject error = QJsonDocument::fromJson(second.body).object();
    EXPECT_EQ(error["heldBy"].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(error["error"].toString(), QStringLiteral("Remote control is held by 127.0.0.1"));
    EXPECT_TRUE(commands.calls.empty());

    // The holder's own requests go through; once it goes, the other may take control.
    EXPECT_EQ(post(withToken("/api/read"), "").status, 200);
    // The server notices the abort only through its event loop, so the test polls until control is
    // free.
    holder.socket.abort();
    ASSERT_TRUE(processEventsUntil([&] { return server.controller().isEmpty(); }));
    EXPECT_EQ(get(withToken("/api/state"), {}, QStringLiteral("127.0.0.2")).status, 200);
}

TEST_F(RemoteServerTest, RefusesAForeignOriginOnTheApiAndTheUpdateChannel)
{
    const QByteArray foreign = "Origin: http://evil.example\r\n";
    const HttpAnswer nudge = post(withToken("/api/nudge"), R"({"output":1,"corner":"top-left","dx":1,"dy":0})", foreign);
    // A foreign Origin on a command is refused with a JSON error before the command runs.
    EXPECT_EQ(nudge.status, 403);
    EXPECT_TRUE(QJsonDocument::fromJson(nudge.body)["error"].isString());
    EXPECT_EQ(post(withToken("/api/write"), "", foreign).status, 403);
    EXPECT_EQ(get(withToken("/api/events"), foreign).status, 403);
    // The origin "null" and the same host on another port are refused too.
    EXPECT_EQ(get(withToken("/api/state"), "Origin: null\r\n").status, 403);
    EXPECT_EQ(get(withToken("/api/state"), "Origin: http://127.0.0.1:1\r\n").status, 403) << "another port";
    EXPECT_TRUE(commands.calls.empty());

    EXPECT_EQ(post(withToken("/api/read"), "", ownOrigin()).status, 200);
    const QByteArray localhost = "Origin: http://localhost:" + QByteArray::number(server.port()) + "\r\n";
    // "localhost" with the server's port counts as its own origin, like 127.0.0.1.
    EXPECT_EQ(post(withToken("/api/read"), "", localhost).status, 200);
}

TEST_F(RemoteServerTest, AnswersNothingOutsideThePageAndTheApi)
{
    struct Case { QByteArray method; QByteArray path; int status; };
    for (const Case& c : {Case{"GET", "/index.html", 404}, Case{"GET", "/api", 404}, Case{"GET", "/api/", 404},
                          Case{"GET", "/../../etc/passwd", 404}, Case{"GET", "/api/state/x", 404},
                          Case{"GET", "/%2e%2e/etc/passwd", 404}, Case{"GET", "/page.html", 404},
                          Case{"POST", "/", 405}, Case{"GET", "/api/nudge", 405}, Case{"DELETE", "/api/state", 405},
                          Case{"PUT", "/api/undo", 405}}) {
        // Each request carries a valid token, so only the route decides. Unknown paths, including
        // traversal attempts and encoded dots, give 404. A known path with the wrong method gives
        // 405.
        const HttpAnswer answer = exchange(server.port(), c.method + ' ' + withToken(c.path) + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.status, c.status) << c.method.constData() << ' ' << c.path.constData();
        // Both kinds of refusal still carry a JSON error.
        EXPECT_TRUE(QJsonDocument::fromJson(answer.body)["error"].isString()) << answer.body.constData();
    }
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(RemoteServerTest, RefusesOversizedAndMalformedRequestsAndChangesNothing)
{
    struct Case { const char* what; QByteArray request; int status; };
    const QByteArray target = withToken("/api/nudge");
    const std::vector<Case> cases = {
        {"body over 4 KiB", postRequest(target, "{\"output\":1,\"corner\":\"top-left\",\"dx\":1,\"dy\":0,\"pad\":\"" +
                                                     QByteArray(5000, 'a') + "\"}"), 413},
        {"head over 8 KiB", getRequest(target, "X-Pad: " + QByteArray(9000, 'a') + "\r\n"), 400},
        {"not JSON", postRequest(target, "{output: 1"), 400},
        {"JSON array", postRequest(target, "[1, 2]"), 400},
        {"no corner", postRequest(target, R"({"output":1,"dx":1,"dy":0})"), 400},
        {"unknown corner", postRequest(target, R"({"output":1,"corner":"bottom","dx":1,"dy":0})"), 400},
        {"output 0", postRequest(target, R"({"output":0,"corner":"top-left","dx":1,"dy":0})"), 400},
        {"output 5", postRequest(target, R"({"output":5,"corner":"top-left","dx":1,"dy":0})"), 400},
        {"dx a text", postRequest(target, R"({"output":1,"corner":"top-left","dx":"1","dy":0})"), 400},
        {"dx a fraction", postRequest(target, R"({"output":1,"corner":"top-left","dx":1.5,"dy":0})"), 400},
        {"dy too large", postRequest(target, R"({"output":1,"corner":"top-left","dx":1,"dy":1e12})"), 400},
        {"read with a broken body", postRequest(withToken("/api/read"), "{"), 400},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = exchange(server.port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_TRUE(QJsonDocument::fromJson(answer.body)["error"].isString()) << c.what;
    }
    EXPECT_TRUE(commands.calls.empty());
    // x is still 0, so not even a nudge's effect got through.
    EXPECT_EQ(commands.x, 0);
}

TEST_F(RemoteServerTest, ARefusedCommandAnswersItsStatusAndReason)
{
    // A command's refusal becomes 409 with its reason as the error text.
    commands.answer = RemoteCommands::Result::refused(QStringLiteral("Communication Error !!"));
    const HttpAnswer answer = post(withToken("/api/read"), "");
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(QJsonDocument::fromJson(answer.body)["error"].toString(), QStringLiteral("Communication Error !!"));
}

TEST_F(RemoteServerTest, TheUpdateChannelSendsEachChangeAndSwitchingOffClosesEveryConnection)
{
    RemoteConnection channel(server.port());
    channel.send(getRequest(withToken("/api/events"), ownOrigin()));
    ASSERT_TRUE(channel.waitFor("\n\n"));
    EXPECT_TRUE(channel.received.contains("Content-Type: text/event-stream"));
    ASSERT_EQ(channel.events().size(), 1);
    // Right after opening, the channel sends the current state, with the channel's own address as
    // controller.
    EXPECT_EQ(channel.events().back(), R"({"controller":"127.0.0.1","x":0})");

    commands.x = 5;
    // Two changes in a row produce one event. The channel ends with three events: the first state,
    // this burst with x 5, and the nudge's 5 + 2 = 7.
    emit commands.stateChanged();
    emit commands.stateChanged();
    ASSERT_TRUE(channel.waitFor("\"x\":5"));
    ASSERT_TRUE(post(withToken("/api/nudge"), R"({"output":1,"corner":"top-left","dx":2,"dy":0})").status == 200);
    ASSERT_TRUE(channel.waitFor("\"x\":7"));
    EXPECT_EQ(channel.events().size(), 3) << "a burst of changes goes out once";

    // A request still arriving is closed as well.
    RemoteConnection half(server.port());
    // This head has no blank line, so the request is still arriving. The 50 ms of event processing
    // let the server take the connection before stop().
    half.send("GET /api/state HTTP/1.1\r\n");
    processEventsUntil([&] { return false; }, 50);
    server.stop();
    EXPECT_TRUE(channel.waitClosed(2000));
    EXPECT_TRUE(half.waitClosed(2000));
    EXPECT_FALSE(server.isRunning());
    // After stopping there is no page URL, since the token is gone.
    EXPECT_TRUE(server.pageUrl().isEmpty());
}

TEST_F(RemoteServerTest, DropsARequestThatDoesNotArriveInTime)
{
    RemoteConnection slow(server.port());
    slow.send("GET /api/state HTTP/1.1\r\n");
    processEventsUntil([&] { return false; }, 50);
    // Time runs on the manual clock, so the timeout fires only when the test advances it. The
    // connection is then closed with nothing sent.
    clock.advance(RemoteServer::RequestTimeoutMs);
    EXPECT_TRUE(slow.waitClosed(2000));
    EXPECT_TRUE(slow.received.isEmpty());
}

TEST_F(RemoteServerTest, RefusesConnectionsBeyondTheLimitWith503AndServesAgainOnceOnesClose)
{
    std::vector<std::unique_ptr<RemoteConnection>> open;
    // MaxConnections idle connections fill the server. The next request gets 503 without reaching
    // any command.
    for (int i = 0; i < RemoteServer::MaxConnections; ++i)
        open.push_back(std::make_unique<RemoteConnection>(server.port()));
    const HttpAnswer refused = get(withToken("/api/state"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.body.contains("Too many connections"));
    EXPECT_TRUE(commands.calls.empty());

    open.clear();
    // Closes reach the server through the event loop, so the test retries until a request is
    // served again.
    EXPECT_TRUE(processEventsUntil([&] { return get(withToken("/api/state")).status == 200; }, 5000));
}

TEST(RemoteServer, ListensOnOneAddressOnly)
{
    ManualClock clock;
    FakeCommands commands;
    RemoteServer server(commands, clock);
    // IPv4 and IPv6 wildcards, including a compressed and a mapped form, an empty address and a
    // host name are all refused. Each leaves the server stopped with an error text.
    for (const char* wildcard : {"0.0.0.0", "::", "0:0::0", "::ffff:0.0.0.0", "", "phone"}) {
        SCOPED_TRACE(wildcard);
        EXPECT_FALSE(server.start(wildcard, 0));
        EXPECT_FALSE(server.isRunning());
        EXPECT_FALSE(server.errorString().isEmpty());
    }
}

}  // namespace
