// One target's job in this process, on fake transports and a manual clock, where a
// test can pull the serial adapter out in the middle of a command.

#include "cli/TargetJob.h"
#include "core/link/SerialLink.h"
#include "support/core/EventLoop.h"
#include "support/core/FakeTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/ProcessorMemory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace korvane::test {
namespace {

TEST(TargetJob, ASerialAdapterPulledOutDuringAReadEndsTheJobAtOnceSayingSo)
{
    FakeTransports fakes;
    ManualClock clock;
    SystemLinkFactory links(fakes, clock);
    QTemporaryDir folder;
    cli::CommandSpec read;
    read.kind = cli::CommandKind::Read;
    read.slot = 3;
    cli::TargetJob job(cli::Target{{LinkKind::Serial, QStringLiteral("/dev/ttyUSB0"), 7}}, read,
                       std::make_shared<cli::CommandInput>(), folder.filePath(QStringLiteral("slot3.ZLT")), links,
                       clock, nullptr);
    std::optional<cli::TargetResult> result;
    QObject::connect(&job, &cli::TargetJob::finished, [&](const cli::TargetResult& r) { result = r; });

    job.start();
    clock.advance(SerialLink::SettleMs);
    ASSERT_NE(fakes.serial, nullptr);
    FakeSerialPort& port = *fakes.serial;
    // Answers the model query and the read's first request, so that the read runs.
    ProcessorMemory memory;
    memory["OPM"] = 1;
    memory["MDN"] = 403;
    std::size_t answered = 0;
    for (int step = 0; step < 20 && port.written.size() < 4; ++step) {
        if (answered < port.written.size())
            port.receive(memory.answerTo(port.written[answered++].substr(0, 10)) + "\r\n");
        clock.advance(500);
    }
    ASSERT_EQ(port.written.size(), 4u) << "the read did not start";

    port.pull();
    // The port is given up at once; the link that held it (and the fake with it) is
    // deleted once the event loop runs, so it is looked at now.
    EXPECT_FALSE(port.isOpen());
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->failure, cli::Failure::LinkLost);
    EXPECT_EQ(result->message, QStringLiteral("the serial device went away while reading slot 3"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("slot3.ZLT"))));
}

}  // namespace
}  // namespace korvane::test
