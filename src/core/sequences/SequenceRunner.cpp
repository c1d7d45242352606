#include "core/sequences/SequenceRunner.h"

#include <algorithm>

namespace korvane {

namespace {
constexpr int PacingMs = 30;
}  // namespace

SequenceRunner::SequenceRunner(Clock& clock, DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                               QObject* parent)
    : QObject(parent),
      link_(link),
      commands_(commands),
      parameters_(parameters),
      paceTimer_(clock.createTimer()),
      closingTimer_(clock.createTimer()),
      replyTimer_(clock.createTimer())
{
    paceTimer_->onTimeout = [this] {
        takeHeldReplies();
        updateStartable();
    };
    closingTimer_->onTimeout = [this] { closingWaitOver(); };
    replyTimer_->onTimeout = [this] { replyTimeUp(); };
    connect(&link_, &DeviceLink::opened, this, [this] { updateStartable(); });
    connect(&link_, &DeviceLink::closed, this, [this] { linkClosed(); });
}

SequenceRunner::~SequenceRunner() = default;

bool SequenceRunner::pausing() const
{
    return paceTimer_->isActive() || closing_ != Sequence::None || heldByOthers_;
}

SequenceRunner::Start SequenceRunner::checkStart() const
{
    if (!link_.isOpen())
        return Start::NoLink;
    return busy_ || pausing() ? Start::Busy : Start::Started;
}

void SequenceRunner::updateStartable()
{
    const bool startable = checkStart() == Start::Started;
    if (startable == startable_)
        return;
    startable_ = startable;
    emit startableChanged(startable);
}

void SequenceRunner::begin(Sequence sequence, std::int32_t firstStep)
{
    ++generation_;
    sequence_ = sequence;
    row_ = findStepRow(firstStep);
    modelQueryLate_ = false;
}

SequenceRunner::Start SequenceRunner::readBack()
{
    const Start start = checkStart();
    if (start != Start::Started)
        return start;
    link_.discardInput();
    begin(Sequence::ReadBack, ReadBackFirstStep);
    setProgress({0, 0, ReadBackProgressSpan});
    setBusy(true);
    if (send(commands_.firstReadRequest()))
        replyTimer_->start(ReplyTimeoutMs);
    return Start::Started;
}

SequenceRunner::Start SequenceRunner::write(int progressSpan)
{
    const Start start = checkStart();
    if (start != Start::Started)
        return start;
    link_.discardInput();
    begin(Sequence::Write, WriteFirstStep);
    setProgress({WriteFirstStep, WriteFirstStep, WriteFirstStep + progressSpan});
    setBusy(true);
    if (send(commands_.shiftMarkerRight()))  // "S00MMB+001" opens every write
        replyTimer_->start(ReplyTimeoutMs);
    return Start::Started;
}

SequenceRunner::Start SequenceRunner::startModelQuery()
{
    const Start start = checkStart();
    if (start != Start::Started)
        return start;
    begin(Sequence::ModelQuery, ModelQueryFirstStep);
    if (send(commands_.resolutionQuery()))
        replyTimer_->start(ReplyTimeoutMs);
    updateStartable();
    return Start::Started;
}

void SequenceRunner::replyArrived(const Frame& reply)
{
    // Bytes that are no reply answer nothing: the sequence waits on as in silence,
    // and its time-out is not put off.
    if (!link_.isOpen() || !isReplyFrame(reply))
        return;
    if (pausing()) {
        held_.push_back(reply);
        return;
    }
    handleReply(reply);
    updateStartable();
}

void SequenceRunner::takeHeldReplies()
{
    while (!held_.empty() && !pausing() && link_.isOpen()) {
        const Frame reply = held_.front();
        held_.pop_front();
        handleReply(reply);
    }
}

void SequenceRunner::handleReply(const Frame& reply)
{
    // While a read-back or write is busy, and while the model query is in time,
    // every reply gives the processor a fresh 2000 ms for the next one, counted
    // from when the frame that asks for it has been handed to the link; at any
    // other time a reply leaves the timer stopped.
    const bool rearm = busy_ || modelQueryInTime();
    replyTimer_->stop();

    const StepRow* row = row_;
    if (!row) {
        if (rearm)
            replyTimer_->start(ReplyTimeoutMs);
        return;
    }
    const int value = decodeReplyValue(reply.data(), row->step);
    if (sequence_ == Sequence::ReadBack || sequence_ == Sequence::Write)
        setProgress({std::clamp(row->step, progress_.minimum, progress_.maximum), progress_.minimum, progress_.maximum});

    const unsigned generation = generation_;
    switch (row->action) {
    case ReplyAction::Store:
        parameters_.setValue(row->param, value);  // clamped into the value's range
        break;
    case ReplyAction::Resolution:
        applyResolutionIndex(parameters_, value);
        break;
    case ReplyAction::Model:
        applyDeviceModel(parameters_, value);
        setDeviceInfo(describeDevice(parameters_, value));
        break;
    case ReplyAction::None:
        break;
    }
    if (generation != generation_)
        return;  // a listener ended this sequence or started another one meanwhile

    const bool single = parameters_.singleOutputMode() && row->singleNextStep >= 0;
    const FramePlan& next = single ? row->singleNext : row->next;
    const std::int32_t nextStep = single ? row->singleNextStep : row->nextStep;
    if (next.kind != FrameKind::None) {
        row_ = findStepRow(nextStep);
        // A write carries the value as it is now, not as it was at the start.
        if (sendPaced(commands_.stepFrame(next, next.param >= 0 ? parameters_.value(next.param) : 0)) && rearm)
            replyTimer_->start(ReplyTimeoutMs);
    } else if (row->endsSequence) {
        closing_ = sequence_;
        sequence_ = Sequence::None;
        row_ = nullptr;
        if (rearm)
            replyTimer_->start(ReplyTimeoutMs);
        closingTimer_->start(EndOfSequenceWaitMs);
    } else {
        // The model query's last answer: nothing more is awaited.
        const Sequence done = sequence_;
        sequence_ = Sequence::None;
        row_ = nullptr;
        emit finished(done);
    }
}

bool SequenceRunner::send(const Frame& frame)
{
    const DeviceLink::SendResult result = link_.sendFrame(frame);
    if (!result.ok)
        endForFailedSend(result.error, true);
    return result.ok;
}

bool SequenceRunner::sendPaced(const Frame& frame)
{
    if (!send(frame))
        return false;
    paceTimer_->start(PacingMs);
    return true;
}

void SequenceRunner::frameDropped(const QString& message)
{
    // After a time-out the sequence only waited for a late reply, which the frame
    // that never went out cannot bring; the user has heard of it already.
    const bool timeOutTold = sequence_ == Sequence::ModelQuery ? modelQueryLate_
                                                               : sequence_ != Sequence::None && !busy_;
    endForFailedSend(message, !timeOutTold);
}

void SequenceRunner::endForFailedSend(const QString& message, bool tell)
{
    stop();
    updateStartable();
    if (tell)
        emit failed(message);
}

void SequenceRunner::closingWaitOver()
{
    const Sequence done = closing_;
    closing_ = Sequence::None;
    replyTimer_->stop();
    // Replies that came during the wait find no sequence waiting for them; they are
    // taken once the sequence is no longer busy (so they re-arm no time-out), and
    // before anyone hears of its end and could start the next sequence.
    setBusy(false, [this] {
        takeHeldReplies();
        updateStartable();
    });
    emit finished(done);
}

void SequenceRunner::replyTimeUp()
{
    // The sequence keeps its step, so that a late reply carries it on.
    if (modelQueryInTime() && !busy_) {
        modelQueryLate_ = true;
        emit modelQueryTimedOut();
        return;
    }
    // No longer busy while the time-out is told, so that a late reply meanwhile
    // re-arms no time-out; the waiting panel stays up under the message and goes
    // when it has been told.
    setBusy(false, [this] { emit timedOut(); });
}

void SequenceRunner::ignoreReplies()
{
    ++generation_;
    sequence_ = Sequence::None;
    row_ = nullptr;
    if (!busy_)
        replyTimer_->stop();  // an unanswered model query ends here too
}

void SequenceRunner::holdReplies(bool hold)
{
    heldByOthers_ = hold;
    if (!hold)
        takeHeldReplies();
    updateStartable();
}

void SequenceRunner::stop()
{
    ++generation_;
    paceTimer_->stop();
    closingTimer_->stop();
    replyTimer_->stop();
    held_.clear();
    sequence_ = Sequence::None;
    closing_ = Sequence::None;
    row_ = nullptr;
    setBusy(false);
}

void SequenceRunner::cancel()
{
    heldByOthers_ = false;
    stop();
    updateStartable();
}

void SequenceRunner::linkClosed()
{
    cancel();
    if (link_.kind() == LinkKind::Serial)
        applyDeviceModel(parameters_, 0);
    setDeviceInfo({});
}

void SequenceRunner::setBusy(bool busy, const std::function<void()>& beforeTelling)
{
    const bool changed = busy != busy_;
    busy_ = busy;
    if (beforeTelling)
        beforeTelling();
    if (changed && busy_ == busy)
        emit busyChanged(busy);
    updateStartable();
}

void SequenceRunner::setProgress(Progress progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    emit progressChanged(progress);
}

void SequenceRunner::setDeviceInfo(const DeviceInfo& info)
{
    if (info.modelName == deviceInfo_.modelName && info.resolutionText == deviceInfo_.resolutionText &&
        info.modelValue == deviceInfo_.modelValue)
        return;
    deviceInfo_ = info;
    emit deviceInfoChanged(info);
}

}  // namespace korvane
