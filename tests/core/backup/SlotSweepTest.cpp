// The passes over the ten memory slots on one processor against the simulator, over
// TCP on 127.0.0.1, a pseudo-terminal and (where /dev/uhid exists) USB: a backup
// restored onto a fresh processor compares equal, a processor that stops answering
// leaves the slots before it done and the rest not, a verify that finds other values
// stops the restore, and cancel ends the pass cleanly. The protocol's pauses pass at
// once on the test clock; time-outs wait for the test.

#include "core/backup/SlotSweep.h"
#include "procsim/Simulator.h"
#include "support/core/EventLoop.h"
#include "support/core/LoopbackOnlyTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/SimulatorLinks.h"
#include "support/core/SimulatorStore.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvane::test {
namespace {

// Pauses up to this length pass at once on the test clock. Longer waits, such as the reply
// time-out, stay armed until the test fires them.
constexpr int LongestPauseMs = 500;
// Frames of the model query, of a full write and of a full read-back.
constexpr int QueryFrames = 2, WriteFrames = 24, ReadFrames = 22;

// Slot 1 is 'A' and slot 10 is 'J'; slot 3 is 'C', as used when checking the reselected slot.
char slotLetter(int slot)
{
    return char('A' + slot - 1);
}

// Ten slots of values, each value in range and different in every slot (the loop
// values belong to no slot: the simulator's own).
void fillSlots(procsim::Simulator& sim)
{
    // Corners get 17 * slot + 41 * p, so slot 1's first corner is 17 and slot 2's second is 34 +
    // 41 = 75. Warp ranges get 30 + 7 * slot + p and warp positions 3 * slot + p. Each value grows
    // with the slot, so no two slots match.
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        ParameterValues values{};
        for (int p = 0; p < CornerParamCount; ++p)
            values[std::size_t(p)] = 17 * slot + 41 * p;
        for (int p : {param::WRH, param::WRV})
            values[std::size_t(p)] = 30 + 7 * slot + p;
        for (int p : {param::WPH, param::WPV})
            values[std::size_t(p)] = 3 * slot + p;
        storeValues(sim, slotLetter(slot), values);
    }
}

class SlotSweepTest : public ::testing::Test {
protected:
    SlotSweepTest() { clock.setInstant(true, LongestPauseMs); }

    // The open link is closed first, so one processor can move from one simulator to another.
    // Returning only after the model name is known means the model query has been answered.
    void connect(procsim::Simulator& sim)
    {
        processor.close();
        ASSERT_TRUE(processor.connectTo(serveSimulator(sim, link, transports.hidController())));
        ASSERT_TRUE(processEventsUntil([&] { return !processor.deviceInfo().modelName.isEmpty(); }));
    }
    // Runs a pass to its end; timeOutAfterFrames: fires the reply time-out once the
    // simulator has received that many frames (it answers none after them).
    SlotSweep::Result run(SlotSweep::Kind kind, const SlotValues& reference = {},
                          procsim::Simulator* silent = nullptr, std::size_t timeOutAfterFrames = 0)
    {
        // The sweep lives only for this call. If it never reports, the returned Result is
        // default-built.
        SlotSweep sweep(processor, kind, reference);
        std::optional<SlotSweep::Result> result;
        QObject::connect(&sweep, &SlotSweep::finished, [&](const SlotSweep::Result& r) { result = r; });
        EXPECT_EQ(sweep.start(), Processor::Start::Started);
        // Once the simulator has received the given number of frames, the armed reply time-out is
        // fired at once.
        if (silent) {
            EXPECT_TRUE(processEventsUntil([&] { return silent->frames().size() >= timeOutAfterFrames; }));
            EXPECT_TRUE(clock.fireArmedFor(SequenceRunner::ReplyTimeoutMs));
        }
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }, 60000));
        return result.value_or(SlotSweep::Result{});
    }

    // TCP unless the parameterised fixture sets its link in its constructor, before any connect.
    SimLink link = SimLink::Tcp;
    ManualClock clock;
    LoopbackOnlyTransports transports;
    SystemLinkFactory factory{transports, clock};
    Processor processor{factory, clock};
};

class SlotSweepOverSimulator : public SlotSweepTest, public ::testing::WithParamInterface<SimLink> {
protected:
    SlotSweepOverSimulator() { link = GetParam(); }
};

TEST_P(SlotSweepOverSimulator, BackupRestoredOntoAFreshProcessorComparesEqual)
{
    if (link == SimLink::Usb)
        SKIP_WITHOUT_UHID();
    SlotValues backup{};
    {
        procsim::Simulator original;
        fillSlots(original);
        ASSERT_NO_FATAL_FAILURE(connect(original));
        // Slot 3 is selected before the backup, so the check afterwards shows the sweep reselects
        // it.
        processor.selectSlot(3);
        const SlotSweep::Result made = run(SlotSweep::Kind::Backup);
        ASSERT_TRUE(made.completed()) << made.text().toStdString();
        EXPECT_EQ(made.text(), "all 10 slots read");
        for (int slot = 1; slot <= BackupSlotCount; ++slot)
            EXPECT_EQ(made.values[std::size_t(slot - 1)], storedValues(original, slotLetter(slot))) << "slot " << slot;
        // The slot selected before is selected again and shows what the processor holds.
        EXPECT_EQ(processor.memorySlots().slot(), 3);
        EXPECT_EQ(processor.parameters().values(), storedValues(original, 'C'));
        backup = made.values;
        processor.close();
    }

    procsim::Simulator replacement;
    ASSERT_NO_FATAL_FAILURE(connect(replacement));
    const SlotSweep::Result restored = run(SlotSweep::Kind::Restore, backup);
    ASSERT_TRUE(restored.completed()) << restored.text().toStdString();
    EXPECT_EQ(restored.text(), "all 10 slots written and verified");
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        EXPECT_EQ(storedValues(replacement, slotLetter(slot)), backup[std::size_t(slot - 1)]) << "slot " << slot;
    // 2 + 10 * (24 + 22) = 462 frames: the model query, then a full write and a full read-back per
    // slot.
    EXPECT_EQ(replacement.frames().size(), std::size_t(QueryFrames + 10 * (WriteFrames + ReadFrames)))
        << "a restore sends ten writes and ten read-backs, nothing else";

    const SlotSweep::Result equal = run(SlotSweep::Kind::Compare, backup);
    ASSERT_TRUE(equal.completed());
    EXPECT_TRUE(equal.differences.empty()) << equal.text().toStdString();

    // Slot D's output A X becomes 999, reported as slot 4 TLX1, and slot H's VP becomes 77,
    // reported as slot 8 WPV. The differences are listed in slot order with the backup's values.
    replacement.setCorner('D', 'A', 'X', 999);
    replacement.setWarp('H', "VP", 77);
    const SlotSweep::Result differs = run(SlotSweep::Kind::Compare, backup);
    ASSERT_TRUE(differs.completed());
    EXPECT_EQ(differs.text(), QStringLiteral("differs from the backup: slot 4: TLX1 999 (backup %1); slot 8: WPV 77 "
                                             "(backup %2)")
                                  .arg(backup[3][0])
                                  .arg(backup[7][param::WPV]));
}

INSTANTIATE_TEST_SUITE_P(Links, SlotSweepOverSimulator, ::testing::Values(SimLink::Tcp, SimLink::Pty, SimLink::Usb),
                         simLinkTestName);

TEST_F(SlotSweepTest, AProcessorSilentInSlot6LeavesSlots1To5DoneAndASecondRunFinishes)
{
    procsim::Simulator original;
    fillSlots(original);
    SlotValues backup{};
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        backup[std::size_t(slot - 1)] = storedValues(original, slotLetter(slot));

    procsim::Simulator replacement;
    ASSERT_NO_FATAL_FAILURE(connect(replacement));
    // beforeSlot6 is 2 + 5 * 46 = 232 frames, covering the query and five complete slots. The
    // simulator goes silent after 230 + 3 = 233, and the time-out is fired once 236 frames have
    // arrived, during slot 6's write.
    const std::size_t beforeSlot6 = QueryFrames + 5 * (WriteFrames + ReadFrames);
    replacement.setSilentAfter(int(beforeSlot6 - QueryFrames) + 3);
    const SlotSweep::Result partly = run(SlotSweep::Kind::Restore, backup, &replacement, beforeSlot6 + 4);
    EXPECT_EQ(partly.ending, SlotSweep::Ending::NoAnswer);
    EXPECT_EQ(partly.stoppedAt, 6);
    EXPECT_EQ(partly.text(), "slots 1-5 written and verified; slots 6-10 not: no answer within 2 s while writing slot 6");
    EXPECT_FALSE(processor.runner().isBusy());
    // With no sequence left in the runner, an answer that arrives late cannot resume the pass.
    EXPECT_EQ(processor.runner().sequence(), SequenceRunner::Sequence::None) << "no late answer may carry it on";

    // -1 ends the silence. The next run waits until a write may start again.
    replacement.setSilentAfter(-1);
    ASSERT_TRUE(processEventsUntil([&] { return processor.canStart(Processor::Operation::Write); }));
    const SlotSweep::Result again = run(SlotSweep::Kind::Restore, backup);
    EXPECT_TRUE(again.completed()) << again.text().toStdString();
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        EXPECT_EQ(storedValues(replacement, slotLetter(slot)), backup[std::size_t(slot - 1)]) << "slot " << slot;
}

TEST_F(SlotSweepTest, ARestoreStopsAtASlotThatReadsBackOtherValues)
{
    procsim::Simulator sim;
    SlotValues backup{};
    // Every slot gets the same 22 values, so the first is 10 in each.
    for (auto& values : backup)
        values = {10, 20, 1800, 30, 11, 21, 1801, 31, 12, 22, 1802, 32, 13, 23, 1803, 33, 120, 80, 40, 60, 2, 100};
    // Slot 2's top-left X of TV1 reads back as 7, whatever was written.
    sim.setReplyOverride([](const procsim::Frame& request) -> std::optional<procsim::Frame> {
        if (std::string(request.begin(), request.begin() + 7) != "S00XBAR")
            return std::nullopt;
        procsim::Frame reply = request;
        std::copy_n("0007", 4, reply.begin() + 6);
        return reply;
    });
    ASSERT_NO_FATAL_FAILURE(connect(sim));
    const SlotSweep::Result result = run(SlotSweep::Kind::Restore, backup);
    EXPECT_EQ(result.ending, SlotSweep::Ending::VerifyMismatch);
    EXPECT_EQ(result.text(),
              "slots 1 written and verified; slots 2-10 not: slot 2 holds other values than were written: slot 2: "
              "TLX1 7 (written 10)");
}

TEST_F(SlotSweepTest, ASingleOutputProcessorKeepsWhatItReportsAndGetsWhatItsWriteSequenceSends)
{
    procsim::Config single;
    single.model = 105;
    single.resolution = 0;  // 1280 x 720
    procsim::Simulator original(single);
    fillSlots(original);
    ASSERT_NO_FATAL_FAILURE(connect(original));
    const SlotSweep::Result made = run(SlotSweep::Kind::Backup);
    ASSERT_TRUE(made.completed());
    // 2 + 10 * 10 = 102 frames: ten read requests per slot instead of the full read-back's 22.
    EXPECT_EQ(original.frames().size(), std::size_t(QueryFrames + 10 * 10)) << "TV1, warp and loop: 10 read requests";
    const ParameterValues slot5 = storedValues(original, 'E');
    // The first four corner parameters, one warp range, one warp position and the loop time are
    // checked.
    for (int p : {0, 1, 2, 3, param::WRH, param::WPV, param::LT})
        EXPECT_EQ(made.values[4][std::size_t(p)], slot5[std::size_t(p)]) << Params[std::size_t(p)].name;

    procsim::Simulator replacement(single);
    ASSERT_NO_FATAL_FAILURE(connect(replacement));
    const SlotSweep::Result restored = run(SlotSweep::Kind::Restore, made.values);
    ASSERT_TRUE(restored.completed()) << restored.text().toStdString();
    // 2 + 10 * (12 + 10) = 222 frames.
    EXPECT_EQ(replacement.frames().size(), std::size_t(QueryFrames + 10 * (12 + 10)));
    EXPECT_EQ(storedValues(replacement, 'E')[0], slot5[0]);
    // memory[4] is slot E. Its output B X keeps the simulator's default because TV2 is never
    // written.
    EXPECT_EQ(replacement.corner('E', 'B', 'X'), procsim::defaultAlignment().memory[4].corners[1][0])
        << "TV2 is not written to a single-output processor";
    EXPECT_TRUE(run(SlotSweep::Kind::Compare, made.values).differences.empty());
}

TEST_F(SlotSweepTest, CancelEndsThePassAtOnceAndSelectsTheSlotSelectedBefore)
{
    procsim::Simulator sim;
    ASSERT_NO_FATAL_FAILURE(connect(sim));
    processor.selectSlot(9);
    // Built directly rather than through run, so the pass can be cancelled part-way.
    SlotSweep sweep(processor, SlotSweep::Kind::Restore, SlotValues{});
    std::optional<SlotSweep::Result> result;
    QObject::connect(&sweep, &SlotSweep::finished, [&](const SlotSweep::Result& r) { result = r; });
    int lastStarted = 0;
    QObject::connect(&sweep, &SlotSweep::slotStarted, [&](int slot, int) { lastStarted = slot; });
    ASSERT_EQ(sweep.start(), Processor::Start::Started);
    // A second start while the pass runs is refused as Busy.
    EXPECT_EQ(sweep.start(), Processor::Start::Busy);
    // Once slot 3 has started, slots 1 and 2 are complete.
    ASSERT_TRUE(processEventsUntil([&] { return lastStarted == 3; }));
    // Cancel acts at once: the sweep stops, the runner is idle and slot 9 is selected again. Only
    // the finished signal waits for the event loop.
    sweep.cancel();
    EXPECT_FALSE(result) << "told from the event loop";
    EXPECT_FALSE(sweep.isRunning());
    EXPECT_FALSE(processor.runner().isBusy());
    EXPECT_EQ(processor.memorySlots().slot(), 9);
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->ending, SlotSweep::Ending::Cancelled);
    EXPECT_EQ(result->doneText(), "1-2");
    EXPECT_EQ(result->notDoneText(), "3-10");
}

}  // namespace
}  // namespace korvane::test
