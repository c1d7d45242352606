// One processor on the platform's links against the simulator, over TCP on
// 127.0.0.1 and over a pseudo-terminal: connect and model query, write, read-back
// and a firmware download, as the window and the command-line tool drive it. The
// protocol's pauses pass at once on the test clock; the I/O is real.

#include "core/device/Processor.h"
#include "procsim/Simulator.h"
#include "support/core/EventLoop.h"
#include "support/core/FirmwareImages.h"
#include "support/core/LoopbackOnlyTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/SimulatorLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

// Pauses (at most 500 ms) pass at once; time-outs wait for the test.
constexpr int LongestPauseMs = 500;

class TraceRecorder final : public TraceSink {
public:
    void record(const TraceRecord& record) override { lines.push_back(traceLine(record).section(' ', 1)); }
    std::vector<QString> lines;  // each line without its time
};

class ProcessorOverSimulator : public ::testing::TestWithParam<SimLink> {
protected:
    ProcessorOverSimulator() { clock.setInstant(true, LongestPauseMs); }

    LinkAddress start() { return serveSimulator(sim, GetParam(), transports.hidController()); }
    // Connects and waits until the model query has been answered.
    void connectAndQuery(const LinkAddress& address)
    {
        ASSERT_TRUE(processor.connectTo(address));
        ASSERT_TRUE(processEventsUntil([&] { return processor.isOpen(); }));
        ASSERT_TRUE(processEventsUntil([&] { return !processor.deviceInfo().modelName.isEmpty(); }));
    }
    // Waits until the runner has finished the sequence it runs.
    bool finished(SequenceRunner::Sequence sequence)
    {
        return processEventsUntil([&] { return std::exchange(done, SequenceRunner::Sequence::None) == sequence; });
    }

    procsim::Simulator sim;
    ManualClock clock;
    LoopbackOnlyTransports transports;
    SystemLinkFactory factory{transports, clock};
    Processor processor{factory, clock};
    SequenceRunner::Sequence done = SequenceRunner::Sequence::None;
    QMetaObject::Connection watch = QObject::connect(&processor.runner(), &SequenceRunner::finished,
                                                     [this](SequenceRunner::Sequence s) { done = s; });
};

TEST_P(ProcessorOverSimulator, ConnectQueryWriteAndReadBack)
{
    sim.setResolution(8);
    sim.setModel(403);
    TraceRecorder trace;
    processor.setTraceSink(&trace);
    const LinkAddress address = start();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(address));
    EXPECT_EQ(processor.deviceInfo().modelName, "Vela8");
    EXPECT_EQ(processor.deviceInfo().resolutionText, "1920 x 1080");
    const QString link = describeLink(address);
    ASSERT_GE(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0], "send " + link + " frame S00OPMR000\\r\\n");
    EXPECT_EQ(trace.lines[1], "recv " + link + " frame S00OPM+008\\r\\n");

    ParameterValues written = processor.parameters().values();
    written[param::corner(2, ParamKind::TopLeftY)] = 321;
    written[param::WRH] = 150;
    written[param::LT] = 45;
    processor.parameters().setValues(written);
    processor.selectSlot(4);
    ASSERT_EQ(processor.write(), Processor::Start::Started);
    ASSERT_TRUE(finished(SequenceRunner::Sequence::Write));
    EXPECT_EQ(sim.corner('D', 'B', 'Y'), 321);
    EXPECT_EQ(sim.warp('D', "HR"), 150);
    EXPECT_EQ(sim.loopTime(), 45);

    processor.parameters().resetToDefaults();
    const std::size_t startsBefore = clock.starts.size();
    ASSERT_EQ(processor.readBack(), Processor::Start::Started);
    ASSERT_TRUE(finished(SequenceRunner::Sequence::ReadBack));
    EXPECT_EQ(processor.parameters().values(), written);
    // The pauses of the read-back: 30 ms after each of its 21 frames sent in answer
    // to a reply, then 500 ms before it counts as finished.
    const std::vector<int> waits(clock.starts.begin() + static_cast<std::ptrdiff_t>(startsBefore), clock.starts.end());
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 30), 21);
    EXPECT_EQ(waits.back(), 500);

    processor.close();
    EXPECT_FALSE(processor.isOpen());
    EXPECT_TRUE(processor.deviceInfo().modelName.isEmpty());
    processor.setTraceSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, ProcessorOverSimulator, ::testing::Values(SimLink::Tcp, SimLink::Pty),
                         simLinkTestName);

TEST(ProcessorDownload, ImageReachesTheSimulatorOverTcp)
{
    procsim::Simulator sim;
    ManualClock clock;
    clock.setInstant(true, LongestPauseMs);
    LoopbackOnlyTransports transports;
    SystemLinkFactory factory{transports, clock};
    Processor processor{factory, clock};
    std::vector<DownloadResult> results;
    QObject::connect(&processor.download(), &DownloadEngine::finished,
                     [&](const DownloadResult& r) { results.push_back(r); });

    ASSERT_TRUE(processor.connectTo({LinkKind::Tcp, QStringLiteral("127.0.0.1"), sim.listenTcp(0, "127.0.0.1")}));
    ASSERT_TRUE(processEventsUntil([&] { return !processor.deviceInfo().modelName.isEmpty(); }));

    const std::vector<std::uint8_t> bytes = patternImage(1000);
    auto image = std::make_shared<const FirmwareImage>(QStringLiteral("image.bin"), bytes);
    ASSERT_EQ(processor.startDownload(image), Processor::Start::Started);
    ASSERT_TRUE(processEventsUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
    EXPECT_EQ(results[0].text(), "Process Done!! [ 0s ]");
    ASSERT_TRUE(sim.waitForPackets(1 + 4 + 1 + 1 + 1));  // start, four blocks, end, commit, finish
    EXPECT_EQ(sim.image(), bytes);
}

}  // namespace
}  // namespace korvane::test
