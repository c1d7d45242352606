#include "EngineFixture.h"

#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

using Start = MemorySlotOperations::Start;

TEST(MemorySlots, TheSelectedSlotGoesIntoEveryCornerAndWarpFrameOfTheSequences)
{
    for (auto [slot, letter] : {std::pair{3, 'C'}, std::pair{9, 'I'}, std::pair{10, 'J'}}) {
        SCOPED_TRACE(slot);
        Engines e;
        Responder device(e);
        e.open();
        e.memorySlots.selectSlot(slot);
        EXPECT_EQ(e.memorySlots.slot(), slot);
        EXPECT_TRUE(e.link.frames.empty());

        EXPECT_EQ(e.memorySlots.write(), Start::Started);
        device.run();
        EXPECT_EQ(e.memorySlots.read(), Start::Started);
        device.run();

        const Frames& f = e.link.frames;
        ASSERT_EQ(f.size(), 46u);
        EXPECT_EQ(f[1], std::string("S00X") + letter + "A0000");
        EXPECT_EQ(f[17], std::string("S00HR") + letter + "+100");
        EXPECT_EQ(f[22], "S00MLR+000");  // the loop values belong to no slot
        EXPECT_EQ(f[24], std::string("S00X") + letter + "AR000");
        EXPECT_EQ(f[24 + 16], std::string("S00HR") + letter + "R050");  // the last warp value written
    }
}

TEST(MemorySlots, ResetPutsTheDefaultsAndWritesThemWithTheShorterProgressSpan)
{
    Engines e;
    Responder device(e);
    e.open();
    for (int p = 0; p < ParamCount; ++p)
        e.parameters.setValue(p, e.parameters.minimum(p) + 3);

    EXPECT_EQ(e.memorySlots.reset(), Start::Started);
    EXPECT_EQ(e.runner.progress(), (SequenceRunner::Progress{100, 100, 127}));
    device.run();

    for (int p = 0; p < ParamCount; ++p)
        EXPECT_EQ(e.parameters.value(p), Params[p].start) << Params[p].name;
    EXPECT_EQ(e.link.frames.size(), 24u);
    EXPECT_EQ(e.link.frames[3], "S00UAA1920");
    EXPECT_EQ(device.memory["MLT"], 0);
}

TEST(MemorySlots, ResetWithoutALinkOnlyChangesTheValues)
{
    Engines e;
    e.parameters.setValue(param::WRH, 30);
    EXPECT_EQ(e.memorySlots.reset(), Start::NoLink);
    EXPECT_EQ(e.parameters.value(param::WRH), 100);
    EXPECT_TRUE(e.link.frames.empty());
    EXPECT_FALSE(e.runner.isBusy());
}

TEST(MemorySlots, ResetOnASingleOutputProcessorUsesItsWidthAndWritesTV1Only)
{
    Engines e;
    Responder device(e);
    e.open();
    e.runner.startModelQuery();
    e.link.reply("S00OPM+000");  // 1280 x 720
    e.clock.advance(30);
    e.link.reply("S00MDN+105");
    device.skipSent();
    const std::size_t before = e.link.frames.size();

    e.memorySlots.reset();
    device.run();

    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(e.parameters.value(param::corner(n, ParamKind::TopRightX)), 1280) << n;
    const Frames written(e.link.frames.begin() + static_cast<std::ptrdiff_t>(before), e.link.frames.end());
    EXPECT_EQ(written, (Frames{"S00MMB+001", "S00XAA0000", "S00YAA0000", "S00UAA1280", "S00VAA0000", "S00HRA+100",
                               "S00VRA+100", "S00HPA+050", "S00MMB+000", "S00VPA+050", "S00MLR+000", "S00MLT+000"}));
}

// Reset refused because the runner pauses (between two frames of a sequence, or in
// the closing wait of a sequence that a late reply carried to its end) keeps every
// value: the processor would not get them. Once the pause is over it resets and writes.
TEST(MemorySlots, ResetRefusedInARunnerPauseKeepsTheValues)
{
    struct Pause {
        const char* name;
        int waitMs;  // until the runner takes a start again
        std::function<void(Engines&, Responder&)> reach;
    };
    const Pause pauses[] = {
        {"the model query's pacing", 30,
         [](Engines& e, Responder&) {
             e.runner.startModelQuery();
             e.link.reply("S00OPM+001");
         }},
        {"a closing wait after a time-out", 500,
         [](Engines& e, Responder& device) {
             e.runner.readBack();
             e.clock.advance(2000);
             ASSERT_FALSE(e.runner.isBusy());
             device.answerUpTo = 22;  // the late replies carry it to its end
             device.runFor(22 * 30);
         }},
    };
    for (const Pause& pause : pauses) {
        SCOPED_TRACE(pause.name);
        Engines e;
        Responder device(e);
        e.open();
        ASSERT_NO_FATAL_FAILURE(pause.reach(e, device));
        e.parameters.setValue(param::WRH, 30);
        const std::size_t sent = e.link.frames.size();

        EXPECT_EQ(e.memorySlots.reset(), Start::Busy);
        EXPECT_EQ(e.parameters.value(param::WRH), 30);
        EXPECT_EQ(e.link.frames.size(), sent);

        e.clock.advance(pause.waitMs);
        EXPECT_EQ(e.memorySlots.reset(), Start::Started);
        EXPECT_EQ(e.parameters.value(param::WRH), 100);
        EXPECT_EQ(e.link.frames.back(), "S00MMB+001");
    }
}

// A profile command asked for while a live command's waits run is kept and goes out
// when the unit's last wait ends, before the next unit; of two such clicks the
// later one goes out.
TEST(MemorySlots, AProfileCommandDuringALiveCommandGoesOutWhenItsWaitEnds)
{
    Engines e;
    e.open();
    e.live.setRealTime(true);
    const int tlx2 = param::corner(2, ParamKind::TopLeftX);
    e.parameters.setValue(tlx2, 5);
    ASSERT_EQ(e.link.frames, Frames{"S00XAB0005"});

    e.memorySlots.selectProfile(2);
    EXPECT_EQ(e.memorySlots.loadProfile(), Start::Started);
    EXPECT_EQ(e.memorySlots.saveProfile(), Start::Started);
    e.parameters.setValue(tlx2, 6);  // waits for the unit under way
    e.clock.advance(59);
    EXPECT_EQ(e.link.frames, Frames{"S00XAB0005"});
    e.clock.advance(1);
    EXPECT_EQ(e.link.frames, (Frames{"S00XAB0005", "S00PFX+001", "S00XAB0006"}));
    e.clock.advance(60);
    EXPECT_EQ(e.link.frames.size(), 3u) << "the kept command went out once";

    // Closing the link drops a kept command.
    e.parameters.setValue(tlx2, 7);
    EXPECT_EQ(e.memorySlots.loadProfile(), Start::Started);
    e.link.close();
    e.clock.advance(100);
    EXPECT_EQ(e.link.frames.back(), "S00XAB0007");
}

struct ProfileCase {
    int profile;
    bool save;
    const char* frame;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << "profile " << c.profile << (c.save ? " save" : " load"); }

class ProfileCommands : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCommands, SendOneFrameWhoseAnswerIsIgnored)
{
    const ProfileCase& c = GetParam();
    Engines e;
    e.open();
    e.memorySlots.selectProfile(c.profile);
    EXPECT_EQ(e.memorySlots.profile(), c.profile);
    e.runner.startModelQuery();  // a query under way loses its replies, as to any ignored answer
    e.link.frames.clear();

    EXPECT_EQ(c.save ? e.memorySlots.saveProfile() : e.memorySlots.loadProfile(), Start::Started);
    e.link.reply("S00OPM+000");
    e.clock.advance(100);

    EXPECT_EQ(e.link.frames, Frames{c.frame});
    EXPECT_EQ(e.link.discards, 1);
    EXPECT_EQ(e.parameters.outputMaxX(), 1920);
    EXPECT_FALSE(e.runner.isBusy());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileCommands, ::testing::Values(
    ProfileCase{1, false, "S00PFL+000"},
    ProfileCase{3, false, "S00PFL+002"},
    ProfileCase{5, true, "S00PFX+004"},
    ProfileCase{2, true, "S00PFX+001"}));

TEST(MemorySlots, NothingStartsWithoutALinkOrWhileAnotherOperationRuns)
{
    Engines e;
    EXPECT_EQ(e.memorySlots.read(), Start::NoLink);
    EXPECT_EQ(e.memorySlots.write(), Start::NoLink);
    EXPECT_EQ(e.memorySlots.loadProfile(), Start::NoLink);
    EXPECT_EQ(e.memorySlots.saveProfile(), Start::NoLink);
    EXPECT_TRUE(e.link.frames.empty());
    EXPECT_EQ(e.link.discards, 0);

    e.open();
    e.memorySlots.read();
    EXPECT_EQ(e.memorySlots.write(), Start::Busy);
    EXPECT_EQ(e.memorySlots.reset(), Start::Busy);
    EXPECT_EQ(e.memorySlots.saveProfile(), Start::Busy);
    EXPECT_EQ(e.link.frames, Frames{"S00XAAR000"});
    EXPECT_EQ(e.parameters.value(param::WRH), 100);
    e.runner.cancel();

    // Real-time mode puts Read, Write and Reset out of use, not the profile commands;
    // live commands going out hold Read back.
    e.live.setRealTime(true);
    EXPECT_EQ(e.memorySlots.read(), Start::Busy);
    EXPECT_EQ(e.memorySlots.write(), Start::Busy);
    EXPECT_EQ(e.memorySlots.reset(), Start::Busy);
    EXPECT_EQ(e.memorySlots.loadProfile(), Start::Started);
    e.parameters.setValue(param::WRH, 150);
    e.live.setRealTime(false);
    EXPECT_EQ(e.memorySlots.read(), Start::Busy);
    e.clock.advance(10);
    EXPECT_EQ(e.memorySlots.read(), Start::Started);
}

}  // namespace
