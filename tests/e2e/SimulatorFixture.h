#pragma once
// End-to-end fixture: the real main window with its real transports, talking to the
// processor simulator over TCP on 127.0.0.1 (an ephemeral port), over a
// pseudo-terminal, or over USB as a virtual HID device (where /dev/uhid exists).
// The window's clock lets the protocol's pauses (at most 500 ms) pass at once, so
// they cost nothing and are recorded; time-outs wait until a test fires them. Only
// the I/O itself is real.

#include "procsim/Simulator.h"
#include "support/core/EventLoop.h"
#include "support/core/KernelUsb.h"
#include "support/core/SimulatorLinks.h"
#include "support/gui/TestWindow.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvane::test {

class SimulatorFixture : public ::testing::Test {
protected:
    explicit SimulatorFixture(procsim::Config config = {}) : sim(config) {}

    // Starts the simulator on loopback and a window whose TCP port points at it.
    void startTcp()
    {
        port = sim.listenTcp(0, "127.0.0.1");
        makeWindow();
    }
    // Starts the simulator on a pseudo-terminal and a window.
    void startPty()
    {
        ptyPath = sim.openPty();
        makeWindow();
    }
    // Plugs the simulator in as a virtual USB device with reports of reportSize
    // bytes and starts a window, which has USB selected. Call SKIP_WITHOUT_UHID first.
    void startUsb(std::size_t reportSize = procsim::kUhidReportSize)
    {
        sim.openUhid(reportSize);
        makeWindow();
    }
    void start(SimLink link)
    {
        switch (link) {
        case SimLink::Tcp: startTcp(); break;
        case SimLink::Pty: startPty(); break;
        case SimLink::Usb: startUsb(); break;
        }
    }

    // Selects TCP, types the loopback address and presses the connect button.
    void connectTcp()
    {
        w->ui().tcpRadio->setChecked(true);
        w->ui().addressBox->setText(QStringLiteral("127.0.0.1"));
        w->ui().connectButton->click();
    }
    // Selects the serial link, types the pseudo-terminal's path and connects.
    void connectSerial()
    {
        w->ui().serialRadio->setChecked(true);
        w->ui().serialPortBox->setEditText(QString::fromStdString(ptyPath));
        w->ui().connectButton->click();
    }
    // With USB selected, waits until Connect is offered for the processor (found
    // at start-up or when it appears) and presses it.
    void connectUsb()
    {
        ASSERT_TRUE(w->ui().usbRadio->isChecked());
        ASSERT_TRUE(until([&] { return w->ui().connectButton->isEnabled(); }, 10000)) << "the processor was not found";
        w->ui().connectButton->click();
    }
    // Connects and waits until the model query has been answered.
    void connectAndQuery(bool tcp = true) { connectAndQuery(tcp ? SimLink::Tcp : SimLink::Pty); }
    void connectAndQuery(SimLink link)
    {
        switch (link) {
        case SimLink::Tcp: connectTcp(); break;
        case SimLink::Pty: connectSerial(); break;
        case SimLink::Usb: ASSERT_NO_FATAL_FAILURE(connectUsb()); break;
        }
        ASSERT_TRUE(until([&] { return w->processor().isOpen(); }, 10000))
            << (w->dialogs.messages.empty() ? QString() : w->dialogs.messages[0].text).toStdString();
        ASSERT_TRUE(until([&] { return queryAnswered(); }, 10000)) << "model query not answered";
    }
    // The model query has had both its answers (it runs as soon as a link opens).
    bool queryAnswered() { return w->processor().runner().sequence() == SequenceRunner::Sequence::None; }
    // No sequence runs, waits for a reply or waits out a pause.
    bool sequenceIdle()
    {
        return !w->processor().runner().isBusy() && w->processor().runner().sequence() == SequenceRunner::Sequence::None;
    }
    bool linkOpen() { return w->processor().isOpen(); }

    // Runs the event loop until done() holds (bounded; fails the test on time-out).
    bool until(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return processEventsUntil(done, timeoutMs);
    }

    procsim::Simulator sim;
    // Bytes 0..9 of each reply the window's link received.
    std::vector<std::string> replies;
    std::uint16_t port = 0;
    std::string ptyPath;
    std::unique_ptr<TestWindow> w;
    // What the windows remember between runs, when several share it; each window's
    // own when empty.
    QString userSettingsFile;

    // A window with the platform's transports and its TCP port pointed at the simulator.
    void makeWindow()
    {
        TestWindow::Options options;
        options.systemLinks = true;
        options.userSettingsFile = userSettingsFile;
        if (port != 0)
            options.tcpPort = port;  // never 7 in tests, and only 127.0.0.1 is typed
        w = std::make_unique<TestWindow>(options);
        w->clock.setInstant(true, LongestPauseMs);
        replies.clear();
        QObject::connect(&w->processor().link(), &DeviceLink::received, &w->window(),
                         [this](const Reception& r) { replies.emplace_back(frameText(r.reply)); });
    }
    // The protocol's pauses are at most this long; time-outs are longer.
    static constexpr int LongestPauseMs = 500;
};

}  // namespace korvane::test
