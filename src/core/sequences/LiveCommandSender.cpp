/*
 * Sends changed parameters to the processor one unit at a time, paced by a single timer.
 * startNextUnit takes the oldest waiting parameter and sends a shift marker first if one is
 * needed. After the marker's wait, sendValue builds and sends the value frame, and waitOver then
 * ends the unit and starts the next one. The sequence runner holds its replies from the start of a
 * unit until it ends. stop empties the queue and releases the hold when the queue runs out, when a
 * send fails or when the link closes.
 */
#include "core/sequences/LiveCommandSender.h"

#include <algorithm>

namespace korvane {

namespace {
constexpr int CornerWaitMs = 60;  // after a corner value's frame
constexpr int ShortWaitMs = 10;   // after a shift marker and after any other value's frame
}  // namespace

LiveCommandSender::LiveCommandSender(Clock& clock, DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                                     SequenceRunner& runner, QObject* parent)
    : QObject(parent),
      link_(link),
      commands_(commands),
      parameters_(parameters),
      runner_(runner),
      waitTimer_(clock.createTimer())
{
    waitTimer_->onTimeout = [this] { waitOver(); };
    connect(&parameters_, &ParameterSet::valueChanged, this, [this](int param) { valueChanged(param); });
    connect(&link_, &DeviceLink::closed, this, [this] { cancel(); });
}

LiveCommandSender::~LiveCommandSender() = default;

void LiveCommandSender::setRealTime(bool on)
{
    realTime_ = on;
}

bool LiveCommandSender::gateOpen() const
{
    return link_.isOpen() && realTime_ && !runner_.isBusy();
}

bool LiveCommandSender::sendable(int param) const
{
    // Non-corner parameters are always sent; a corner value is sent only while its output is in
    // use.
    return isCorner(Params[param].kind) ? parameters_.outputInUse(Params[param].output) : true;
}

void LiveCommandSender::valueChanged(int param)
{
    if (!gateOpen() || !sendable(param))
        return;
    // A unit whose frame is not built yet will carry the latest value anyway.
    if (param == current_ && phase_ == Phase::MarkerWait)
        return;
    // Each parameter waits at most once, because sendValue reads its value only when it builds the
    // frame. During ValueWait the current parameter is no longer in waiting_, so a new change
    // queues it again.
    if (std::ranges::find(waiting_, param) != waiting_.end())
        return;
    waiting_.push_back(param);
    // Outside Idle, waitOver starts the next unit when the current one ends.
    if (phase_ == Phase::Idle)
        startNextUnit();
}

void LiveCommandSender::startNextUnit()
{
    // Entries whose output went out of use while they waited are dropped here rather than sent.
    while (!waiting_.empty() && !sendable(waiting_.front()))
        waiting_.erase(waiting_.begin());  // single-output mode began after it changed
    if (waiting_.empty() || !link_.isOpen()) {
        stop();
        return;
    }
    current_ = waiting_.front();
    waiting_.erase(waiting_.begin());
    setBusy(true);
    // The hold begins before the first frame of the unit, so every reply that arrives during its
    // waits is held.
    runner_.holdReplies(true);

    const ParamInfo& info = Params[current_];
    if (isCorner(info.kind) && parameters_.shiftMode(info.output)) {
        const Frame& marker = isTopLeft(info.kind) ? commands_.shiftMarkerLeft() : commands_.shiftMarkerRight();
        // On failure, send has already stopped everything and reported the error.
        if (!send(marker))
            return;
        phase_ = Phase::MarkerWait;
        waitTimer_->start(ShortWaitMs);
        return;
    }
    sendValue();
}

void LiveCommandSender::sendValue()
{
    if (current_ == param::corner(1, ParamKind::TopLeftX))
        runner_.ignoreReplies();
    // The value is read now, so a value that changed during the marker wait goes out with its
    // latest setting.
    if (!send(commands_.valueFrame(current_, parameters_.value(current_))))
        return;
    phase_ = Phase::ValueWait;
    waitTimer_->start(isCorner(Params[current_].kind) ? CornerWaitMs : ShortWaitMs);
}

void LiveCommandSender::waitOver()
{
    if (phase_ == Phase::MarkerWait) {
        sendValue();
        return;
    }
    phase_ = Phase::Idle;
    current_ = -1;
    // Replies that came during the unit are taken before the next unit goes out.
    runner_.holdReplies(false);
    emit unitDone();
    // A unitDone handler may already have started a unit (a value change arriving through
    // valueChanged), and this check keeps a second unit from starting.
    if (phase_ == Phase::Idle)
        startNextUnit();
}

bool LiveCommandSender::send(const Frame& frame)
{
    const DeviceLink::SendResult result = link_.sendFrame(frame);
    if (result.ok)
        return true;
    stop();
    emit failed(result.error);
    return false;
}

void LiveCommandSender::stop()
{
    waitTimer_->stop();
    waiting_.clear();
    // busy_ also covers a marker send that failed in startNextUnit while phase_ was still Idle.
    // The hold is released only if a unit may have taken it.
    const bool held = phase_ != Phase::Idle || busy_;
    phase_ = Phase::Idle;
    current_ = -1;
    if (held)
        runner_.holdReplies(false);
    setBusy(false);
}

void LiveCommandSender::cancel()
{
    stop();
}

void LiveCommandSender::setBusy(bool busy)
{
    // busyChanged is emitted only on a real change, so listeners never see two false values in a
    // row.
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}

}  // namespace korvane
