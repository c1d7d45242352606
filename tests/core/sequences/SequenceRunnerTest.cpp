#include "EngineFixture.h"

#include <tuple>

using namespace korvane;
using namespace korvane::test;

namespace {

using Sequence = SequenceRunner::Sequence;
using Start = SequenceRunner::Start;

const Frames FullReadBack = {
    "S00XAAR000", "S00YAAR000", "S00UAAR000", "S00VAAR000",  // TV1
    "S00XABR000", "S00YABR000", "S00UABR000", "S00VABR000",  // TV2
    "S00XACR000", "S00YACR000", "S00UACR000", "S00VACR000",  // TV3
    "S00XADR000", "S00YADR000", "S00UADR000", "S00VADR000",  // TV4
    "S00HRAR000", "S00VRAR000", "S00HPAR000", "S00VPAR000",  // warp: digits as the template last held them
    "S00MLRR000", "S00MLTR000",
};
const Frames SingleOutputReadBack = {
    "S00XAAR000", "S00YAAR000", "S00UAAR000", "S00VAAR000",
    "S00HRAR000", "S00VRAR000", "S00HPAR000", "S00VPAR000", "S00MLRR000", "S00MLTR000",
};
// The write of the values distinctValues() gives.
const Frames FullWrite = {
    "S00MMB+001",
    "S00XAA0011", "S00YAA0012", "S00UAA1013", "S00VAA0014",
    "S00XAB0021", "S00YAB0022", "S00UAB1023", "S00VAB0024",
    "S00XAC0031", "S00YAC0032", "S00UAC1033", "S00VAC0034",
    "S00XAD0041", "S00YAD0042", "S00UAD1043", "S00VAD0044",
    "S00HRA+150", "S00VRA+060", "S00HPA+007", "S00MMB+000", "S00VPA+093",
    "S00MLR+00:", "S00MLT+599",
};
const Frames SingleOutputWrite = {
    "S00MMB+001", "S00XAA0011", "S00YAA0012", "S00UAA1013", "S00VAA0014",
    "S00HRA+150", "S00VRA+060", "S00HPA+007", "S00MMB+000", "S00VPA+093", "S00MLR+00:", "S00MLT+599",
};

// The processor's memory holding `values` in slot 1.
void store(Responder& device, const ParameterValues& values)
{
    for (int p = 0; p < ParamCount; ++p) {
        const ParamInfo& info = Params[p];
        const FramePlan plan = writeFrameFor(p);
        std::string key;
        if (isCorner(info.kind))
            key = {plan.first, 'A', plan.second};
        else if (p == param::LR || p == param::LT)
            key = p == param::LR ? "MLR" : "MLT";
        else
            key = {plan.first, plan.second, 'A'};
        device.memory[key] = values[p];
    }
}

// Frame k of a sequence goes out at: the start for k = 0; the first reply's arrival
// for k = 1 (the opening frame is not paced); then one pause of 30 ms or the reply's
// latency, whichever is longer, after the previous frame.
Times sequenceTimes(std::size_t frames, int latency)
{
    Times times{0};
    for (std::size_t k = 1; k < frames; ++k)
        times.push_back(k == 1 ? latency : times.back() + std::max(latency, 30));
    return times;
}

class Timing : public ::testing::TestWithParam<int> {};

TEST_P(Timing, ReadBackPacesItsFramesAndEndsHalfASecondAfterTheLastReply)
{
    const int latency = GetParam();
    Engines e;
    Responder device(e);
    EventLog log(e);
    e.open();
    device.latencyMs = latency;
    const ParameterValues values = distinctValues();
    store(device, values);

    EXPECT_EQ(e.runner.readBack(), Start::Started);
    EXPECT_TRUE(e.runner.isBusy());
    device.run();

    EXPECT_EQ(e.link.frames, FullReadBack);
    EXPECT_EQ(e.frameTimesFrom(1000), sequenceTimes(22, latency));
    const auto lastReplyTaken = e.frameTimesFrom(1000).back() + std::max(latency, 30);
    const std::string end = " @" + std::to_string(lastReplyTaken + 500);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "idle" + end, "finished read-back" + end}));
    EXPECT_EQ(e.parameters.values(), values);
    EXPECT_EQ(e.link.discards, 1);  // the serial input is cleared at the start
    EXPECT_EQ(e.clock.activeTimers(), 0);
}

TEST_P(Timing, WritePacesItsFramesAndCarriesEveryValue)
{
    const int latency = GetParam();
    Engines e;
    Responder device(e);
    EventLog log(e);
    e.open();
    device.latencyMs = latency;
    e.parameters.setValues(distinctValues());

    EXPECT_EQ(e.runner.write(), Start::Started);
    device.run();

    EXPECT_EQ(e.link.frames, FullWrite);
    EXPECT_EQ(e.frameTimesFrom(1000), sequenceTimes(24, latency));
    const auto lastReplyTaken = e.frameTimesFrom(1000).back() + std::max(latency, 30);
    const std::string end = " @" + std::to_string(lastReplyTaken + 500);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "idle" + end, "finished write" + end}));
    EXPECT_EQ(device.memory["UAC"], 1033);
    EXPECT_EQ(device.memory["MLR"], 10);
}

// Instant replies, replies that come later than the pause, and replies that come
// just before the 2000 ms time-out each time (every reply gives a fresh 2000 ms).
INSTANTIATE_TEST_SUITE_P(Latencies, Timing, ::testing::Values(0, 20, 45, 1990));

struct SingleCase {
    bool write;
    const Frames* frames;
};
void PrintTo(const SingleCase& c, std::ostream* os) { *os << (c.write ? "write" : "read-back"); }

class SingleOutput : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleOutput, SequencesLeaveTheOtherOutputsOut)
{
    Engines e;
    Responder device(e);
    e.open();
    e.parameters.setValues(distinctValues());
    e.parameters.setSingleOutputMode(true);
    for (int n = 2; n <= 4; ++n)
        device.memory[std::string("XA") + outputLetter(n)] = 777;

    GetParam().write ? e.runner.write() : e.runner.readBack();
    device.run();

    EXPECT_EQ(e.link.frames, *GetParam().frames);
    EXPECT_EQ(e.runner.sequence(), Sequence::None);
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(e.parameters.value(param::corner(n, ParamKind::TopLeftX)), n * 10 + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleOutput,
                         ::testing::Values(SingleCase{false, &SingleOutputReadBack}, SingleCase{true, &SingleOutputWrite}));

// A reply at a read-back step stores its number into the value that step asked for.
struct StoreCase {
    int step;
    const char* reply;
    int param;
    int expected;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.reply << " at step " << c.step; }

class StoreReply : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreReply, TheReplyIsDecodedAtItsStepAndClampedByTheValue)
{
    const StoreCase& c = GetParam();
    Engines e;
    e.open();
    e.parameters.setValue(c.param, e.parameters.minimum(c.param) + 1);
    e.runner.readBack();
    for (int step = 0; step < c.step; ++step) {
        e.link.reply("S00XAA0001");  // at read-back step s the reply goes to parameter s
        e.clock.advance(30);
    }
    e.link.reply(c.reply);
    EXPECT_EQ(e.parameters.value(c.param), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreReply, ::testing::Values(
    StoreCase{0, "S00XAA1920", param::corner(1, ParamKind::TopLeftX), 1920},
    StoreCase{2, "S00UAA1999", param::corner(1, ParamKind::TopRightX), 1920},  // clamped to the maximum
    StoreCase{3, "S00VAA+100", param::corner(1, ParamKind::TopRightY), 0},     // '+' counts -5000 at a corner step
    StoreCase{13, "S00YAD0720", param::corner(4, ParamKind::TopLeftY), 720},
    StoreCase{16, "S00HRA+100", param::WRH, 100},                              // byte 6 is ignored from step 16 on
    StoreCase{18, "S00HPA+042", param::WPH, 42},
    StoreCase{20, "S00MLR+00:", param::LR, 10},
    StoreCase{20, "S00MLR+010", param::LR, 10},
    StoreCase{21, "S00MLT+600", param::LT, 600}));

TEST(SequenceRunner, AValueChangedDuringAWriteGoesOutAsItIsWhenItsFrameIsBuilt)
{
    Engines e;
    Responder device(e);
    e.open();
    e.runner.write();
    device.runFor(0);  // the first reply: TV1's top-left X goes out
    ASSERT_EQ(e.link.frames.size(), 2u);
    e.parameters.setValue(param::corner(1, ParamKind::TopRightX), 1500);
    device.run();
    EXPECT_EQ(e.link.frames[3], "S00UAA1500");
}

TEST(SequenceRunner, RepliesDuringAPauseWaitAndAreTakenInOrderOneAfterEachPause)
{
    Engines e;
    e.open();
    e.runner.readBack();
    e.link.reply("S00XAA0101");  // taken at once: the opening frame is not paced
    e.clock.advance(10);
    e.link.reply("S00YAA0102");
    e.link.reply("S00UAA1103");
    EXPECT_EQ(e.link.frames.size(), 2u);
    e.clock.advance(100);

    EXPECT_EQ(e.link.frames, (Frames{"S00XAAR000", "S00YAAR000", "S00UAAR000", "S00VAAR000"}));
    EXPECT_EQ(e.frameTimesFrom(1000), (Times{0, 0, 30, 60}));
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopLeftY)), 102);
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopRightX)), 1103);
}

TEST(SequenceRunner, AReplyDuringTheClosingWaitIsNotTakenByTheNextSequence)
{
    Engines e;
    Responder device(e);
    e.open();
    // A caller that starts the next sequence as soon as one ends, as a script does.
    QObject::connect(&e.runner, &SequenceRunner::finished, [&](Sequence s) {
        if (s == Sequence::Write)
            e.runner.readBack();
    });
    e.runner.write();
    device.runFor(700);  // the last reply was taken at 690 ms
    e.link.reply("S00XAA0999");
    device.run();

    EXPECT_EQ(e.link.frames.size(), 24u + 22u);
    EXPECT_EQ(e.frameTimesFrom(1000)[24], 1190u);
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopLeftY)), 0);
    EXPECT_EQ(e.parameters.values(), ParameterSet().values());
}

TEST(SequenceRunner, AfterATimeOutALateReplyCarriesTheSequenceToItsEnd)
{
    Engines e;
    Responder device(e);
    EventLog log(e);
    e.open();
    const ParameterValues values = distinctValues();
    store(device, values);
    device.answerUpTo = 6;  // the seventh request (TV2's top-right X) gets no answer for now

    e.runner.readBack();
    device.run();
    // The sixth reply was taken at 150 ms and sent the seventh request.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "timed out @2150", "idle @2150"}));
    EXPECT_EQ(e.link.frames.size(), 7u);
    EXPECT_EQ(e.runner.sequence(), Sequence::ReadBack);
    EXPECT_EQ(e.clock.activeTimers(), 0);

    device.answerUpTo = SIZE_MAX;
    device.run();
    EXPECT_EQ(e.link.frames, FullReadBack);
    EXPECT_EQ(e.parameters.values(), values);
    // No new time-out runs; the end comes as always, 500 ms after the last reply.
    EXPECT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries.back(), "finished read-back @3100");
    EXPECT_FALSE(e.runner.isBusy());
}

TEST(SequenceRunner, RepliesWhileNothingWaitsForOneChangeNothing)
{
    Engines e;
    e.open();
    const ParameterValues before = e.parameters.values();
    e.link.reply("S00XAA1234");
    e.runner.startModelQuery();
    e.runner.ignoreReplies();  // what a profile command does
    e.link.reply("S00OPM+000");
    EXPECT_EQ(e.link.frames, Frames{"S00OPMR000"});
    EXPECT_EQ(e.parameters.values(), before);
    EXPECT_EQ(e.parameters.outputMaxX(), 1920);
    EXPECT_EQ(e.clock.activeTimers(), 0);
}

// Bytes from a device that is no processor (a wrong serial port) are no answer: the
// sequence waits for a reply as it would in silence, and its time-out comes on time.
TEST(SequenceRunner, BytesThatAreNoReplyNeitherAdvanceASequenceNorPutOffItsTimeOut)
{
    for (const char* noReply : {"#?!GARBAGE?", "S00XAAR000", "\xFF\xFF\xFF\xFF\x0C\x10\0\0S00"}) {
        SCOPED_TRACE(noReply);
        Engines e;
        EventLog log(e);
        e.open();
        e.runner.startModelQuery();
        e.link.reply(std::string_view(noReply, 10));
        EXPECT_EQ(e.parameters.outputMaxX(), 1920);
        EXPECT_EQ(e.runner.sequence(), Sequence::ModelQuery);
        e.link.reply("S00OPM+000");  // the real answer still counts
        EXPECT_EQ(e.parameters.outputMaxX(), 1280);
        e.clock.advance(30);
        e.link.reply("S00MDN+105");
        ASSERT_EQ(e.runner.sequence(), Sequence::None);

        const ParameterValues before = e.parameters.values();
        e.runner.readBack();
        for (int ms = 500; ms < 2000; ms += 500) {
            e.clock.advance(500);
            e.link.reply(std::string_view(noReply, 10));
        }
        EXPECT_EQ(e.link.frames.size(), 3u);  // the model query's two and the first request
        EXPECT_EQ(e.parameters.values(), before);
        e.clock.advance(500);
        EXPECT_EQ(log.entries, (std::vector<std::string>{"finished model query @30", "busy @30", "timed out @2030",
                                                         "idle @2030"}));
    }
}

TEST(SequenceRunner, ClosingTheLinkEndsTheSequenceAndNoWaitingReplyIsApplied)
{
    Engines e;
    EventLog log(e);
    e.open();
    e.runner.readBack();
    e.link.reply("S00XAA0101");
    e.clock.advance(10);
    e.link.reply("S00YAA0555");  // waits for the pause to end
    e.clock.advance(10);
    e.link.close();
    e.clock.advance(5000);
    e.link.reply("S00UAA0555");  // nothing arrives after a close; if it did, it is not taken

    EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "idle @20"}));
    EXPECT_EQ(e.link.frames.size(), 2u);
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopLeftY)), 0);
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopRightX)), 1920);
    EXPECT_EQ(e.clock.activeTimers(), 0);
}

TEST(SequenceRunner, CancelDuringTheClosingWaitReportsNoEnd)
{
    Engines e;
    Responder device(e);
    EventLog log(e);
    e.open();
    e.runner.write();
    device.runFor(700);  // the last reply is taken at 690 ms; the end would come at 1190 ms
    ASSERT_EQ(e.link.frames.size(), 24u);
    e.runner.cancel();
    device.run();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "idle @700"}));
}

TEST(SequenceRunner, ASendErrorEndsTheSequenceWithItsMessageAndNothingElse)
{
    const QString message = QStringLiteral("WriteFile function failed (Error: 5)");
    for (int failAt : {0, 3}) {
        SCOPED_TRACE(failAt);
        Engines e;
        Responder device(e);
        EventLog log(e);
        e.open();
        if (failAt == 0)
            e.link.failNextSend = message;
        e.runner.readBack();
        if (failAt > 0) {
            device.runFor(30 * (failAt - 2));  // frames 0..failAt-1 went out
            e.link.failNextSend = message;
        }
        device.run();

        const std::string at = " @" + std::to_string(failAt == 0 ? 0 : 30 * (failAt - 1));
        EXPECT_EQ(log.entries, (std::vector<std::string>{"busy @0", "idle" + at,
                                                         "failed WriteFile function failed (Error: 5)" + at}));
        EXPECT_EQ(e.link.frames.size(), static_cast<std::size_t>(failAt));
        EXPECT_EQ(e.runner.sequence(), Sequence::None);
        EXPECT_EQ(e.clock.activeTimers(), 0);
    }
}

// A frame the link took and dropped later (DeviceLink::sendFailed) ends the sequence
// waiting for its answer as a failed send does, and is told; after the sequence's
// time-out it ends it without a second word; with nothing under way it is told.
TEST(SequenceRunner, AFrameTheLinkDroppedLaterEndsTheSequenceAsAFailedSend)
{
    const QString message = QStringLiteral("WriteFile function failed (Error: 110)");
    const std::string failed = "failed WriteFile function failed (Error: 110)";
    struct Case {
        const char* name;
        bool readBack;
        int dropAtMs;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"waiting for its answer", true, 1999, {"busy @0", "idle @1999", failed + " @1999"}},
        {"after its time-out", true, 2500, {"busy @0", "timed out @2000", "idle @2000"}},
        {"nothing under way", false, 100, {failed + " @100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engines e;
        EventLog log(e);
        e.open();
        if (c.readBack)
            e.runner.readBack();
        e.clock.advance(c.dropAtMs);
        e.runner.frameDropped(message);
        EXPECT_EQ(log.entries, c.log);
        EXPECT_EQ(e.runner.sequence(), Sequence::None) << "no late answer is awaited";
        EXPECT_EQ(e.clock.activeTimers(), 0);
        EXPECT_EQ(e.runner.checkStart(), SequenceRunner::Start::Started);
    }
}

TEST(SequenceRunner, StartsAreRefusedWithoutALinkAndWhileASequenceIsBusy)
{
    Engines e;
    EXPECT_EQ(e.runner.readBack(), Start::NoLink);
    EXPECT_EQ(e.runner.write(), Start::NoLink);
    EXPECT_EQ(e.runner.startModelQuery(), Start::NoLink);
    EXPECT_TRUE(e.link.frames.empty());
    EXPECT_EQ(e.link.discards, 0);
    EXPECT_FALSE(e.runner.isBusy());

    e.open();
    e.runner.write();
    EXPECT_EQ(e.runner.readBack(), Start::Busy);
    EXPECT_EQ(e.runner.write(), Start::Busy);
    EXPECT_EQ(e.link.frames, Frames{"S00MMB+001"});
    EXPECT_EQ(e.runner.sequence(), Sequence::Write);
}

TEST(SequenceRunner, ProgressFollowsTheStepsInsideEachSequencesRange)
{
    Engines e;
    Responder device(e);
    e.open();
    std::vector<std::tuple<int, int, int>> progress;
    QObject::connect(&e.runner, &SequenceRunner::progressChanged, [&](const SequenceRunner::Progress& p) {
        progress.emplace_back(p.value, p.minimum, p.maximum);
    });

    e.runner.readBack();
    device.run();
    std::vector<std::tuple<int, int, int>> expected;
    for (int v = 0; v <= 19; ++v)  // steps 20 and 21 keep the bar full
        expected.emplace_back(v, 0, 19);
    EXPECT_EQ(progress, expected);

    progress.clear();
    e.runner.write(27);
    device.run();
    expected = {{100, 100, 127}};
    for (int step : {101, 102, 103, 105, 107, 108, 109, 111, 113, 114, 115, 117, 119, 120, 121, 123, 124, 125, 126, 127})
        expected.emplace_back(step, 100, 127);
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(e.runner.progress(), (SequenceRunner::Progress{127, 100, 127}));
}

// ---- the model query

struct ModelCase {
    const char* resolutionReply;
    const char* modelReply;
    int width;
    int height;
    const char* name;
    bool single;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.resolutionReply << " then " << c.modelReply; }

class ModelQuery : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelQuery, ResolutionAndModelSetTheMaximaTheOutputsAndTheTexts)
{
    const ModelCase& c = GetParam();
    Engines e;
    EventLog log(e);
    e.open();
    e.parameters.setShiftMode(1, true);
    std::vector<DeviceInfo> infos;
    QObject::connect(&e.runner, &SequenceRunner::deviceInfoChanged, [&](const DeviceInfo& i) { infos.push_back(i); });

    EXPECT_EQ(e.runner.startModelQuery(), Start::Started);
    EXPECT_FALSE(e.runner.isBusy());  // no waiting panel
    EXPECT_EQ(e.clock.activeTimers(), 1);  // the time-out for its answer
    e.link.reply(c.resolutionReply);
    e.link.reply(c.modelReply);  // waits for the pause after the model request
    e.clock.advance(100);

    EXPECT_EQ(e.link.frames, (Frames{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(log.entries, std::vector<std::string>{"finished model query @30"});
    for (int p = 0; p < CornerParamCount; ++p)
        EXPECT_EQ(e.parameters.maximum(p), isHorizontalCorner(Params[p].kind) ? c.width : c.height);
    EXPECT_EQ(e.parameters.outputMaxX(), c.width);
    EXPECT_EQ(e.parameters.outputMaxY(), c.height);
    EXPECT_EQ(e.parameters.singleOutputMode(), c.single);
    EXPECT_FALSE(e.parameters.shiftMode(1));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].modelName, QLatin1String(c.name));
    EXPECT_EQ(infos[0].resolutionText, QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
    EXPECT_EQ(e.runner.deviceInfo().modelName, QLatin1String(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelQuery, ::testing::Values(
    ModelCase{"S00OPM+000", "S00MDN+105", 1280, 720, "Vela2", true},
    ModelCase{"S00OPM+008", "S00MDN+403", 1920, 1080, "Vela8", false},  // any other model: 1920 x 1080
    ModelCase{"S00OPM+009", "S00MDN+105", 1920, 1200, "Vela2", true},
    ModelCase{"S00OPM+012", "S00MDN+105", 1920, 1080, "Vela2", true},   // index above 9: entry 1
    ModelCase{"S00OPM+000", "S00MDN+400", 1920, 1080, "Vela2", false},
    ModelCase{"S00OPM+000", "S00MDN+401", 1920, 1080, "Vela8", false}));

// Each answer of the model query is given 2000 ms; a missing one is reported once,
// without the waiting panel, and a late one still completes the query.
TEST(ModelQuery, AnAnswerMissingForTwoSecondsIsReportedAndALateOneStillCounts)
{
    Engines e;
    EventLog log(e);
    e.open();
    e.runner.startModelQuery();
    e.clock.advance(1999);
    e.link.reply("S00OPM+000");  // in time; the model request goes out after the pause
    e.clock.advance(1999);
    EXPECT_EQ(e.link.frames.size(), 2u);
    EXPECT_TRUE(log.entries.empty());
    e.clock.advance(1);
    EXPECT_EQ(log.entries, std::vector<std::string>{"model query timed out @3999"});
    EXPECT_EQ(e.clock.activeTimers(), 0);
    EXPECT_EQ(e.runner.sequence(), Sequence::ModelQuery);
    EXPECT_TRUE(e.runner.deviceInfo().modelName.isEmpty());

    e.clock.advance(3000);
    e.link.reply("S00MDN+105");
    EXPECT_EQ(log.entries.back(), "finished model query @6999");
    EXPECT_EQ(e.runner.deviceInfo().modelName, "Vela2");
    EXPECT_EQ(e.runner.deviceInfo().resolutionText, "1280 x 720");
    EXPECT_EQ(e.clock.activeTimers(), 0);
    e.clock.advance(5000);
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST(ModelQuery, ASmallerResolutionPullsCornersDownAndTheyStayThere)
{
    Engines e;
    e.open();
    e.parameters.setValue(param::corner(2, ParamKind::TopLeftY), 700);
    e.parameters.setValue(param::corner(3, ParamKind::TopLeftX), 500);

    e.runner.startModelQuery();
    e.link.reply("S00OPM+002");  // 800 x 600
    EXPECT_EQ(e.parameters.value(param::corner(1, ParamKind::TopRightX)), 800);
    EXPECT_EQ(e.parameters.value(param::corner(2, ParamKind::TopLeftY)), 600);
    EXPECT_EQ(e.parameters.value(param::corner(3, ParamKind::TopLeftX)), 500);
    e.clock.advance(30);
    e.link.reply("S00MDN+200");

    EXPECT_EQ(e.parameters.outputMaxX(), 1920);
    EXPECT_EQ(e.parameters.value(param::corner(4, ParamKind::TopRightX)), 800);
    EXPECT_EQ(e.parameters.value(param::corner(2, ParamKind::TopLeftY)), 600);
    EXPECT_EQ(e.runner.deviceInfo().resolutionText, "1920 x 1080");
}

TEST(ModelQuery, ClosingTheSerialLinkRestoresFourOutputsWhileTheOtherLinksKeepTheModel)
{
    for (LinkKind kind : {LinkKind::Serial, LinkKind::Usb, LinkKind::Tcp}) {
        SCOPED_TRACE(describeLink({kind, "x", 7}).toStdString());
        Engines e(kind);
        e.open();
        e.runner.startModelQuery();
        e.link.reply("S00OPM+000");
        e.clock.advance(30);
        e.link.reply("S00MDN+105");
        e.parameters.setShiftMode(1, true);
        std::vector<DeviceInfo> infos;
        QObject::connect(&e.runner, &SequenceRunner::deviceInfoChanged, [&](const DeviceInfo& i) { infos.push_back(i); });

        e.link.close();

        const bool serial = kind == LinkKind::Serial;
        EXPECT_EQ(e.parameters.singleOutputMode(), !serial);
        EXPECT_EQ(e.parameters.outputMaxX(), serial ? 1920 : 1280);
        EXPECT_EQ(e.parameters.outputMaxY(), serial ? 1080 : 720);
        EXPECT_EQ(e.parameters.shiftMode(1), !serial);
        ASSERT_EQ(infos.size(), 1u);  // the fields are cleared on every close
        EXPECT_TRUE(infos[0].modelName.isEmpty());
        EXPECT_TRUE(infos[0].resolutionText.isEmpty());
    }
}

}  // namespace
