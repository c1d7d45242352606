// Connecting to the simulator: the model query runs and fills the model and
// resolution fields, over TCP and over a pseudo-terminal; the address box takes a
// port and a host name; the next window opens the link the last one opened; a
// window with a trace file (korvane-align --trace) writes the query's frames into it.

#include "SimulatorFixture.h"

#include "core/link/TraceFileWriter.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

class Connect : public SimulatorFixture {};

// Each connection runs the model query and the window shows what the processor
// answered: its model, its outputs' resolution, and whether it drives one output or
// four. Every link meets both kinds of processor, one after the other.
class ConnectOverEachLink : public SimulatorFixture, public ::testing::WithParamInterface<SimLink> {};

TEST_P(ConnectOverEachLink, ModelQueryRunsAndTheWindowShowsItsAnswers)
{
    const struct {
        int resolution, model;
        const char* modelText;
        const char* resolutionText;
        bool singleOutput;
    } processors[] = {
        {0, 105, "Vela2", "1280 x 720", true},
        {8, 403, "Vela8", "1920 x 1080", false},
    };
    start(GetParam());
    for (const auto& p : processors) {
        SCOPED_TRACE(p.modelText);
        sim.clearRecords();
        sim.setResolution(p.resolution);
        sim.setModel(p.model);
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(GetParam()));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(w->ui().modelLabel->text(), QString::fromLatin1(p.modelText));
        EXPECT_EQ(w->ui().resolutionLabel->text(), QString::fromLatin1(p.resolutionText));
        EXPECT_EQ(w->processor().parameters().singleOutputMode(), p.singleOutput);

        w->ui().connectButton->click();
        EXPECT_FALSE(linkOpen());
    }
    if (GetParam() == SimLink::Tcp) {
        EXPECT_TRUE(sim.waitForDisconnections(2));  // the processor saw each connection end
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ConnectOverEachLink, ::testing::Values(SimLink::Tcp, SimLink::Pty), simLinkTestName);

// The address box takes "HOST:PORT", so the window reaches a simulator on a port
// that needs no root, by address and by name; the window's own port is not the
// simulator's.
TEST_F(Connect, TypedPortAndHostNameReachTheSimulator)
{
    sim.setModel(105);
    const std::uint16_t simPort = sim.listenTcp(0, "127.0.0.1");
    makeWindow();
    ASSERT_NE(simPort, UnusedTcpPort);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(name);
        const QString host = QString::fromLatin1(name);
        sim.clearRecords();
        w->ui().tcpRadio->setChecked(true);
        w->ui().addressBox->clear();
        QTest::keyClicks(w->ui().addressBox, QStringLiteral("%1:%2").arg(host).arg(simPort));
        EXPECT_EQ(w->ui().addressBox->text(), QStringLiteral("%1:%2").arg(host).arg(simPort));
        w->ui().connectButton->click();
        ASSERT_TRUE(until([&] { return linkOpen() && queryAnswered(); }, 10000));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));
        EXPECT_TRUE(w->dialogs.messages.empty());
        w->ui().connectButton->click();
        EXPECT_FALSE(linkOpen());
    }
}

// The link a window opened is the one the next window starts with: its Connect alone
// reaches the simulator again, at the TCP address and port typed before, and on the
// pseudo-terminal typed before.
TEST_F(Connect, TheNextWindowOpensTheLinkTheLastOneOpenedWithConnectAlone)
{
    const std::uint16_t simPort = sim.listenTcp(0, "127.0.0.1");
    ptyPath = sim.openPty();
    QTemporaryDir user;
    userSettingsFile = user.filePath(QStringLiteral("korvane-align.conf"));
    for (const SimLink link : {SimLink::Tcp, SimLink::Pty}) {
        SCOPED_TRACE(simLinkName(link));
        makeWindow();
        if (link == SimLink::Tcp) {
            w->ui().tcpRadio->setChecked(true);
            w->ui().addressBox->setText(QStringLiteral("127.0.0.1:%1").arg(simPort));
            w->ui().connectButton->click();
        } else {
            connectSerial();
        }
        ASSERT_TRUE(until([&] { return linkOpen() && queryAnswered(); }, 10000));
        w->ui().connectButton->click();

        makeWindow();
        sim.clearRecords();
        w->ui().connectButton->click();
        ASSERT_TRUE(until([&] { return linkOpen() && queryAnswered(); }, 10000))
            << (w->dialogs.messages.empty() ? QString() : w->dialogs.messages[0].text).toStdString();
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        w->ui().connectButton->click();
        EXPECT_FALSE(linkOpen());
    }
}

// The program hands its trace file to the window's processor the same way.
TEST_F(Connect, WindowWithATraceFileWritesTheModelQuerysFrames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("window.trace"));
    TraceFileWriter trace(path);
    ASSERT_TRUE(trace.isOpen());
    sim.setModel(403);
    startTcp();
    w->processor().setTraceSink(&trace);
    connectAndQuery();
    w->ui().connectButton->click();
    ASSERT_FALSE(linkOpen());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString link = QStringLiteral("tcp 127.0.0.1:%1").arg(port);
    const QStringList expected = {"send " + link + " frame S00OPMR000\\r\\n", "recv " + link + " frame S00OPM+001\\r\\n",
                                  "send " + link + " frame S00MDNR001\\r\\n", "recv " + link + " frame S00MDN+403\\r\\n"};
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    std::int64_t last = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // "<seconds>.<microseconds> " before the rest, never going back.
        const qsizetype space = lines[i].indexOf(QLatin1Char(' '));
        ASSERT_GT(space, 7) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(space + 1), expected[i]);
        const QString stamp = lines[i].left(space);
        ASSERT_EQ(stamp[stamp.size() - 7], QLatin1Char('.')) << lines[i].toStdString();
        const std::int64_t micros = QString(stamp).remove(QLatin1Char('.')).toLongLong();
        EXPECT_GE(micros, last);
        last = micros;
    }
}

}  // namespace
