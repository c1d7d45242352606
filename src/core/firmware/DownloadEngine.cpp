/*
 * Runs one firmware download as a state machine over the rows of DownloadStates, with one packet
 * in flight at a time. start() sends the first packet, and each answer the owner passes in goes
 * through takeAnswer() to step(). step() builds the next packet in packet_ and sends it, arming
 * answerTimer_. Every way out (a check, a time-out, the link closing, cancel) goes through end()
 * or succeed() to finish(), which clears the state so that each download yields one result.
 * Between board probes, probePause_ holds incoming envelopes in held_ until the next probe has
 * gone out.
 */
#include "core/firmware/DownloadEngine.h"

#include "core/texts/MessageTexts.h"

#include <algorithm>
#include <limits>

namespace korvane {

using firmware::StepAction;

// ---- Progress and results ----

int DownloadProgress::percent() const
{
    return firmware::progressPercent(position, minimum, maximum);
}

DownloadProgress DownloadProgress::forImage(std::uint64_t size, std::int64_t position)
{
    // The range pads a tenth of the image on each side, using whole division. For a size of 1000
    // it runs from -100 to 1100, so position 0 shows 8% and position 1000 shows 91%.
    const auto whole = static_cast<std::int64_t>(size);
    const std::int64_t tenth = whole / 10;
    return {position, -tenth, whole + tenth, true};
}

DownloadProgress::IntBar DownloadProgress::onIntBar() const
{
    constexpr std::int64_t limit = std::numeric_limits<int>::max();
    const std::int64_t extent = std::max(maximum, -minimum);
    // For a maximum of 3,000,000,000 the divisor is 3e9 / 2147483647 + 1 = 2, which brings the
    // range within int.
    const std::int64_t divisor = extent > limit ? extent / limit + 1 : 1;
    return {static_cast<int>(minimum / divisor), static_cast<int>(maximum / divisor),
            static_cast<int>(position / divisor)};
}

QString DownloadResult::text() const
{
    switch (outcome) {
    case DownloadOutcome::Succeeded:
        return QStringLiteral("Process Done!! [ %1s ]").arg(seconds);
    case DownloadOutcome::ChecksumMismatch:
        // No space is put between the words and the four hex digits of the 16-bit checksum the
        // processor reported.
        return QStringLiteral("Process Error!!") + QString::fromStdString(firmware::hex16(reportedChecksum));
    case DownloadOutcome::BoardNotFound:
        return QStringLiteral("Board not found!!");
    case DownloadOutcome::NoAnswer:
    case DownloadOutcome::LinkLost:
        return communicationErrorText();
    case DownloadOutcome::Cancelled:
        break;
    }
    // Cancelled breaks out of the switch to here, so it has no text.
    return QString();
}

QString DownloadResult::followUp() const
{
    if (outcome != DownloadOutcome::NoAnswer || !firmwareStateUnknown)
        return QString();
    return QStringLiteral("The processor's firmware state is unknown; the download can be started again.");
}

// ---- Engine ----

DownloadEngine::DownloadEngine(Clock& clock, DeviceLink& link, QObject* parent)
    : QObject(parent), link_(link), clock_(clock), answerTimer_(clock.createTimer()), probePause_(clock.createTimer())
{
    // Bytes that no packet writes stay 0xFF until some later packet sets them.
    packet_.fill(0xFF);
    answerTimer_->onTimeout = [this] { answerTimedOut(); };
    probePause_->onTimeout = [this] { resumeAfterProbePause(); };
    connect(&link_, &DeviceLink::closed, this, &DownloadEngine::linkClosed);
}

DownloadEngine::~DownloadEngine() = default;

DownloadEngine::Start DownloadEngine::start(std::shared_ptr<const FirmwareImage> image, firmware::DownloadFlow flow)
{
    // Busy is checked before the link, so a running download is never disturbed by a second call.
    if (isRunning())
        return Start::Busy;
    if (!link_.isOpen() || !link_.offersDownload())
        return Start::NoLink;
    Q_ASSERT(image);
    image_ = std::move(image);
    state_ = firmware::firstDownloadState(flow);
    readPos_ = 0;
    boardMask_ = 0;
    zeroProbeAnswers_ = 0;
    startSent_ = false;
    held_.clear();
    startTick_ = clock_.tickMs();
    // Each flow's first row is SendStart or SendProbe, and neither reads the answer, so passing
    // null is harmless.
    step(nullptr);  // the first state sends without an answer
    return Start::Started;
}

void DownloadEngine::receptionArrived(const Reception& reception)
{
    // A reply frame answers a command frame sent before the download began (the
    // model query's late answer), never a download packet: taken as one, it would
    // put every later answer one packet behind.
    if (!isRunning() || !reception.hasEnvelope || isReplyFrame(reception.reply))
        return;
    // During the pause no probe is outstanding. Envelopes are queued and fed in order once
    // resumeAfterProbePause has sent the next probe.
    if (probePause_->isActive()) {
        held_.push_back(reception.envelope);
        return;
    }
    takeAnswer(reception.envelope);
}

void DownloadEngine::takeAnswer(const Envelope& answer)
{
    // The packet it answers is no longer overdue.
    answerTimer_->stop();
    step(answer.data());
}

void DownloadEngine::cancel()
{
    end({DownloadOutcome::Cancelled});
}

void DownloadEngine::linkClosed(DeviceLink::CloseReason reason)
{
    // Only a requested close counts as a cancel. Any other reason is LinkLost, and peerClosed
    // tells a closed connection from a vanished device.
    if (reason == DeviceLink::CloseReason::Requested) {
        end({DownloadOutcome::Cancelled});
        return;
    }
    DownloadResult lost{DownloadOutcome::LinkLost};
    lost.peerClosed = reason == DeviceLink::CloseReason::PeerClosed;
    end(lost);
}

void DownloadEngine::send(int timeoutMs)
{
    // A packet that could not go out is not reported: like an unanswered one, it
    // ends the download at its time-out.
    link_.sendPacket(packet_);
    // The timer starts only after the send call, so the time-out counts from the moment the packet
    // went out.
    answerTimer_->start(timeoutMs);
}

void DownloadEngine::answerTimedOut()
{
    DownloadResult result{DownloadOutcome::NoAnswer};
    // If the start packet went out, the processor may already be writing flash, so followUp()
    // warns about it.
    result.firmwareStateUnknown = startSent_;
    end(result);
}

void DownloadEngine::sendProbe()
{
    firmware::putControlPacket(packet_.data(), firmware::code::BoardProbe);
    send(ControlPacketTimeoutMs);
}

void DownloadEngine::resumeAfterProbePause()
{
    // This guard covers a pause timer that fires after the download has ended.
    if (!isRunning())
        return;
    sendProbe();
    // Envelopes that arrived during the pause are taken as answers now, in order.
    while (isRunning() && !probePause_->isActive() && !held_.empty()) {
        const Envelope answer = held_.front();
        held_.pop_front();
        takeAnswer(answer);
    }
}

void DownloadEngine::report(std::int64_t position, bool showsPercent)
{
    DownloadProgress progress = DownloadProgress::forImage(image_->bytes().size(), position);
    progress.showsPercent = showsPercent;
    emit progressChanged(progress);
}

void DownloadEngine::reportFull()
{
    // This reports the padded maximum, for example 1100 for a 1000-byte image, which reads as
    // 100%.
    report(DownloadProgress::forImage(image_->bytes().size()).maximum);
}

bool DownloadEngine::checksum16Matches(const std::uint8_t* answer) const
{
    // The standard and prefix flows compare the reported 16 bits with the lower
    // half of the byte sum.
    return firmware::getU16(answer, firmware::AnswerOffset) == static_cast<std::uint16_t>(image_->checksum());
}

DownloadResult DownloadEngine::mismatch(const std::uint8_t* answer) const
{
    DownloadResult result{DownloadOutcome::ChecksumMismatch};
    result.reportedChecksum = firmware::getU16(answer, firmware::AnswerOffset);
    result.expectedChecksum = image_->checksum();
    // boardMask_ is reset to 0 by start() and set only by a nonzero probe answer. The board fields
    // are therefore filled only in the large-image flow.
    if (boardMask_ != 0) {
        for (int i = 0; i < 4; ++i)
            result.boardChecksums[static_cast<std::size_t>(i)] = firmware::getU32(answer, firmware::AnswerOffset + 4 * i);
        result.boardMask = boardMask_;
    }
    return result;
}

void DownloadEngine::step(const std::uint8_t* answer)
{
    // When no download runs, state_ is 0, which has no row, so a late call does nothing.
    const auto* row = firmware::findDownloadState(state_);
    if (!row)
        return;
    const std::uint32_t size = image_->size();

    switch (row->action) {
    case StepAction::SendStart:
        firmware::putControlPacket(packet_.data(), row->packetCode, size);
        ++state_;
        startSent_ = true;
        send(ControlPacketTimeoutMs);
        report(0);
        break;

    case StepAction::SendData: {
        // readPos_ grows by the bytes copied. For a 600-byte image the packets start at 0, 256 and
        // 512 and carry 256, 256 and 88 bytes. The state advances only after the last packet, so
        // its answer leads to SendEnd.
        readPos_ += static_cast<std::uint32_t>(
            firmware::putDataPacket(packet_.data(), row->packetCode, image_->bytes(), readPos_));
        if (readPos_ == size)
            ++state_;
        send(DataPacketTimeoutMs);
        report(readPos_);
        break;
    }

    case StepAction::SendEnd:
        firmware::putControlPacket(packet_.data(), row->packetCode, size);
        ++state_;
        send(ControlPacketTimeoutMs);
        break;

    case StepAction::CheckCommit:
        if (checksum16Matches(answer)) {
            ++state_;
            // The commit packet carries the full 32-bit sum, although only its lower 16 bits were
            // compared. Its answer reaches the Done row.
            firmware::putCommitPacket(packet_.data(), size, image_->checksum());
            send(ControlPacketTimeoutMs);
            reportFull();
        } else {
            reportFull();
            end(mismatch(answer));
        }
        break;

    case StepAction::Done:
        succeed();
        break;

    case StepAction::CheckFinish:
        reportFull();
        if (checksum16Matches(answer))
            succeed();
        else
            end(mismatch(answer));
        break;

    case StepAction::SendProbe:
        ++state_;
        zeroProbeAnswers_ = 0;
        sendProbe();
        break;

    case StepAction::ProbeAnswer: {
        // The byte at the answer offset is the board mask. Any nonzero value starts the
        // large-image download at once.
        const std::uint8_t boards = answer[firmware::AnswerOffset];
        if (boards != 0) {
            boardMask_ = boards;
            firmware::putControlPacket(packet_.data(), row->packetCode, size);
            ++state_;
            startSent_ = true;
            send(ControlPacketTimeoutMs);
            report(0);
        } else if (++zeroProbeAnswers_ < firmware::BoardProbeTries) {
            probePause_->start(firmware::BoardProbePauseMs);
        } else {
            // The bar drops to the padded minimum while the percent text keeps what it showed.
            report(DownloadProgress::forImage(size).minimum, false);
            end({DownloadOutcome::BoardNotFound});
        }
        break;
    }

    case StepAction::CheckBoards:
        reportFull();
        if (firmware::boardChecksumsMatch(answer, boardMask_, image_->checksum()))
            succeed();
        else
            end(mismatch(answer));
        break;
    }
}

void DownloadEngine::succeed()
{
    if (!isRunning())
        return;
    // Elapsed time is taken before state_ is cleared. The result measures from start() to the last
    // answer.
    const auto seconds = firmware::elapsedSeconds(clock_.tickMs(), startTick_);
    state_ = 0;
    answerTimer_->stop();
    // The finish packet goes out before the result is told: whoever hears of the
    // success may close the link, and the processor may restart and leave it.
    firmware::putControlPacket(packet_.data(), firmware::code::Finish);
    // The finish packet is sent without arming a timer, because no answer to it is awaited.
    link_.sendPacket(packet_);
    finish({DownloadOutcome::Succeeded, seconds});
}

void DownloadEngine::end(const DownloadResult& result)
{
    // The running check makes a second ending (a timer, a close or a cancel after the result) do
    // nothing.
    if (isRunning())
        finish(result);
}

void DownloadEngine::finish(const DownloadResult& result)
{
    // State is cleared before the signal, so a handler sees isRunning() false and may start
    // another download without its state being reset afterwards.
    state_ = 0;
    answerTimer_->stop();
    probePause_->stop();
    held_.clear();
    emit finished(result);
}

}  // namespace korvane
