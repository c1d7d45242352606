// The USB reader against a fake device: each report reaches the main thread through
// the hand-over, a reader blocked in its hand-over still ends when the main thread
// waits for it, and it ends by itself, reporting the loss, when the device goes
// away. Run under the thread sanitizer too (KORVANE_SANITIZE=thread).

#include "link/DevInReader.h"
#include "support/FakeLinks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace korvane::test {
namespace {

std::vector<std::uint8_t> report(const std::string& text)
{
    std::vector<std::uint8_t> bytes(65, 0xFF);
    bytes[0] = 0;
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    return bytes;
}

class DevInReaderTest : public ::testing::Test {
protected:
    DevInReaderTest() : handOver([this] { wakes++; }) {}

    // Serves hand-overs on this (the "main") thread until done() holds.
    void serveUntil(const std::function<bool()>& done) { handOver.serveUntil(done); }

    FakeHidController controller;
    FakeHidEntry& entry = controller.plugIn(DeviceVendorId, DeviceProductId);
    std::unique_ptr<HidDevice> device = controller.claim(DeviceVendorId, DeviceProductId);
    std::array<std::uint8_t, 2048> buffer{};
    std::atomic<int> wakes{0};
    HandOver handOver;
    std::vector<std::string> delivered;  // main thread only
    std::function<void()> deliver = [this] {
        delivered.emplace_back(reinterpret_cast<const char*>(buffer.data()) + 1, 4);
    };
    std::atomic<int> losses{0};  // reports of a lost device, from the reader thread
    std::function<void()> lost = [this] { ++losses; };
};

TEST_F(DevInReaderTest, EachReportIsHandedOverInOrderOnTheServingThread)
{
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, [&] {
        ranOn = std::this_thread::get_id();
        deliver();
    });
    for (const char* text : {"ONE.", "TWO.", "SIX."})
        entry.feed(report(text));
    serveUntil([&] { return delivered.size() == 3; });
    EXPECT_EQ(delivered, (std::vector<std::string>{"ONE.", "TWO.", "SIX."}));
    EXPECT_EQ(ranOn, mainThread);

    reader.terminate();
    serveUntil([&] { return reader.finished(); });
    EXPECT_EQ(reader.deliveries(), 3u);
}

TEST_F(DevInReaderTest, ReaderBlockedInItsHandOverEndsWhileTheMainThreadWaits)
{
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, deliver);
    entry.feed(report("LAST"));
    entry.feed(report("NEXT"));
    // Wait (without serving) until the reader has posted its hand-over.
    while (wakes.load() == 0)
        std::this_thread::yield();
    // The close path: ask it to end, then serve until it has. Were the hand-over
    // not served, both would wait for ever.
    reader.terminate();
    serveUntil([&] { return reader.finished(); });
    reader.join();
    EXPECT_EQ(delivered, std::vector<std::string>{"LAST"});
    EXPECT_EQ(entry.queued(), 1u);  // nothing read after the request
}

TEST_F(DevInReaderTest, IdleReaderSeesTheTerminateRequestAfterASlice)
{
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, deliver, lost);
    reader.terminate();
    serveUntil([&] { return reader.finished(); });
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(losses.load(), 0);
}

TEST_F(DevInReaderTest, UnpluggedDeviceEndsTheReaderAndIsReportedOnce)
{
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, deliver, lost);
    entry.feed(report("BYE."));
    serveUntil([&] { return delivered.size() == 1; });
    entry.unplug();
    serveUntil([&] { return reader.finished(); });
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(losses.load(), 1);
}

TEST_F(DevInReaderTest, DeviceGoingWhileTheLinkClosesIsNoNews)
{
    // The close asks the reader to end, then releases the device: a read failing
    // in between is not a lost device.
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, deliver, lost);
    reader.terminate();
    entry.unplug();
    serveUntil([&] { return reader.finished(); });
    EXPECT_EQ(losses.load(), 0);
}

TEST_F(DevInReaderTest, CancelledHandOverReleasesAndEndsTheReader)
{
    // The window going away: nothing serves hand-overs any more.
    TDevInThread reader(*device, buffer.data(), static_cast<int>(buffer.size()), handOver, deliver);
    entry.feed(report("LOST"));
    while (wakes.load() == 0)
        std::this_thread::yield();
    handOver.cancel();
    reader.join();
    EXPECT_TRUE(reader.finished());
    EXPECT_TRUE(delivered.empty());
}

}  // namespace
}  // namespace korvane::test
