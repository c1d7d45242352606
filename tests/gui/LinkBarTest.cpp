// The link bar over fake transports: selecting a kind of link, opening and closing
// the serial and TCP links, what the bar shows meanwhile, failures, and the window
// closing. USB has a test of its own (UsbLinkBarTest).

#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace korvane::test {
namespace {

using Message = ShownMessage;

class LinkBar : public ::testing::Test {
protected:
    Ui::MainWindow& ui() { return w.ui(); }
    // 12 is the Connect caption and 13 the Close caption, as the tests below show.
    int textIndex() { return ui().connectButton->property("textIndex").toInt(); }
    // Checks the tab's visibility in the page widget, since a hidden tab's page is not simply a
    // hidden widget.
    bool firmwarePageShown() { return ui().pages->isTabVisible(ui().pages->indexOf(ui().firmwarePage)); }
    // Selects TCP, types the loopback address and connects; the fake socket connects
    // at once.
    void connectTcp()
    {
        // Makes the fake socket report the connection at once rather than leaving it pending.
        w.fakes.nextConnect = TcpSocket::ConnectState::Connected;
        ui().tcpRadio->click();
        ui().addressBox->setText("127.0.0.1");
        ui().connectButton->click();
        // Waits, because the open may be reported only through the event loop.
        ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
    }
    // The state every close or failure must leave: no link, Connect offered, all three kinds
    // selectable, Start off and both model fields empty.
    void expectClosedBar()
    {
        EXPECT_FALSE(w.processor().isOpen());
        EXPECT_EQ(ui().connectButton->text(), "Connect");
        EXPECT_EQ(textIndex(), 12);
        for (QRadioButton* button : {ui().serialRadio, ui().tcpRadio, ui().usbRadio})
            EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_FALSE(ui().startButton->isEnabled());
        EXPECT_TRUE(ui().modelLabel->text().isEmpty());
        EXPECT_TRUE(ui().resolutionLabel->text().isEmpty());
    }

    // Each TEST_F gets a fresh window with the default fakes and options.
    TestWindow w;
};

TEST_F(LinkBar, StartsWithUsbSelectedAndTheFirmwarePageShown)
{
    QCoreApplication::processEvents();  // the ports are listed once the event loop runs
    EXPECT_TRUE(ui().usbRadio->isChecked());
    EXPECT_TRUE(firmwarePageShown());
    EXPECT_TRUE(ui().addressBox->isEnabled());
    // The default fakes list two ports, and the second one is selected.
    EXPECT_EQ(ui().serialPortBox->currentText(), "/dev/ttyFAKE1");
    EXPECT_EQ(textIndex(), 12);
}

TEST(PortList, SecondPortIsSelectedAndNoneWithFewerThanTwo)
{
    struct Case {
        std::vector<std::string> ports;
        QString selected;
    };
    // With three ports the second is selected; with one or none the edit text stays empty.
    const Case cases[] = {
        {{"ttyS0", "ttyS1", "ttyUSB0"}, "ttyS1"},
        {{"ttyS0"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TestWindow::Options options;
        options.serialPorts = c.ports;
        TestWindow w(options);
        // The ports are listed only on a turn of the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.ui().serialPortBox->count(), static_cast<int>(c.ports.size()));
        EXPECT_EQ(w.ui().serialPortBox->currentText(), c.selected);
    }
}

// Notes how many ports the box lists when the window is first painted.
class FirstPaintWatch : public QObject {
public:
    // The watched window must outlive this filter, which holds it by reference.
    explicit FirstPaintWatch(TestWindow& w) : w_(w) { w.window().installEventFilter(this); }
    // Stays -1 until the first paint is seen.
    int listedAtFirstPaint = -1;

protected:
    // Records the count at the first paint only and returns false so the paint still goes ahead.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && listedAtFirstPaint < 0)
            listedAtFirstPaint = w_.ui().serialPortBox->count();
        return false;
    }

private:
    TestWindow& w_;
};

// Shown before the event loop runs, as the program shows it: the window paints
// first, and lists the ports on the loop's next turn.
TEST(PortList, AWindowShownAtOnceListsThePortsAfterItsFirstPaint)
{
    TestWindow w;
    FirstPaintWatch watch(w);
    w.window().show();
    ASSERT_TRUE(processEventsUntil([&] { return w.ui().serialPortBox->count() == 2; }));
    // Zero ports at the first paint shows that the painting came before the listing.
    EXPECT_EQ(watch.listedAtFirstPaint, 0);
    EXPECT_EQ(w.ui().serialPortBox->currentText(), "/dev/ttyFAKE1");
}

TEST(PortList, APathTypedBeforeTheListCameStays)
{
    TestWindow w;
    w.ui().serialPortBox->setEditText(QStringLiteral("/dev/pts/7"));
    w.window().show();
    ASSERT_TRUE(processEventsUntil([&] { return w.ui().serialPortBox->count() == 2; }));
    // The listing that arrives later keeps the path the user typed instead of selecting the second
    // port.
    EXPECT_EQ(w.ui().serialPortBox->currentText(), "/dev/pts/7");
}

TEST_F(LinkBar, LinkButtonsSetTheAddressBoxTheButtonAndTheFirmwarePage)
{
    ui().serialRadio->click();
    EXPECT_FALSE(ui().addressBox->isEnabled());
    EXPECT_TRUE(ui().connectButton->isEnabled());
    EXPECT_FALSE(firmwarePageShown());

    ui().tcpRadio->click();
    EXPECT_TRUE(ui().addressBox->isEnabled());
    EXPECT_TRUE(ui().connectButton->isEnabled());
    EXPECT_FALSE(firmwarePageShown());  // left as it was

    // No processor is found over USB: the button stays disabled.
    ui().usbRadio->click();
    EXPECT_TRUE(firmwarePageShown());
    EXPECT_FALSE(ui().connectButton->isEnabled());
    EXPECT_FALSE(ui().addressBox->isEnabled());
}

// ---- Serial link ----

TEST_F(LinkBar, OpeningTheSerialLinkOpensTheTypedPortWaitsAndAsksForTheResolution)
{
    ui().serialRadio->click();
    ui().serialPortBox->setEditText("/dev/pts/9");
    // Remembers how many timers were started before the click, so only the ones the open starts
    // are compared.
    const std::size_t starts = w.clock.starts.size();
    ui().connectButton->click();
    // Opening: the button closes again, the other kinds wait.
    EXPECT_EQ(ui().connectButton->text(), "Close");
    EXPECT_FALSE(ui().tcpRadio->isEnabled());
    EXPECT_FALSE(ui().usbRadio->isEnabled());
    FakeSerialPort& port = *w.fakes.serial;
    EXPECT_EQ(port.openedName, "/dev/pts/9");
    // Nothing goes out before the settle wait ends.
    EXPECT_TRUE(port.written.empty());
    // Exactly one timer, of 100 ms: the settle wait after opening the port.
    EXPECT_EQ(std::vector<int>(w.clock.starts.begin() + starts, w.clock.starts.end()), std::vector<int>{100});

    // When the wait ends the link counts as open, the port is purged once and only then is the
    // model query sent.
    w.clock.advance(100);
    EXPECT_TRUE(w.processor().isOpen());
    EXPECT_EQ(port.purges, 1);
    EXPECT_EQ(textIndex(), 13);
    // Only the serial button stays enabled, so this kind can still be clicked while the other
    // kinds are locked.
    EXPECT_TRUE(ui().serialRadio->isEnabled());
    EXPECT_FALSE(ui().tcpRadio->isEnabled());
    EXPECT_FALSE(ui().usbRadio->isEnabled());
    EXPECT_FALSE(ui().startButton->isEnabled());  // the serial link carries no download
    EXPECT_EQ(framesOn(port), std::vector<std::string>{"S00OPMR000"});
    EXPECT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::ModelQuery);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(LinkBar, ClosingTheSerialLinkRestoresTheBarAndEndsTheRunningReadBack)
{
    AnsweringDevice device(w);
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    EXPECT_EQ(ui().modelLabel->text(), "Vela8");
    ui().readButton->click();
    device.answerOne();
    ASSERT_FALSE(ui().waitPanel->isHidden());

    ui().connectButton->click();
    EXPECT_FALSE(port.isOpen());
    expectClosedBar();
    EXPECT_TRUE(ui().waitPanel->isHidden());
    // Closing stops every timer, including the read-back's reply time-out; the 5000 ms advance
    // below proves it cannot fire.
    EXPECT_EQ(w.clock.activeTimers(), 0);
    w.clock.advance(5000);
    EXPECT_TRUE(w.dialogs.messages.empty()) << "no time-out after the close";
}

TEST_F(LinkBar, ASerialDevicePulledOutClosesTheLinkSaysSoOnceAndCanBeConnectedAgain)
{
    AnsweringDevice device(w);
    // Typed before opening so that the loss message names this path.
    ui().serialPortBox->setEditText("/dev/ttyUSB0");
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    ui().readButton->click();
    device.answerOne();
    ASSERT_FALSE(ui().waitPanel->isHidden());

    port.pull();
    expectClosedBar();
    EXPECT_TRUE(ui().waitPanel->isHidden());
    EXPECT_FALSE(port.isOpen());
    const std::vector<Message> once{{Message::Error, "The serial device /dev/ttyUSB0 went away"}};
    EXPECT_EQ(w.dialogs.messages, once);
    // A late second report and the reply time-out's span change nothing.
    port.reportGone();
    w.clock.advance(5000);
    EXPECT_EQ(w.dialogs.messages, once);

    // Plugged in again: a new port opens and the model query goes out.
    ui().connectButton->click();
    w.clock.advance(100);
    EXPECT_TRUE(w.processor().isOpen());
    EXPECT_EQ(w.fakes.serialPorts, 2);
    EXPECT_EQ(framesOn(*w.fakes.serial), std::vector<std::string>{"S00OPMR000"});
}

TEST_F(LinkBar, SerialOpenFailureIsShownAndChangesNothing)
{
    ui().serialRadio->click();
    w.fakes.serialOpenError = "Unable to open com port (Error: 2)";
    ui().connectButton->click();
    ASSERT_TRUE(processEventsUntil([&] { return !w.dialogs.messages.empty(); }));

    // ")" sorts before ".", so no full stop is appended.
    EXPECT_EQ(w.dialogs.messages, (std::vector<Message>{{Message::DefaultError, "Unable to open com port (Error: 2)"}}));
    expectClosedBar();
    // A failed open writes nothing and leaves no timer running.
    EXPECT_TRUE(w.fakes.serial->written.empty());
    EXPECT_EQ(w.clock.activeTimers(), 0);
}

TEST_F(LinkBar, ConnectButtonEndsRealTimeModeWhenOpeningAndWhenClosing)
{
    int unchecks = 0;
    // Counts only the toggles that turn the box off.
    QObject::connect(ui().realTimeBox, &QCheckBox::toggled, [&](bool on) { unchecks += on ? 0 : 1; });
    ui().serialRadio->click();
    ui().realTimeBox->click();
    ui().connectButton->click();
    w.clock.advance(100);
    EXPECT_TRUE(w.processor().isOpen());
    EXPECT_FALSE(ui().realTimeBox->isChecked());
    ui().realTimeBox->click();
    ui().connectButton->click();
    EXPECT_FALSE(w.processor().isOpen());
    EXPECT_FALSE(ui().realTimeBox->isChecked());
    // Two unchecks: one when the link opened, one when it closed.
    EXPECT_EQ(unchecks, 2);
}

// ---- TCP link ----

TEST_F(LinkBar, ConnectingOverTcpGoesToTheTypedAddressAndSendsTheQuery)
{
    ui().tcpRadio->click();
    ui().addressBox->setText("127.0.0.1");
    ui().connectButton->click();
    // The connect runs on: the button reads Close, and pressing it would end the attempt.
    EXPECT_EQ(w.fakes.connects, std::vector<std::string>{"127.0.0.1:50007"});
    // The fake connect was left pending, so the link stays in Opening until finishConnect.
    EXPECT_EQ(w.processor().linkState(), DeviceLink::State::Opening);
    EXPECT_EQ(textIndex(), 13);
    EXPECT_TRUE(ui().connectButton->isEnabled());
    EXPECT_FALSE(ui().usbRadio->isEnabled());
    EXPECT_FALSE(ui().serialRadio->isEnabled());
    EXPECT_FALSE(ui().startButton->isEnabled());
    EXPECT_FALSE(ui().readButton->isEnabled());

    w.fakes.tcp->finishConnect();
    ASSERT_TRUE(w.processor().isOpen());
    // The model query goes out wrapped by envelopeWith.
    EXPECT_EQ(w.fakes.tcp->sent, envelopeWith("S00OPMR000\r\n"));
    EXPECT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::ModelQuery);
    EXPECT_EQ(ui().connectButton->text(), "Close");
    EXPECT_TRUE(w.processor().canStart(Processor::Operation::Download));  // Start also needs an image
    EXPECT_TRUE(ui().readButton->isEnabled());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(LinkBar, ClosingTheTcpLinkRestoresTheBar)
{
    connectTcp();
    FakeTcpSocket& socket = *w.fakes.tcp;
    // After the answer to the first query, the test waits until a second 512-byte envelope has
    // gone out, then lets 30 ms pass before the model answer arrives.
    socket.arrive(envelopeWith("S00OPM+001\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return socket.sent.size() == 2 * 512; }));
    w.clock.advance(30);
    socket.arrive(envelopeWith("S00MDN+403\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return !ui().modelLabel->text().isEmpty(); }));

    ui().connectButton->click();
    // Closing releases the socket once.
    EXPECT_EQ(w.fakes.tcpReleased, 1);
    expectClosedBar();
}

// A processor that never answers the model query: after the reply time-out the model
// field says so, its tooltip says what to check for the link, and the link stays open.
TEST(ModelField, AnUnansweredModelQueryShowsNoAnswerUntilALateAnswerOrTheClose)
{
    const struct {
        const char* name;
        bool tcp;
        const char* check;  // what the tooltip names
    } cases[] = {
        {"serial", false, "cable is plugged into the port chosen"},
        {"tcp", true, "the address is the processor's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow w;
        if (c.tcp) {
            w.fakes.nextConnect = TcpSocket::ConnectState::Connected;
            w.ui().tcpRadio->click();
            w.ui().addressBox->setText("127.0.0.1");
        } else {
            w.ui().serialRadio->click();
        }
        w.ui().connectButton->click();
        w.clock.advance(100);  // the serial link's settle wait
        ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
        // At 1999 ms after the open the field is still empty; one more millisecond reaches the
        // 2000 ms reply time-out, matching the "2 s" of the tooltip.
        w.clock.advance(1999);
        EXPECT_TRUE(w.ui().modelLabel->text().isEmpty());

        w.clock.advance(1);
        EXPECT_EQ(w.ui().modelLabel->text(), "no answer");
        const QString tip = w.ui().modelLabel->toolTip();
        EXPECT_TRUE(tip.contains(QLatin1String(c.check))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QLatin1String("switched on"))) << tip.toStdString();
        EXPECT_TRUE(tip.startsWith(QLatin1String("The processor did not answer within 2 s."))) << tip.toStdString();
        EXPECT_TRUE(w.ui().resolutionLabel->text().isEmpty());
        // The time-out only marks the field; it neither closes the link nor shows a message.
        EXPECT_TRUE(w.processor().isOpen());
        EXPECT_EQ(w.ui().connectButton->text(), "Close");
        EXPECT_TRUE(w.dialogs.messages.empty());

        if (c.tcp) {
            // The answers come late and fill both fields.
            FakeTcpSocket& socket = *w.fakes.tcp;
            socket.arrive(envelopeWith("S00OPM+001\r\n"));
            ASSERT_TRUE(processEventsUntil([&] { return socket.sent.size() == 2 * 512; }));
            w.clock.advance(30);
            socket.arrive(envelopeWith("S00MDN+403\r\n"));
            ASSERT_TRUE(processEventsUntil([&] { return w.ui().modelLabel->text() == "Vela8"; }));
            // A late answer fills both fields and clears the tooltip, and the 5000 ms that follow
            // bring no second "no answer".
            EXPECT_EQ(w.ui().resolutionLabel->text(), "1920 x 1080");
            EXPECT_TRUE(w.ui().modelLabel->toolTip().isEmpty());
            w.clock.advance(5000);
            EXPECT_EQ(w.ui().modelLabel->text(), "Vela8");
        } else {
            // Closed before any answer: the field is empty again.
            w.ui().connectButton->click();
            // Closing clears both the text and the tooltip.
            EXPECT_TRUE(w.ui().modelLabel->text().isEmpty());
            EXPECT_TRUE(w.ui().modelLabel->toolTip().isEmpty());
        }
    }
}

TEST_F(LinkBar, ConnectFailuresShowTheAddressAndPressingAgainRetries)
{
    struct Case {
        const char* name;
        LinkResult<TcpSocket::ConnectState> start;
        bool pending;  // fails later (refused, or no answer within 3000 ms)
        int waitMs;
    };
    // The three cases are a failure reported by the connect call itself, a refusal reported while
    // the connect was pending, and a pending connect that gets no answer within 3000 ms. All three
    // must end in the same message and closed bar.
    const Case cases[] = {
        {"refused at once", LinkFailure{"Connection refused"}, false, 0},
        {"refused later", TcpSocket::ConnectState::Pending, true, 0},
        {"no answer", TcpSocket::ConnectState::Pending, false, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        window.fakes.nextConnect = c.start;
        window.ui().tcpRadio->click();
        window.ui().addressBox->setText("127.0.0.1");
        window.ui().connectButton->click();
        if (c.pending)
            window.fakes.tcp->finishConnect("Connection refused");
        window.clock.advance(c.waitMs);
        ASSERT_TRUE(processEventsUntil([&] { return !window.dialogs.messages.empty(); }));

        EXPECT_EQ(window.dialogs.messages, (std::vector<Message>{{Message::Error, "Can' not link to 127.0.0.1"}}));
        EXPECT_FALSE(window.processor().isOpen());
        EXPECT_EQ(window.ui().connectButton->property("textIndex").toInt(), 12);
        EXPECT_EQ(window.ui().connectButton->text(), "Connect");
        EXPECT_TRUE(window.ui().usbRadio->isEnabled());
        EXPECT_FALSE(window.ui().startButton->isEnabled());

        // A second press after any of these failures connects normally.
        window.fakes.nextConnect = TcpSocket::ConnectState::Connected;
        window.ui().connectButton->click();
        ASSERT_TRUE(processEventsUntil([&] { return window.processor().isOpen(); }));
        EXPECT_EQ(window.ui().connectButton->property("textIndex").toInt(), 13);
    }
}

// The address box keeps what is typed: "HOST[:PORT]" with an IPv4 address or a host
// name (looked up first), the window's port when none is typed. Text that names no
// address stays as typed, and Connect says what is wrong with it.
TEST(AddressBox, ConnectGoesToTheTypedHostAndPortOrSaysWhatIsWrong)
{
    struct Case {
        const char* typed;
        const char* connectsTo;  // null: nothing connects
        const char* message;     // the error box, if any
    };
    const Case cases[] = {
        {"127.0.0.1:7010", "127.0.0.1:7010", nullptr},
        {"127.0.0.1", "127.0.0.1:50007", nullptr},
        {"localhost:7010", "127.0.0.1:7010", nullptr},
        {"127.0.0.1:99999", nullptr,
         "\"127.0.0.1:99999\" cannot be connected to: the port after ':' must be a number from 1 to 65535."},
        {"127.0.0.1:", nullptr,
         "\"127.0.0.1:\" cannot be connected to: the port after ':' must be a number from 1 to 65535."},
        {"127.0.1", nullptr,
         "\"127.0.1\" cannot be connected to: an IPv4 address is four numbers from 0 to 255 with dots between them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestWindow w;
        w.fakes.nextConnect = TcpSocket::ConnectState::Connected;
        w.ui().tcpRadio->click();
        w.ui().addressBox->clear();
        // Typed key by key as a user would, and the next line checks that the box accepted every
        // character.
        QTest::keyClicks(w.ui().addressBox, QString::fromLatin1(c.typed));
        ASSERT_EQ(w.ui().addressBox->text(), QString::fromLatin1(c.typed));
        w.ui().connectButton->click();
        if (std::string(c.typed).starts_with("localhost")) {
            EXPECT_EQ(w.fakes.lookup.names, std::vector<std::string>{"localhost"});
            EXPECT_EQ(w.ui().connectButton->text(), "Close") << "opening while the name is looked up";
            ASSERT_TRUE(w.fakes.lookup.answer("127.0.0.1"));
        }
        if (c.connectsTo) {
            ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
            EXPECT_EQ(w.fakes.connects, std::vector<std::string>{c.connectsTo});
            EXPECT_TRUE(w.dialogs.messages.empty());
        } else {
            // Text that names no valid address is refused before any connect is tried, with a
            // message that says which part is wrong.
            EXPECT_TRUE(w.fakes.connects.empty());
            EXPECT_EQ(w.dialogs.messages, (std::vector<Message>{{Message::Error, QString::fromLatin1(c.message)}}));
            EXPECT_EQ(w.ui().connectButton->text(), "Connect");
        }
        // In every case the box keeps exactly what was typed, including the port.
        EXPECT_EQ(w.ui().addressBox->text(), QString::fromLatin1(c.typed));
    }
}

TEST(AddressBox, AHostNameNoAddressIsKnownForCannotBeLinkedTo)
{
    TestWindow w;
    w.ui().tcpRadio->click();
    w.ui().addressBox->setText("localhost:7010");
    w.ui().connectButton->click();
    ASSERT_TRUE(w.fakes.lookup.answer(""));
    ASSERT_TRUE(processEventsUntil([&] { return !w.dialogs.messages.empty(); }));
    // The message names the host and port as typed, and no connect is tried.
    EXPECT_EQ(w.dialogs.messages, (std::vector<Message>{{Message::Error, "Can' not link to localhost:7010"}}));
    EXPECT_TRUE(w.fakes.connects.empty());
    EXPECT_EQ(w.ui().connectButton->text(), "Connect");
}

TEST_F(LinkBar, CloseDuringAConnectEndsItWithoutAMessage)
{
    ui().tcpRadio->click();
    ui().addressBox->setText("127.0.0.1");
    ui().connectButton->click();
    ASSERT_EQ(w.processor().linkState(), DeviceLink::State::Opening);

    ui().connectButton->click();
    expectClosedBar();
    // 3000 ms is the span of the connect time-out, and after the close nothing may fire when it
    // passes.
    w.clock.advance(3000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.dialogs.messages.empty());
    EXPECT_EQ(w.clock.activeTimers(), 0);
}

TEST_F(LinkBar, ClosingTheWindowClosesAnOpenLink)
{
    connectTcp();
    // Closing the window releases the socket once and leaves the link closed.
    w.window().close();
    EXPECT_EQ(w.fakes.tcpReleased, 1);
    EXPECT_FALSE(w.processor().isOpen());
}

}  // namespace
}  // namespace korvane::test
