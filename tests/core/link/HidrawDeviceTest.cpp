// A claimed hidraw device can be woken from a read by another thread, so a USB
// link's close never waits for the read's time-out. A socket pair stands in for
// the node.

#include "core/link/platform/HidrawController.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <future>

namespace korvane {
namespace {

TEST(HidrawDevice, AnInterruptEndsTheReadWaitingNowAndEveryLaterOne)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    HidReportLengths lengths;
    lengths.input = lengths.output = 65;
    auto device = makeHidrawDevice("/dev/hidrawPAIR", ends[0], lengths, {});

    // A read that would wait a minute for a report.
    auto waiting = std::async(std::launch::async, [&] {
        std::array<std::uint8_t, 65> buffer{};
        return device->readReport(buffer.data(), 65, 60 * 1000);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    device->interruptRead();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);

    // A report waiting now is not taken any more: the reader is being stopped.
    ASSERT_EQ(::write(ends[1], "report", 6), 6);
    std::array<std::uint8_t, 65> buffer{};
    EXPECT_EQ(device->readReport(buffer.data(), 65, 60 * 1000), 0);
    ::close(ends[1]);
}

}  // namespace
}  // namespace korvane
