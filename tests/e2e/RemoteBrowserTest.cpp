// The remote's page in a real browser (headless chromium through its WebDriver, on
// loopback) driving the window against the simulator over TCP: ten presses of
// TV2 top-left "X +1" reach the processor and the page shows what it holds, and the
// page follows a change made in the window.
//
// Skips, saying why, where chromium or its driver is missing, unless
// KORVANE_BROWSER_REQUIRED=1 makes that a failure. KORVANE_REMOTE_SCREENSHOT=FILE
// saves the page as a PNG (the README's picture comes from there).

#include "SimulatorFixture.h"
#include "WebDriverSession.h"

#include "core/remote/RemoteServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QScrollBar>

#include <iostream>

using namespace korvane;
using namespace korvane::test;

namespace {

class RemoteBrowser : public SimulatorFixture {};

TEST_F(RemoteBrowser, ThePageDrivesTheCornerAndFollowsTheWindow)
{
    if (const QString missing = WebDriverSession::missingBrowser(); !missing.isEmpty()) {
        if (qEnvironmentVariableIntValue("KORVANE_BROWSER_REQUIRED") == 1)
            FAIL() << missing.toStdString();
        GTEST_SKIP() << missing.toStdString();
    }
    QElapsedTimer elapsed;
    elapsed.start();

    startTcp();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Tcp));
    w->find<QRadioButton>("slot2Radio")->click();  // 'B'
    w->ui().realTimeBox->click();
    RemoteServer& server = w->window().remoteServer();
    ASSERT_TRUE(server.start(QStringLiteral("127.0.0.1"), 0));
    sim.clearRecords();

    WebDriverSession browser;
    const QString error = browser.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(browser.open(server.pageUrl()));
    ASSERT_TRUE(browser.waitForText("#model", QStringLiteral("Vela8")))
        << "the page did not get the state: model \"" << browser.text("#model").toStdString() << "\", status \""
        << browser.text("#status").toStdString() << '"';
    EXPECT_EQ(browser.text("#resolution"), QStringLiteral("1920 x 1080"));
    EXPECT_EQ(browser.text("#slot"), QStringLiteral("2"));

    ASSERT_TRUE(browser.click("#tv2"));
    ASSERT_TRUE(browser.click("#top-left"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(browser.click("[id='x+1']"));
    ASSERT_TRUE(browser.waitForText("#x", QStringLiteral("10")));
    ASSERT_TRUE(until([&] { return !w->processor().live().isBusy() && sim.corner('B', 'B', 'X') == 10; }));
    EXPECT_EQ(sim.frameTexts().back(), "S00XBB0010") << "the processor's last frame holds the page's value";
    EXPECT_EQ(w->ui().topLeftX2Slider->value(), 10);
    EXPECT_EQ(browser.text("#x"), QStringLiteral("10"));

    // A change made in the window shows on the page.
    w->ui().topLeftY2Slider->setValue(123);
    EXPECT_TRUE(browser.waitForText("#y", QStringLiteral("123")));
    EXPECT_TRUE(browser.text("#message").isEmpty());
    EXPECT_TRUE(w->dialogs.messages.empty());

    if (const QString screenshot = qEnvironmentVariable("KORVANE_REMOTE_SCREENSHOT"); !screenshot.isEmpty())
        EXPECT_TRUE(browser.saveScreenshot(screenshot));
    std::cout << "remote browser test: " << elapsed.elapsed() << " ms" << std::endl;
}

}  // namespace
