// Loading a settings file over an open link: the sliders' own change handling sends
// each changed value as a live command.

#include "SettingsTestUtil.h"

#include "app/AppState.h"
#include "ui_TForm1.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::fileBytes;
using test::pressLoad;
using test::startValues;
using test::writeFile;

class SettingsLive : public ::testing::Test {
protected:
    test::TestWindow w;
    void SetUp() override
    {
        setCheckedRaising(w.ui().RBCOM, true);
        w.state().LinkOpen = true;  // the fake port takes writes without being opened
    }
    QString fileWithChanges()
    {
        auto values = startValues();
        values[param::corner(1, ParamKind::TopLeftX)] = 100;
        values[param::corner(2, ParamKind::TopLeftY)] = 30;
        values[param::corner(3, ParamKind::TopRightX)] = 1920;  // unchanged: nothing sent
        values[param::WRH] = 120;
        values[param::LR] = 10;
        values[param::LT] = 300;
        return writeFile(w, "live.ZLT", fileBytes(values));
    }
};

TEST_F(SettingsLive, SendsOneLiveCommandPerChangedSliderInFileOrder)
{
    setCheckedRaising(w.ui().RealTimeMode, true);
    const QString path = fileWithChanges();
    w.serial().written.clear();

    pressLoad(w, path);

    EXPECT_EQ(w.serial().written, (std::vector<std::string>{"S00XAA0100\r\n", "S00YAB0030\r\n", "S00HRA+120\r\n",
                                                            "S00MLR+00:\r\n", "S00MLT+300\r\n"}));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingsLive, SendsNothingWithRealTimeOff)
{
    const QString path = fileWithChanges();
    w.serial().written.clear();

    pressLoad(w, path);

    EXPECT_TRUE(w.serial().written.empty());
    EXPECT_EQ(w.ui().TLX1Bar->position(), 100);
}

}  // namespace
}  // namespace korvane
