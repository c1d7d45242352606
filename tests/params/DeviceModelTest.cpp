/*
 * Tests the model query that follows opening the link, driven through ParamsWindow, which feeds
 * replies with reply() and records the frames sent and the waits made. The resolution reply sets
 * the maxima of the corner sliders and clamps their positions. The model reply sets the model text
 * and single-output mode, and that mode disables the controls of outputs 2 to 4. Other tests check
 * that model 0 restores four outputs, that a live top-left X command ends the query, and that no
 * action brings outputs 2 to 4 back or sends corner frames for them.
 */
#include "ParamsFixture.h"

#include "app/AppState.h"
#include "params/ReplyEngine.h"
#include "core/files/SettingsCodec.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

// The controls of TV2..TV4 that a single-output processor disables.
std::vector<QWidget*> otherOutputControls(ParamsWindow& w)
{
    // For outputs 2 to 4, each of the four corner kinds adds its slider and display, and each
    // output adds its shift-mode box: 3 × (8 + 1) = 27 controls.
    std::vector<QWidget*> controls;
    for (int n = 2; n <= 4; ++n) {
        for (ParamKind kind : {ParamKind::TopLeftX, ParamKind::TopLeftY, ParamKind::TopRightX, ParamKind::TopRightY}) {
            const ParamInfo& info = Params[param::corner(n, kind)];
            controls.push_back(w.find<QWidget>(std::string(info.slider).c_str()));
            controls.push_back(w.find<QWidget>(std::string(info.display).c_str()));
        }
        controls.push_back(w.find<QWidget>(("TV" + std::to_string(n) + "ShiftMode").c_str()));
    }
    return controls;
}

// The maxima of the sixteen corner sliders, horizontal and vertical.
void expectCornerMaxima(ParamsWindow& w, int width, int height)
{
    // Horizontal corners are checked against width and the rest against height.
    for (int p = 0; p < CornerParamCount; ++p)
        EXPECT_EQ(w.slider(p).maximum(), isHorizontalCorner(Params[p].kind) ? width : height) << Params[p].slider;
    EXPECT_EQ(w.state().OutputMaxX, width);
    EXPECT_EQ(w.state().OutputMaxY, height);
}

struct ModelCase {
    const char* resolutionReply;
    const char* modelReply;
    int width;
    int height;
    const char* name;
    bool single;
};
// Lets gtest print a case as its two replies, which shows which one failed.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.resolutionReply << " then " << c.modelReply; }

class ModelQuery : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelQuery, ResolutionAndModelSetMaximaOutputsAndTexts)
{
    const ModelCase& c = GetParam();
    ParamsWindow w;
    w.openLink();

    // StartModelQuery sends the resolution query at step 300 with no panel and no timer. The
    // resolution reply sends the model query, records one 30 wait and moves to step 301. The model
    // reply ends at idle without sending anything more.
    w.ctx().engine->StartModelQuery();
    EXPECT_EQ(w.sent(), std::vector<std::string>{"S00OPMR000"});
    EXPECT_EQ(w.state().ReplyStep, 300);
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());  // no waiting panel, no timeout
    EXPECT_FALSE(w.ctx().Timer1.isActive());

    w.reply(c.resolutionReply);
    EXPECT_EQ(w.sent().back(), "S00MDNR001");
    EXPECT_EQ(w.clock.waits, std::vector<int>{30});
    EXPECT_EQ(w.state().ReplyStep, 301);

    w.reply(c.modelReply);
    EXPECT_EQ(w.sent().size(), 2u);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
    expectCornerMaxima(w, c.width, c.height);
    EXPECT_EQ(w.ui().StModel->text(), QLatin1String(c.name));
    EXPECT_EQ(w.ui().StRes->text(), QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
    EXPECT_EQ(w.state().SingleOutputMode, c.single);
    for (QWidget* control : otherOutputControls(w))
        EXPECT_EQ(control->isEnabled(), !c.single) << control->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelQuery, ::testing::Values(
    ModelCase{"S00OPMR000", "S00MDNR105", 1280, 720, "Vela2", true},
    ModelCase{"S00OPMR008", "S00MDNR403", 1920, 1080, "Vela8", false},   // any other model: 1920 x 1080
    ModelCase{"S00OPMR009", "S00MDNR105", 1920, 1200, "Vela2", true},
    ModelCase{"S00OPMR012", "S00MDNR105", 1920, 1080, "Vela2", true},    // index above 9: entry 1
    ModelCase{"S00OPMR/00", "S00MDNR105", 1920, 1080, "Vela2", true},    // negative index: entry 1
    ModelCase{"S00OPMR000", "S00MDNR400", 1920, 1080, "Vela2", false},
    ModelCase{"S00OPMR000", "S00MDNR401", 1920, 1080, "Vela8", false}));

// TLY2 at 700 and TRX1 are pulled down to the 800 × 600 maxima, and the edit follows; TLX3 at 500
// already fits and stays. The model reply later raises the maxima to 1920 × 1080 but leaves the
// clamped positions where they are.
TEST(DeviceModel, ASmallerResolutionPullsCornersDownAndTheyStayThere)
{
    ParamsWindow w;
    w.openLink();
    w.slider("TLY2Bar").setPosition(700);
    w.slider("TLX3Bar").setPosition(500);

    w.ctx().engine->StartModelQuery();
    w.reply("S00OPMR002");  // 800 x 600
    EXPECT_EQ(w.slider("TRX1Bar").position(), 800);
    EXPECT_EQ(w.edit("TRX1Edit").text(), "800");
    EXPECT_EQ(w.slider("TLY2Bar").position(), 600);
    EXPECT_EQ(w.slider("TLX3Bar").position(), 500);
    w.reply("S00MDNR200");

    expectCornerMaxima(w, 1920, 1080);
    EXPECT_EQ(w.slider("TRX4Bar").position(), 800);
    EXPECT_EQ(w.slider("TLY2Bar").position(), 600);
    EXPECT_EQ(w.ui().StRes->text(), "1920 x 1080");
}

TEST(DeviceModel, ModelZeroRestoresTheFourOutputState)
{
    ParamsWindow w;
    w.openLink();
    w.ctx().engine->StartModelQuery();
    w.reply("S00OPMR000");
    w.reply("S00MDNR105");
    // Checking TV1's shift mode disables TRX1, so the test can show that model 0 clears every
    // shift box and enables TRX1 and TRY1 again.
    w.ui().TV1ShiftMode->setChecked(true);
    ASSERT_FALSE(w.slider("TRX1Bar").isEnabled());

    w.ctx().engine->ApplyDeviceModel(0);  // the serial link closing

    expectCornerMaxima(w, 1920, 1080);
    EXPECT_FALSE(w.state().SingleOutputMode);
    for (QWidget* control : otherOutputControls(w))
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    for (QCheckBox* box : {w.ui().TV1ShiftMode, w.ui().TV2ShiftMode, w.ui().TV3ShiftMode, w.ui().TV4ShiftMode})
        EXPECT_FALSE(box->isChecked());
    for (const char* name : {"TRX1Bar", "TRY1Bar"})
        EXPECT_TRUE(w.slider(name).isEnabled()) << name;
    for (const char* name : {"TRX1Edit", "TRY1Edit"})
        EXPECT_TRUE(w.edit(name).isEnabled()) << name;
}

TEST(DeviceModel, ALiveTopLeftXCommandEndsTheQueryButOtherCornersDoNot)
{
    ParamsWindow w;
    w.openLink();
    w.ui().RealTimeMode->setChecked(true);
    w.ctx().engine->StartModelQuery();

    // With Real Time on, moving TLX2 leaves the query at 300, while TLX1 sets ReplyStepIgnore. The
    // late resolution reply is then ignored and the maxima stay at 1920 × 1080.
    w.slider("TLX2Bar").setPosition(5);
    EXPECT_EQ(w.state().ReplyStep, 300);
    w.slider("TLX1Bar").setPosition(5);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIgnore);
    w.reply("S00OPMR000");
    expectCornerMaxima(w, 1920, 1080);
}

// While a single-output processor is connected, TV2..TV4 stay out of use whatever
// moves their sliders (a slider whose position changes is enabled inside the
// assignment), and with Real Time on nothing is sent for outputs B to D.
struct SingleOutputCase {
    const char* name;
    bool realTime;
    std::function<void(ParamsWindow&)> action;
    const char* movedSlider;  // a slider of TV2..TV4 the action moves
    int movedTo;
};

TEST(SingleOutputMode, OtherOutputsStayOutOfUseAndSendNothing)
{
    const SingleOutputCase cases[] = {
        {"reset", false, [](ParamsWindow& w) { w.ui().ResetBtn->click(); }, "TLX3Bar", 0},
        {"load setting", true,
         [](ParamsWindow& w) {
             // Every parameter is its start plus 10. The encoded file is queued as the next
             // file-dialog answer before the load button is clicked.
             SettingsValues values{};
             for (int p = 0; p < ParamCount; ++p)
                 values[p] = Params[p].start + 10;
             const auto bytes = encodeSettings(values);
             w.dialogs.fileAnswers.push_back(writeTestFile(QDir(w.tempDir.path()).filePath("values.ZLT"), bytes));
             w.ui().TntButton2->click();
         },
         "TLY2Bar", 10},
        {"resolution clamp", true,
         [](ParamsWindow& w) {
             w.ctx().engine->StartModelQuery();
             w.reply("S00OPMR002");  // 800 x 600
         },
         "TRX4Bar", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamsWindow w;
        w.openLink();
        // TLX3 at 100 gives reset something to move; the moved slider's position below shows that
        // the action reached outputs 2 to 4.
        w.slider("TLX3Bar").setPosition(100);
        w.ui().TV2ShiftMode->setChecked(true);  // unchecked when the model arrives
        w.ctx().engine->StartModelQuery();
        w.reply("S00OPMR000");  // 1280 x 720
        w.reply("S00MDNR105");
        ASSERT_TRUE(w.state().SingleOutputMode);
        for (QWidget* control : otherOutputControls(w))
            EXPECT_FALSE(control->isEnabled()) << "after the model: " << control->objectName().toStdString();
        w.ui().RealTimeMode->setChecked(c.realTime);
        w.clearSent();

        c.action(w);

        EXPECT_EQ(w.slider(c.movedSlider).position(), c.movedTo);
        for (QWidget* control : otherOutputControls(w))
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        for (const std::string& frame : w.sent()) {
            // A frame counts as a corner command when its character at index 3 is X, Y, U or V,
            // and then index 5 must be 'A'. For example, "S00XAB0123" would fail because index 5
            // is 'B'.
            const bool corner = std::string("XYUV").find(frame[3]) != std::string::npos;
            EXPECT_FALSE(corner && frame[5] != 'A') << frame;
        }
    }
}

}  // namespace
