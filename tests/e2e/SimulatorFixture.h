#pragma once
// End-to-end fixture: the real main window with its real transports, talking to the
// processor simulator over TCP on 127.0.0.1 (an ephemeral port) or over a
// pseudo-terminal. Waits use the fake clock, so the protocol's pauses cost nothing;
// only the I/O itself is real.

#include "procsim/Simulator.h"
#include "support/EventLoop.h"
#include "support/TestWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <memory>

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

    // Selects TCP, types the loopback address and presses the connect button.
    void connectTcp()
    {
        w->ui().RBTCP->setChecked(true);
        w->ui().IpAddressBox->setText(QStringLiteral("127.0.0.1"));
        w->ui().CNTBTN->click();
    }
    // Selects the serial link, types the pseudo-terminal's path and connects.
    void connectSerial()
    {
        w->ui().RBCOM->setChecked(true);
        w->ui().ComComboBox1->setEditText(QString::fromStdString(ptyPath));
        w->ui().CNTBTN->click();
    }
    // Connects and waits until the model query has been answered.
    void connectAndQuery(bool tcp = true)
    {
        tcp ? connectTcp() : connectSerial();
        ASSERT_TRUE(w->state().LinkOpen);
        ASSERT_TRUE(processEventsUntil([&] { return w->state().ReplyStep == 9999; }))
            << "model query not answered, step " << w->state().ReplyStep;
    }

    // Runs the event loop until done() holds (bounded; fails the test on time-out).
    bool until(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        return processEventsUntil(done, timeoutMs);
    }

    procsim::Simulator sim;
    std::uint16_t port = 0;
    std::string ptyPath;
    std::unique_ptr<TestWindow> w;

private:
    void makeWindow()
    {
        TestWindow::Options options;
        options.systemLinks = true;
        options.tcpPort = port;  // never 7 in tests, and only 127.0.0.1 is typed
        w = std::make_unique<TestWindow>(options);
    }
};

}  // namespace korvane::test
