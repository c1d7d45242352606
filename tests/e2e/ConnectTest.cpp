// Connecting to the simulator: the model query runs and fills the model and
// resolution fields, over TCP and over a pseudo-terminal.

#include "e2e/SimulatorFixture.h"

#include <QLabel>

using namespace korvane;
using namespace korvane::test;

namespace {

class Connect : public SimulatorFixture {};

TEST_F(Connect, TcpLinkRunsTheModelQuery)
{
    sim.setResolution(0);
    sim.setModel(105);
    startTcp();
    connectAndQuery();
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));
    EXPECT_EQ(w->ui().resolutionLabel->text(), QStringLiteral("1280 x 720"));
    EXPECT_TRUE(w->processor().parameters().singleOutputMode());

    w->ui().connectButton->click();
    EXPECT_FALSE(linkOpen());
    EXPECT_TRUE(sim.waitForDisconnections(1));
}

TEST_F(Connect, SerialLinkOverAPseudoTerminalRunsTheModelQuery)
{
    sim.setResolution(8);
    sim.setModel(403);
    startPty();
    connectAndQuery(false);
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela8"));
    EXPECT_EQ(w->ui().resolutionLabel->text(), QStringLiteral("1920 x 1080"));
    EXPECT_FALSE(w->processor().parameters().singleOutputMode());
}

}  // namespace
