// A run of many targets on fake links: how many links are open or opening at once,
// the order in which waiting targets get their turn, and what an interrupt ends.

#include "cli/Run.h"
#include "support/core/EventLoop.h"
#include "support/core/FakeDeviceLink.h"
#include "support/core/ManualClock.h"

#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace korvane::cli {
namespace {

using test::FakeDeviceLink;

// Hands out fake links that open only when the test says so, and keeps count of
// those still open or opening.
class FakeLinks final : public LinkFactory {
public:
    std::unique_ptr<DeviceLink> createLink(const LinkAddress& address) override
    {
        mostAtOnce = std::max(mostAtOnce, activeNow() + 1);
        auto link = std::make_unique<FakeDeviceLink>(address.kind);
        made.push_back({address.port, link.get()});
        return link;
    }

    int activeNow() const
    {
        return int(std::count_if(made.begin(), made.end(), [](const Made& m) {
            return m.link && m.link->state() != DeviceLink::State::Closed;
        }));
    }
    // The links still opening, oldest first.
    std::vector<FakeDeviceLink*> opening() const
    {
        std::vector<FakeDeviceLink*> links;
        for (const Made& m : made)
            if (m.link && m.link->state() == DeviceLink::State::Opening)
                links.push_back(m.link);
        return links;
    }
    std::vector<std::uint16_t> portsInOrder() const
    {
        std::vector<std::uint16_t> ports;
        for (const Made& m : made)
            ports.push_back(m.port);
        return ports;
    }

    struct Made {
        std::uint16_t port;
        QPointer<FakeDeviceLink> link;  // the processor deletes a link it has closed
    };
    std::vector<Made> made;
    int mostAtOnce = 0;
};

class RecordingReporter final : public Reporter {
public:
    void runStarted(const CommandSpec&, const std::vector<QString>&) override {}
    void progressed(const TargetProgress& progress) override { progress_.push_back(progress); }
    void deviceFound(const QString&, const DeviceInfo&) override {}
    void targetFinished(const TargetResult&) override {}
    void runFinished(const std::vector<TargetResult>& all, int status) override
    {
        results = all;
        exitStatus = status;
    }

    std::vector<QString> waiting() const
    {
        std::vector<QString> targets;
        for (const TargetProgress& p : progress_)
            if (p.phase == Phase::Waiting)
                targets.push_back(p.target);
        return targets;
    }

    std::vector<TargetResult> results;
    int exitStatus = -1;

private:
    std::vector<TargetProgress> progress_;
};

// "tcp 127.0.0.1:1" ... "tcp 127.0.0.1:count": fake links connect nowhere.
Invocation infoOn(int count)
{
    Invocation invocation;
    for (int port = 1; port <= count; ++port)
        invocation.targets.push_back({{LinkKind::Tcp, QStringLiteral("127.0.0.1"), std::uint16_t(port)}});
    invocation.command.kind = CommandKind::Info;
    return invocation;
}

class RunOnFakeLinks : public ::testing::Test {
protected:
    void make(int targets)
    {
        run = std::make_unique<cli::Run>(infoOn(targets), links, clock, reporter, nullptr, usbModeLock);
        QObject::connect(run.get(), &Run::finished, [this] { ended = true; });
    }
    // Lets every link still opening fail, until the run has ended.
    void failEveryOpening()
    {
        ASSERT_TRUE(test::processEventsUntil([&] {
            for (FakeDeviceLink* link : links.opening())
                link->failOpening(QStringLiteral("Connection refused"));
            return ended;
        }));
    }

    QTemporaryDir runtime;
    FakeLinks links;
    test::ManualClock clock;
    RecordingReporter reporter;
    UsbModeLock usbModeLock{runtime.path().toStdString()};
    std::unique_ptr<cli::Run> run;
    bool ended = false;
};

TEST_F(RunOnFakeLinks, AtMostSixtyFourLinksAreOpenOrOpeningAtOnceAndTheOthersWaitTheirTurnInOrder)
{
    make(200);
    run->start();
    ASSERT_EQ(cli::Run::MaxLinksInFlight, 64u);
    EXPECT_EQ(links.made.size(), 64u);
    // The others are reported as waiting, in their order.
    const std::vector<QString> waiting = reporter.waiting();
    ASSERT_EQ(waiting.size(), 136u);
    EXPECT_EQ(waiting.front(), "tcp 127.0.0.1:65");
    EXPECT_EQ(waiting.back(), "tcp 127.0.0.1:200");

    // Two targets end; the next two waiting ones take their places.
    links.opening()[5]->failOpening(QStringLiteral("Connection refused"));
    links.opening()[0]->failOpening(QStringLiteral("Connection refused"));
    ASSERT_TRUE(test::processEventsUntil([&] { return links.made.size() == 66u; }));
    EXPECT_EQ(links.made[64].port, 65);
    EXPECT_EQ(links.made[65].port, 66);
    EXPECT_EQ(links.activeNow(), 64);

    failEveryOpening();
    EXPECT_EQ(links.mostAtOnce, 64);
    std::vector<std::uint16_t> expected(200);
    std::iota(expected.begin(), expected.end(), std::uint16_t(1));
    EXPECT_EQ(links.portsInOrder(), expected);
    ASSERT_EQ(reporter.results.size(), 200u);
    for (const TargetResult& result : reporter.results)
        EXPECT_EQ(result.failure, Failure::LinkFailed) << result.target.toStdString();
}

TEST_F(RunOnFakeLinks, AnInterruptEndsRunningAndWaitingTargetsAndOpensNoFurtherLink)
{
    make(100);
    run->start();
    links.opening()[3]->finishOpening();  // one is open and queries the model
    run->interrupt();
    ASSERT_TRUE(test::processEventsUntil([&] { return ended; }));

    EXPECT_EQ(reporter.exitStatus, 1);
    ASSERT_EQ(reporter.results.size(), 100u);
    for (const TargetResult& result : reporter.results) {
        EXPECT_EQ(result.failure, Failure::Interrupted) << result.target.toStdString();
        EXPECT_EQ(result.message, "interrupted");
    }
    EXPECT_EQ(links.made.size(), 64u);
    EXPECT_EQ(links.activeNow(), 0);
}

TEST_F(RunOnFakeLinks, AnInterruptBeforeTheStartEndsEveryTargetWithoutALink)
{
    make(3);
    run->interrupt();
    run->start();
    ASSERT_TRUE(test::processEventsUntil([&] { return ended; }));
    EXPECT_TRUE(links.made.empty());
    ASSERT_EQ(reporter.results.size(), 3u);
    for (const TargetResult& result : reporter.results)
        EXPECT_EQ(result.failure, Failure::Interrupted);
}

}  // namespace
}  // namespace korvane::cli
