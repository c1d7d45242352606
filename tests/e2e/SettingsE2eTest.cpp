// Loading a settings file with a link open to the processor simulator and real-time
// mode on: each value the file changes goes out as its live command, in file order.

#include "core/files/SettingsCodec.h"
#include "core/params/ParameterTable.h"
#include "SimulatorFixture.h"
#include "support/core/TestFiles.h"

#include <QDir>

using namespace korvane;
using namespace korvane::test;

namespace {

class SettingsE2e : public SimulatorFixture, public ::testing::WithParamInterface<SimLink> {
protected:
    QString writeSettingsFile(const SettingsValues& values)
    {
        return writeTestFile(QDir(w->tempDir.path()).filePath(QStringLiteral("align.ZLT")), encodeSettings(values));
    }
};

TEST_P(SettingsE2e, LoadingSendsOneLiveCommandPerChangedValueInFileOrder)
{
    start(GetParam());
    connectAndQuery(GetParam());
    w->ui().realTimeBox->click();
    ASSERT_TRUE(w->ui().realTimeBox->isChecked());

    SettingsValues values{};
    for (int p = 0; p < ParamCount; ++p)
        values[p] = Params[p].start;
    values[param::corner(1, ParamKind::TopLeftX)] = 100;
    values[param::corner(2, ParamKind::TopLeftY)] = 30;
    values[param::corner(3, ParamKind::TopRightX)] = 1920;  // already there: nothing sent
    values[param::corner(4, ParamKind::TopRightX)] = 2500;  // clamped to 1920: nothing sent
    values[param::corner(4, ParamKind::TopRightY)] = 1080;
    values[param::WRH] = 120;
    values[param::LR] = 10;
    values[param::LT] = 300;
    const QString path = writeSettingsFile(values);
    sim.clearRecords();

    w->dialogs.fileAnswers.push_back(path);
    w->ui().loadSettingButton->click();
    // A live command after the load's have gone out marks their end: the link keeps
    // the order, so every frame of the load arrives before it. (A change made while
    // the load's loop time still waits to go out would go out in its place.)
    ASSERT_TRUE(until([&] { return sim.frames().size() >= 6 && !w->processor().live().isBusy(); }));
    w->ui().loopTimeSlider->setValue(301);

    ASSERT_TRUE(until([&] { return sim.frames().size() >= 7; }));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00XAA0100", "S00YAB0030", "S00VAD1080", "S00HRA+120",
                                                          "S00MLR+00:", "S00MLT+300", "S00MLT+301"}));
    EXPECT_EQ(sim.corner('A', 'A', 'X'), 100);
    EXPECT_EQ(sim.corner('A', 'B', 'Y'), 30);
    EXPECT_EQ(sim.corner('A', 'D', 'V'), 1080);
    EXPECT_EQ(sim.warp('A', "HR"), 120);
    EXPECT_EQ(sim.loopRange(), 10);
    EXPECT_EQ(sim.loopTime(), 301);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, SettingsE2e, ::testing::Values(SimLink::Tcp, SimLink::Pty), simLinkTestName);

}  // namespace
