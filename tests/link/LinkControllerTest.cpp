// The link with fake transports: frames on the wire, serial reception, envelope
// delivery, the reply timer and opening and closing the serial and TCP links.

#include "link/LinkController.h"
#include "link/SocketReader.h"
#include "support/TestWindow.h"
#include "LinkTestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <string>

namespace korvane::test {
namespace {

using Message = ShownMessage;

// Builds the 512-byte TCP envelope the link is expected to send: every byte 0xFF, bytes 4 to 7 set
// to four fixed bytes, and the frame copied in from byte 8. For a 12-byte frame, bytes 8 to 19
// hold it and bytes 20 to 511 stay 0xFF, so the string stays 512 bytes long.
std::string envelopeWith(const std::string& frame)
{
    std::string envelope(512, '\xFF');
    envelope.replace(4, 4, std::string("\x0C\x10\x00\x00", 4));
    envelope.replace(8, frame.size(), frame);
    return envelope;
}

// Each test gets one window with fake transports, and a counter of the device-reply messages that
// reach its form.
class LinkTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so w exists before counter puts its event
    // filter on w's form. Declaring counter first would filter a form not yet built.
    LinkTest() : counter(&w.form()) {}

    LinkController& link() { return *w.ctx().link; }
    Ui::TForm1& ui() { return w.ui(); }
    // The same button opens the link when it is closed and closes it when it is open.
    void click() { ui().CNTBTN->click(); }
    void select(QRadioButton* button) { button->click(); }
    // The tests expect 12 while the link is closed and 13 while it is open.
    int helpContext() { return ui().CNTBTN->property("helpContext").toInt(); }

    TestWindow w;
    ReplyCounter counter;
};

// ---- Send path ----

TEST_F(LinkTest, SerialSendsTheTwelveFrameBytesAsTheyAre)
{
    select(ui().RBCOM);
    link().SendFrame(makeFrame("S00XAB0123"));
    ASSERT_EQ(w.serial().written.size(), 1u);
    EXPECT_EQ(w.serial().written[0], "S00XAB0123\r\n");
    EXPECT_TRUE(w.tcp().sent.empty());
}

TEST_F(LinkTest, TcpSendsOneEnvelopeBuiltFromTheStartOfSendEnvelope)
{
    select(ui().RBTCP);
    // Filling with 0x55 makes any byte the send did not rewrite stand out. Index 512 is the first
    // byte past the envelope.
    w.state().SendEnvelope.fill(0x55);
    link().SendFrame(makeFrame("S00HRAR000"));
    ASSERT_EQ(w.tcp().sent.size(), 1u);
    EXPECT_EQ(w.tcp().sent[0], envelopeWith("S00HRAR000\r\n"));
    // The envelope is built in place at the start of SendEnvelope, so its head is now 0xFF there
    // too.
    EXPECT_EQ(w.state().SendEnvelope[0], 0xFF);
    EXPECT_EQ(w.state().SendEnvelope[512], 0x55);  // bytes after the envelope are not written
    EXPECT_TRUE(w.serial().written.empty());
}

TEST_F(LinkTest, DownloadPacketGoesOutFromByteOneOnlyWhileALinkIsOpen)
{
    select(ui().RBTCP);
    // Each byte holds its index mod 256, so the packet shows where it was cut from. packet[0] == 1
    // means it starts at byte 1, and packet[511] is byte 512, which is 512 % 256 = 0.
    for (int i = 0; i < 2048; ++i)
        w.state().SendEnvelope[i] = static_cast<std::uint8_t>(i);
    // With LinkOpen still false, this call must send nothing.
    link().SendDownloadPacket();
    EXPECT_TRUE(w.tcp().sent.empty());

    w.state().LinkOpen = true;
    link().SendDownloadPacket();
    ASSERT_EQ(w.tcp().sent.size(), 1u);
    const std::string& packet = w.tcp().sent[0];
    ASSERT_EQ(packet.size(), 512u);
    EXPECT_EQ(static_cast<std::uint8_t>(packet[0]), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(packet[511]), 512 % 256);
}

// ---- Serial reception ----

TEST_F(LinkTest, SerialReplyNeedsTwelveBytesAndTakesTheFirstTwelve)
{
    // Each case gives the chunks that arrive, the expected reply count, the expected start of
    // ReplyBuffer, and the bytes still waiting at the port.
    struct Case {
        std::vector<std::string> arrivals;
        int replies;
        std::string bufferStart;
        std::size_t leftWaiting;
    };
    const std::string first = "S00OPMR003\r\n";
    const std::string second = "S00MDNR001\r\n";
    // 11 bytes give no reply and all 11 wait. One more byte completes 12 and gives one reply. 24
    // bytes arriving together are read in one go: one reply, both frames land in the buffer, and
    // nothing waits.
    const Case cases[] = {
        {{first.substr(0, 11)}, 0, "", 11},
        {{first.substr(0, 11), first.substr(11)}, 1, first, 0},
        {{first + second}, 1, first + second, 0},  // both read in one go, one reply
    };
    for (const auto& c : cases) {
        // A fresh window and counter per case keep replies and buffers from carrying over between
        // cases.
        TestWindow window;
        ReplyCounter replies(&window.form());
        // Zeroing makes the compared prefix come only from this case's arrivals. With an empty
        // expected prefix nothing is compared.
        window.state().ReplyBuffer.fill(0);
        for (const auto& bytes : c.arrivals)
            window.serial().receive(bytes);
        EXPECT_EQ(replies.count, c.replies);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.state().ReplyBuffer.data()), c.bufferStart.size()),
                  c.bufferStart);
        EXPECT_EQ(window.serial().incoming.size(), c.leftWaiting);
    }
}

TEST_F(LinkTest, SerialReadsAtMost512BytesAndLeavesTheRestWaiting)
{
    // One read takes 512 of the 600 bytes and raises one reply, which leaves 600 - 512 = 88 bytes
    // waiting.
    w.serial().receive(std::string(600, 'x'));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(w.serial().incoming.size(), 88u);
}

// ---- Envelope delivery ----

TEST_F(LinkTest, ShortEnvelopeIsDeliveredWithEarlierBytesBehindIt)
{
    // The envelope is copied in from byte 1 of ReceivedEnvelope, the offset delivery reads it
    // from.
    auto& received = w.state().ReceivedEnvelope;
    const std::string earlier = envelopeWith("S00OPMR003\r\n");
    std::copy(earlier.begin(), earlier.end(), received.begin() + 1);
    link().DeliverEnvelope();
    EXPECT_EQ(counter.count, 1);

    // A receive of 14 bytes overwrote only envelope bytes 0..13.
    const std::string shortOne = std::string(8, '\xFF') + "S00MDN";
    // The 8 head bytes and "S00MDN" replace the start of the earlier frame. Its tail "R003\r\n" is
    // still in place, so the reply read is "S00MDN" + "R003\r\n".
    std::copy(shortOne.begin(), shortOne.end(), received.begin() + 1);
    link().DeliverEnvelope();
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), "S00MDNR003\r\n");
}

TEST_F(LinkTest, EnvelopeDuringADownloadUpdatesReplyBufferButSendsNoReplyMessage)
{
    // With DownloadState at 202, the reply bytes are still copied, but no reply message reaches
    // the window.
    w.state().DownloadState = 202;
    const std::string envelope = envelopeWith("0123456789AB");
    std::copy(envelope.begin(), envelope.end(), w.state().ReceivedEnvelope.begin() + 1);
    link().DeliverEnvelope();
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), "0123456789AB");
}

// ---- Reply timer ----

TEST_F(LinkTest, ReplyRearmsTheTimerOnlyWhileTheWaitingPanelIsShown)
{
    auto& timer = w.ctx().Timer1;
    ui().StatusPanel->show();
    // A reply while the panel is shown restarts the timer with a 2000 ms interval.
    w.serial().receive("S00OPMR003\r\n");
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 2000);

    ui().StatusPanel->hide();
    w.serial().receive("S00OPMR003\r\n");
    // With the panel hidden, the same reply leaves the timer stopped.
    EXPECT_FALSE(timer.isActive());
}

TEST_F(LinkTest, ReplyTimeoutShowsTheMessageHidesThePanelAndKeepsTheStep)
{
    auto& timer = w.ctx().Timer1;
    ui().StatusPanel->show();
    // A step that is not zero shows that the timeout leaves ReplyStep as it was.
    w.state().ReplyStep = 7;
    // Starting the timer first makes its stop by the timeout handler observable.
    timer.start();
    // The timer's own expiry, without waiting for it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection));

    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(ui().StatusPanel->isHidden());
    EXPECT_EQ(w.state().ReplyStep, 7);
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0], (Message{Message::Plain, "Communication Error !!"}));

    // A late reply continues at the same step and leaves the timer stopped.
    w.serial().receive("S00OPMR003\r\n");
    // The late reply is still delivered, once.
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(timer.isActive());
}

// ---- Link buttons ----

TEST_F(LinkTest, StartsWithUsbSelectedAndTheFirmwarePageShown)
{
    // The serial combo box starts on the second listed port, /dev/ttyFAKE1.
    EXPECT_TRUE(ui().RBUSB->isChecked());
    EXPECT_TRUE(ui().PCMain->isTabVisible(1));
    EXPECT_TRUE(ui().IpAddressBox->isEnabled());
    EXPECT_EQ(ui().ComComboBox1->currentText(), "/dev/ttyFAKE1");
    EXPECT_EQ(helpContext(), 12);
}

TEST_F(LinkTest, LinkButtonsSetTheAddressBoxTheButtonAndTheFirmwarePage)
{
    select(ui().RBCOM);
    EXPECT_FALSE(ui().IpAddressBox->isEnabled());
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
    EXPECT_FALSE(ui().PCMain->isTabVisible(1));

    select(ui().RBTCP);
    EXPECT_TRUE(ui().IpAddressBox->isEnabled());
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
    // Choosing TCP does not show the page again after the serial choice hid it.
    EXPECT_FALSE(ui().PCMain->isTabVisible(1));  // left as it was

    // No processor is found over USB: the button stays disabled.
    select(ui().RBUSB);
    EXPECT_TRUE(ui().PCMain->isTabVisible(1));
    EXPECT_FALSE(ui().CNTBTN->isEnabled());
    EXPECT_FALSE(ui().IpAddressBox->isEnabled());
}

// ---- Serial link ----

TEST_F(LinkTest, OpeningTheSerialLinkOpensTheTypedPortAndAsksForTheResolution)
{
    select(ui().RBCOM);
    // The port opened is the text typed in the box, not an entry of the list.
    ui().ComComboBox1->setEditText("/dev/pts/9");
    click();

    auto& port = w.serial();
    EXPECT_EQ(port.openedName, "/dev/pts/9");
    // Before the query goes out, the port is purged once and the fake clock waits one 100 ms step.
    EXPECT_EQ(port.purges, 1);
    EXPECT_EQ(w.clock.waits, std::vector<int>{100});
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(ui().CNTBTN->text(), "Close");
    EXPECT_EQ(helpContext(), 13);
    EXPECT_FALSE(ui().RBTCP->isEnabled());
    EXPECT_FALSE(ui().RBUSB->isEnabled());
    EXPECT_FALSE(ui().ProgBtn->isEnabled());
    // The opening query is the only frame written, and ReplyStep moves to 300 to await its answer.
    EXPECT_EQ(port.written, std::vector<std::string>{"S00OPMR000\r\n"});
    EXPECT_EQ(w.state().ReplyStep, 300);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(LinkTest, ClosingTheSerialLinkRestoresTheLinkBar)
{
    select(ui().RBCOM);
    click();
    // These are filled before closing, so the test can see that the close clears them and hides
    // the panel.
    ui().StatusPanel->show();
    ui().StModel->setText("KV-4");
    ui().StRes->setText("1920x1080");
    click();

    EXPECT_FALSE(w.serial().isOpen());
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(ui().CNTBTN->text(), "Connect");
    EXPECT_EQ(helpContext(), 12);
    EXPECT_TRUE(ui().StatusPanel->isHidden());
    EXPECT_TRUE(ui().StModel->text().isEmpty());
    EXPECT_TRUE(ui().StRes->text().isEmpty());
    EXPECT_TRUE(ui().RBTCP->isEnabled());
    EXPECT_TRUE(ui().RBUSB->isEnabled());
    EXPECT_TRUE(ui().RBCOM->isEnabled());
}

TEST_F(LinkTest, SerialOpenFailureIsShownAndChangesNothing)
{
    select(ui().RBCOM);
    // The fake port throws on open, so the connect path takes its failure branch.
    w.serial().failOpen = true;
    click();

    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    // ")" sorts before ".", so no full stop is appended.
    EXPECT_EQ(w.dialogs.messages[0], (Message{Message::DefaultError, "Unable to open com port (Error: 2)"}));
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 12);
    // The failure stops the connect before the wait and the query, and leaves the link buttons
    // enabled.
    EXPECT_TRUE(w.clock.waits.empty());
    EXPECT_TRUE(w.serial().written.empty());
    EXPECT_TRUE(ui().RBTCP->isEnabled());
}

TEST_F(LinkTest, ConnectButtonEndsRealTimeModeWhenOpeningAndWhenClosing)
{
    int unchecks = 0;
    // Counts only the toggles to unchecked. Opening and closing should each give one, for 2 in
    // all.
    QObject::connect(ui().RealTimeMode, &QCheckBox::toggled, [&](bool on) { unchecks += on ? 0 : 1; });
    select(ui().RBCOM);
    ui().RealTimeMode->setChecked(true);
    click();
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_FALSE(ui().RealTimeMode->isChecked());
    // Checking the box again before closing shows that the close unchecks it too.
    ui().RealTimeMode->setChecked(true);
    click();
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_FALSE(ui().RealTimeMode->isChecked());
    EXPECT_EQ(unchecks, 2);
}

// ---- TCP link ----

TEST_F(LinkTest, ConnectingOverTcpSendsTheQueryFromWithinTheConnect)
{
    select(ui().RBTCP);
    ui().IpAddressBox->setText("127.0.0.1");
    click();

    auto& client = w.tcp();
    EXPECT_EQ(client.host, "127.0.0.1");
    // The client gets the typed host and the platform's TCP port.
    EXPECT_EQ(client.port, 7);
    ASSERT_EQ(client.sent.size(), 1u);
    // The query envelope is sent during the click itself, before any reply arrives.
    EXPECT_EQ(client.sent[0], envelopeWith("S00OPMR000\r\n"));
    EXPECT_EQ(w.state().ReplyStep, 300);
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(ui().CNTBTN->text(), "Close");
    EXPECT_EQ(helpContext(), 13);
    EXPECT_TRUE(ui().ProgBtn->isEnabled());
    EXPECT_FALSE(ui().RBUSB->isEnabled());
    EXPECT_FALSE(ui().RBCOM->isEnabled());
    // Opening the link lets the socket reader run.
    EXPECT_FALSE(link().socketThread().paused());
}

TEST_F(LinkTest, ClosingTheTcpLinkPausesTheReaderAndRestoresTheLinkBar)
{
    select(ui().RBTCP);
    ui().IpAddressBox->setText("127.0.0.1");
    click();
    ui().StModel->setText("KV-4");
    ui().StatusPanel->show();
    click();

    EXPECT_FALSE(w.tcp().active());
    // Closing pauses the socket reader instead of leaving it receiving on a closed client.
    EXPECT_TRUE(link().socketThread().paused());
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(ui().CNTBTN->text(), "Connect");
    EXPECT_EQ(helpContext(), 12);
    EXPECT_FALSE(ui().ProgBtn->isEnabled());
    EXPECT_TRUE(ui().RBUSB->isEnabled());
    EXPECT_TRUE(ui().RBCOM->isEnabled());
    EXPECT_TRUE(ui().StModel->text().isEmpty());
    EXPECT_FALSE(ui().StatusPanel->isHidden());  // a running sequence ends by the reply timeout
}

TEST_F(LinkTest, RefusedConnectShowsTheAddressAndCanBeRetried)
{
    select(ui().RBTCP);
    ui().IpAddressBox->setText("127.0.0.1");
    // The fake client refuses the connect, so the link must stay closed and send nothing.
    w.tcp().connectSucceeds = false;
    click();

    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0], (Message{Message::Error, "Can' not link to 127.0.0.1"}));
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 12);
    EXPECT_EQ(ui().CNTBTN->text(), "Connect");
    EXPECT_FALSE(ui().ProgBtn->isEnabled());
    EXPECT_TRUE(w.tcp().sent.empty());

    // After a refusal the button still opens the link once the connect succeeds.
    w.tcp().connectSucceeds = true;
    click();
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 13);
}

TEST_F(LinkTest, ClosingTheWindowClosesAnOpenTcpLink)
{
    select(ui().RBTCP);
    ui().IpAddressBox->setText("127.0.0.1");
    click();
    ui().StModel->setText("KV-4");
    // Closing the form must close the TCP client and clear the model field, as the Close button
    // does.
    w.form().close();
    EXPECT_FALSE(w.tcp().active());
    EXPECT_TRUE(ui().StModel->text().isEmpty());
}

// ---- Port list ----

class PortListPlatform final : public LinkPlatform {
public:
    // A platform whose fake serial ports report the given port names, and whose TCP client is the
    // plain fake.
    explicit PortListPlatform(std::vector<std::string> names) : names_(std::move(names)) {}
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        // These names are what the form lists in its serial combo box.
        port->ports = names_;
        return port;
    }
    std::unique_ptr<TcpClient> createTcpClient() override { return std::make_unique<FakeTcpClient>(); }

private:
    std::vector<std::string> names_;
};

TEST(PortList, SecondPortIsSelectedAndNoneWithFewerThanTwo)
{
    struct Case {
        std::vector<std::string> ports;
        QString selected;
    };
    // With three ports the second one is selected. With one port or none, the current text is
    // empty.
    const Case cases[] = {
        {{"ttyS0", "ttyS1", "ttyUSB0"}, "ttyS1"},
        {{"ttyS0"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Each case builds its own clock, dialogs, temporary ini folder and form, so cases do not
        // share state.
        FakeClock clock;
        RecordingDialogs dialogs;
        QTemporaryDir folder;
        PortListPlatform links(c.ports);
        Platform platform{clock, dialogs, IniFiles::inFolder(folder.path()), 7, &links};
        AppState state;
        TForm1 form(state, platform);
        // Every reported port is listed, whether or not one is selected.
        EXPECT_EQ(form.ui().ComComboBox1->count(), static_cast<int>(c.ports.size()));
        EXPECT_EQ(form.ui().ComComboBox1->currentText(), c.selected);
    }
}

}  // namespace
}  // namespace korvane::test
