// The reader's hand-over: the job runs on the serving thread while the reader
// waits, a main thread waiting for a reader keeps serving, and a cancel releases a
// waiting reader without running its job.

#include "link/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvane {
namespace {

TEST(HandOver, ReaderWaitsUntilTheServingThreadHasRunTheJob)
{
    std::atomic<int> posted{0};
    HandOver handOver([&] { ++posted; });
    std::thread::id ranOn;
    std::atomic<bool> readerBack{false};
    std::atomic<bool> ran{false};

    std::thread reader([&] {
        EXPECT_TRUE(handOver.run([&] { ranOn = std::this_thread::get_id(); ran = true; }));
        readerBack = true;
    });
    // serveUntil returns only once the job ran; the reader cannot be back before that.
    handOver.serveUntil([&] { return ran.load(); });
    reader.join();

    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(readerBack);
    EXPECT_EQ(posted, 1);
}

TEST(HandOver, MainThreadWaitingForAReaderToEndServesItsHandOvers)
{
    // A reader that hands over three times and then ends; the main thread waits for
    // its end and must serve the hand-overs meanwhile, or both would wait forever.
    HandOver handOver(nullptr);
    std::atomic<bool> ended{false};
    int served = 0;  // touched only by the jobs, on this thread
    std::thread reader([&] {
        for (int i = 0; i < 3; ++i)
            handOver.run([&] { ++served; });
        ended = true;
        handOver.wake();
    });
    handOver.serveUntil([&] { return ended.load(); });
    reader.join();
    EXPECT_EQ(served, 3);
}

TEST(HandOver, CancelReleasesAWaitingReaderWithoutRunningItsJob)
{
    std::atomic<bool> postedOnce{false};
    HandOver handOver([&] { postedOnce = true; });
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread reader([&] { result = handOver.run([&] { ran = true; }) ? 1 : 0; });
    while (!postedOnce)
        std::this_thread::yield();
    handOver.cancel();
    reader.join();
    handOver.serve();  // nothing is left to run

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
    // Later hand-overs are refused at once.
    EXPECT_FALSE(handOver.run([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace korvane
