// How readers hand over what they read: copies posted to the link's thread, in
// order, nothing lost while that thread is busy, nothing reported after close(),
// and stopping that never waits for the link's thread. The USB link with a fake
// device is the vehicle; the TCP link's reader is the same class.

#include "core/link/UsbLink.h"
#include "support/core/FakeTransports.h"
#include "support/core/LinkEvents.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace korvane::test {
namespace {

std::vector<std::uint8_t> numbered(int n)
{
    const std::string text = std::to_string(n);
    std::vector<std::uint8_t> report{0};
    report.insert(report.end(), text.begin(), text.end());
    return report;
}

// The number a numbered report carried, read back from its reception's envelope.
int numberIn(const Reception& reception)
{
    int n = 0;
    for (std::size_t i = 0; i < reception.envelope.size() && std::isdigit(reception.envelope[i]); ++i)
        n = n * 10 + (reception.envelope[i] - '0');
    return n;
}

class ReaderThreadTest : public ::testing::Test {
protected:
    ReaderThreadTest() : processor(hid.plugInProcessor()) {}

    void openLink()
    {
        link = std::make_unique<UsbLink>(LinkAddress{LinkKind::Usb, QString(), 7}, discovery, clock);
        events = std::make_unique<LinkEvents>(*link);
        link->open();
        ASSERT_TRUE(processEventsUntil([&] { return !events->events.empty(); }));
        ASSERT_TRUE(link->isOpen());
    }
    // Whether the receptions carry 0, 1, 2, ... in this order.
    bool countedInOrder() const
    {
        for (std::size_t i = 0; i < events->receptions.size(); ++i)
            if (numberIn(events->receptions[i]) != static_cast<int>(i))
                return false;
        return true;
    }

    ManualClock clock;
    FakeHidController hid;
    FakeHidEntry& processor;
    HidDiscovery discovery{hid};
    std::unique_ptr<UsbLink> link;
    std::unique_ptr<LinkEvents> events;
};

TEST_F(ReaderThreadTest, EverythingReadWhileTheLinksThreadIsBusyArrivesInOrderOnThatThread)
{
    openLink();
    constexpr int Count = 300;
    for (int i = 0; i < Count; ++i)
        processor.feed(numbered(i));
    // This thread serves no events meanwhile: the reader reads everything anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processor.reads() < Count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(processor.reads(), Count);
    EXPECT_TRUE(events->receptions.empty());

    ASSERT_TRUE(processEventsUntil([&] { return events->receptions.size() == Count; }));
    EXPECT_TRUE(countedInOrder());
    EXPECT_FALSE(events->onForeignThread);
}

TEST_F(ReaderThreadTest, CloseDuringAFloodStopsTheReaderAndReportsNothingMore)
{
    openLink();
    processor.flood();
    ASSERT_TRUE(processEventsUntil([&] { return events->receptions.size() >= 100; }));
    link->close();
    const std::size_t atClose = events->receptions.size();
    EXPECT_FALSE(processor.claimed);  // the reader ended before the device was given back
    const int readsAtClose = processor.reads();

    runEventLoopFor(50);
    EXPECT_EQ(events->receptions.size(), atClose);
    EXPECT_EQ(processor.reads(), readsAtClose);
    EXPECT_EQ(events->events, (std::vector<std::string>{"opened", "closed"}));
    EXPECT_TRUE(countedInOrder());
}

TEST_F(ReaderThreadTest, CloseFromWithinAReceptionDoesNotWaitForItself)
{
    openLink();
    events->onReception = [&](const Reception&) { link->close(); };
    processor.flood();
    ASSERT_TRUE(processEventsUntil([&] { return events->events.size() == 2; }));
    runEventLoopFor(20);
    EXPECT_EQ(events->receptions.size(), 1u);
    EXPECT_EQ(events->events.back(), "closed");
}

TEST_F(ReaderThreadTest, CloseWakesAReaderWaitingForInput)
{
    // Without the wake the read below would wait for ever, and close() with it.
    processor.waitsForever = true;
    openLink();
    runEventLoopFor(20);
    link->close();
    EXPECT_FALSE(processor.claimed);
    EXPECT_EQ(events->events.back(), "closed");
}

TEST_F(ReaderThreadTest, DestroyingALinkDuringAFloodDropsWhatItsReaderPosted)
{
    openLink();
    processor.flood();
    ASSERT_TRUE(processEventsUntil([&] { return events->receptions.size() >= 10; }));
    link.reset();
    EXPECT_FALSE(processor.claimed);
    const std::size_t atReset = events->receptions.size();
    runEventLoopFor(20);
    EXPECT_EQ(events->receptions.size(), atReset);
}

TEST_F(ReaderThreadTest, AReopenedLinkReportsOnlyWhatItsNewReaderRead)
{
    openLink();
    processor.flood();
    ASSERT_TRUE(processEventsUntil([&] { return !events->receptions.empty(); }));
    // Let the reader post more than this thread serves before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    link->close();
    const std::size_t atClose = events->receptions.size();
    link->open();

    bool beforeReopened = false;
    events->onReception = [&](const Reception&) { beforeReopened = beforeReopened || events->events.size() < 3; };
    ASSERT_TRUE(processEventsUntil([&] { return events->events.size() == 3 && events->receptions.size() > atClose + 5; }));
    EXPECT_EQ(events->events, (std::vector<std::string>{"opened", "closed", "opened"}));
    EXPECT_FALSE(beforeReopened);
}

}  // namespace
}  // namespace korvane::test
