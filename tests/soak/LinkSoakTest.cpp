// Soak: 1 000 link open/close cycles over TCP on 127.0.0.1 and over a
// pseudo-terminal against the processor simulator, with a read-back every 100
// cycles. Every wait is bounded, so a deadlock fails the test instead of hanging
// it; open descriptors and threads are counted at the start and at the end and
// must not have grown.

#include "core/params/ParameterTable.h"
#include "procsim/Simulator.h"
#include "support/core/EventLoop.h"
#include "support/core/SimulatorLinks.h"
#include "support/gui/TestWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <memory>
#include <string>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int Cycles = 1000;
constexpr int ReadBackEvery = 100;
// Generous: a cycle takes milliseconds, also under the thread sanitizer.
constexpr int StepTimeoutMs = 10000;

std::size_t entriesIn(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Everything the soak test knows of the window: choosing a link, opening and
// closing it, and reading a slot back.
class WindowLink {
public:
    WindowLink(SimLink kind, procsim::Simulator& sim) : kind_(kind), sim_(sim)
    {
        TestWindow::Options options;
        options.systemLinks = true;
        if (kind == SimLink::Tcp)
            options.tcpPort = sim.listenTcp(0, "127.0.0.1");  // never 7, and only loopback is typed
        else
            ptyPath_ = sim.openPty();
        window_ = std::make_unique<TestWindow>(options);
        // The protocol's pauses pass at once; its time-outs never come.
        window_->clock.setInstant(true, 500);
        auto& ui = window_->ui();
        if (kind == SimLink::Tcp) {
            ui.tcpRadio->setChecked(true);
            ui.addressBox->setText(QStringLiteral("127.0.0.1"));
        } else {
            ui.serialRadio->setChecked(true);
            ui.serialPortBox->setEditText(QString::fromStdString(ptyPath_));
        }
    }

    // Connects and waits until the model query has been answered.
    ::testing::AssertionResult open()
    {
        Processor& processor = window_->processor();
        window_->ui().connectButton->click();
        if (!processEventsUntil([&] { return processor.linkState() != DeviceLink::State::Opening; }, StepTimeoutMs) ||
            !processor.isOpen())
            return ::testing::AssertionFailure() << "link did not open";
        if (!processEventsUntil([&] { return idle(); }, StepTimeoutMs))
            return ::testing::AssertionFailure() << "model query stuck";
        return ::testing::AssertionSuccess();
    }

    // Closes; over TCP also waits until the simulator has seen the connection end,
    // so that its side of the socket is gone too.
    ::testing::AssertionResult close()
    {
        window_->ui().connectButton->click();
        if (window_->processor().linkState() != DeviceLink::State::Closed)
            return ::testing::AssertionFailure() << "link did not close";
        ++closes_;
        if (kind_ == SimLink::Tcp && !sim_.waitForDisconnections(closes_, std::chrono::milliseconds(StepTimeoutMs)))
            return ::testing::AssertionFailure() << "simulator did not see close " << closes_;
        return ::testing::AssertionSuccess();
    }

    // Reads the selected slot (A) into the sliders; returns TV1's top-left x.
    ::testing::AssertionResult readBack(int& topLeftX)
    {
        window_->ui().readButton->click();
        if (!window_->processor().runner().isBusy())
            return ::testing::AssertionFailure() << "read-back did not start";
        if (!processEventsUntil([&] { return idle(); }, StepTimeoutMs))
            return ::testing::AssertionFailure() << "read-back stuck";
        topLeftX = window_->ui().topLeftX1Slider->value();
        return ::testing::AssertionSuccess();
    }

    std::size_t messagesShown() const { return window_->dialogs.messages.size(); }

private:
    // No sequence runs or waits for a reply.
    bool idle()
    {
        const SequenceRunner& runner = window_->processor().runner();
        return !runner.isBusy() && runner.sequence() == SequenceRunner::Sequence::None;
    }

    SimLink kind_;
    procsim::Simulator& sim_;
    std::string ptyPath_;
    std::unique_ptr<TestWindow> window_;
    int closes_ = 0;
};

class LinkSoak : public ::testing::TestWithParam<SimLink> {};

TEST_P(LinkSoak, ThousandOpenCloseCyclesLeakNothing)
{
    procsim::Simulator sim;
    WindowLink link(GetParam(), sim);

    // The first cycle creates what lives for the rest of the run (Qt's socket
    // notifiers and the like); the counts are taken after it.
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.close());
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");

    QElapsedTimer elapsed;
    elapsed.start();
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        ASSERT_TRUE(link.open()) << "cycle " << cycle;
        if (cycle % ReadBackEvery == 0) {
            const int expected = cycle / ReadBackEvery * 7;  // a new value for each read-back
            sim.setCorner('A', 'A', 'X', expected);
            int read = -1;
            ASSERT_TRUE(link.readBack(read)) << "cycle " << cycle;
            EXPECT_EQ(read, expected) << "cycle " << cycle;
            sim.clearRecords();  // the records would otherwise grow with every cycle
        }
        ASSERT_TRUE(link.close()) << "cycle " << cycle;
    }
    EXPECT_EQ(link.messagesShown(), 0u);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
    std::printf("%d cycles in %lld ms\n", Cycles, static_cast<long long>(elapsed.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkSoak, ::testing::Values(SimLink::Tcp, SimLink::Pty), simLinkTestName);

}  // namespace
