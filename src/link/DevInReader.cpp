#include "link/DevInReader.h"

#include <algorithm>
#include <utility>

namespace korvane {

TDevInThread::TDevInThread(HidDevice& device, std::uint8_t* buffer, int capacity, HandOver& handOver,
                           std::function<void()> deliver, std::function<void()> lost)
    : device_(device),
      buffer_(buffer),
      capacity_(capacity),
      handOver_(handOver),
      deliver_(std::move(deliver)),
      lost_(std::move(lost))
{
    thread_ = std::thread([this] { loop(); });
}

TDevInThread::~TDevInThread()
{
    terminate();
    join();
}

void TDevInThread::terminate()
{
    terminated_ = true;
}

void TDevInThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TDevInThread::loop()
{
    while (!terminated_) {
        // One whole input report; the claim refused devices whose reports do not fit.
        const int length = std::min(device_.inputReportLength(), capacity_);
        if (length <= 0)
            break;
        const int read = device_.readReport(buffer_, length, ReadSliceMs);
        if (read < 0) {
            // The device is gone or hung up. A read failing because the link is
            // being closed is no news.
            if (!terminated_ && lost_)
                lost_();
            break;
        }
        if (read == 0 || terminated_)
            continue;  // a slice without a report: look at the terminate request
        if (!handOver_.run(deliver_))
            break;  // the hand-over was cancelled: the window is going away
        ++deliveries_;
    }
    finished_ = true;
    handOver_.wake();  // a main thread waiting for this reader to end looks again
}

}  // namespace korvane
