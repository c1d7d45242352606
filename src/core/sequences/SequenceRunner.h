#pragma once
// Moves the parameter set between the tool and a processor one frame at a time: it
// sends a frame, takes the reply, stores what the reply carries and sends the next
// frame, following the step tables of ReplyTables. Three sequences run this way:
//  - the read-back of the selected memory slot into the parameter set,
//  - the write of the parameter set into the slot (each value as it is when its
//    frame is built),
//  - the model query right after a link opens (resolution, then model).
//
// Timing, all of it on the clock's timers: a frame sent in answer to a reply is
// followed by a 30 ms pause before the next reply is taken; a read-back or write
// ends 500 ms after its last reply; while one of them runs, and while the model
// query runs, each reply (and the start) gives the processor ReplyTimeoutMs
// (2000 ms) for the next, counted from when the frame asking for it has been handed
// to the link (so a serial link that drops the frame for want of room, 2000 ms on,
// tells of that failed send first).
// Replies that arrive during a pause wait and are handled, in order, when it ends.
//
// A read-back or write is "busy" from its start to its end, its time-out, a send
// failure or cancel(). After a time-out it is no longer busy but still takes a late
// reply, which carries it on to its end as before. A reply that arrives when no
// sequence waits for one is ignored. Only what has the shape of a reply frame
// (isReplyFrame) counts as a reply: anything else is dropped on arrival.
//
// A read-back or write starts only while the link is open and nothing of the above
// runs: no busy sequence, no pause between frames, no closing wait, no replies held
// for a live command. checkStart() gives that answer without starting anything, and
// startableChanged() follows every change of it.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/DeviceModel.h"
#include "core/sequences/ReplyTables.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace korvane {

class SequenceRunner : public QObject {
    Q_OBJECT
public:
    enum class Sequence { None, ReadBack, Write, ModelQuery };
    Q_ENUM(Sequence)
    enum class Start {
        Started,
        NoLink,  // no link is open: nothing happened
        Busy,    // a read-back or write, a pause or a live command is under way: nothing happened
    };
    Q_ENUM(Start)

    // How long the processor has for each reply of a sequence or of the model query.
    static constexpr int ReplyTimeoutMs = 2000;

    // The waiting panel's progress bar: a read-back runs 0..19, a write 100..128
    // (Reset: 100..127); the value is the step a reply arrived at, held inside the range.
    struct Progress {
        int value = 0;
        int minimum = 0;
        int maximum = 100;
        bool operator==(const Progress&) const = default;
    };

    // Cancels itself when the link closes; closing the serial link also puts the
    // parameter set back to four outputs at 1920 x 1080, as a model value of 0 does.
    SequenceRunner(Clock& clock, DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                   QObject* parent = nullptr);
    ~SequenceRunner() override;

    // Read: the selected slot's values into the parameter set.
    Start readBack();
    // Write (span 28) or Reset (span 27): the parameter set into the selected slot.
    Start write(int progressSpan = WriteProgressSpan);
    // Asks for the output resolution, then the model. No waiting panel; an answer
    // missing for 2000 ms is reported by modelQueryTimedOut(), and the query still
    // takes it when it comes later. A read-back or write started meanwhile takes
    // over the replies.
    Start startModelQuery();

    // A reception from the processor (routed here while no firmware download runs);
    // taken only when it is a reply frame.
    void replyArrived(const Frame& reply);
    // The replies that follow are of no interest (a profile command, TV1's live
    // top-left X command): a sequence that is not busy ends without notice.
    void ignoreReplies();
    // While held, replies wait and no sequence starts (a live command's waits).
    void holdReplies(bool hold);
    // Ends everything at once: timers stopped, waiting replies dropped, no signal
    // but busyChanged(false) (when it was busy) and startableChanged().
    void cancel();
    // A frame the link had taken could not go out after all (DeviceLink::
    // sendFailed): a sequence under way ends as a failed send ends it, and
    // failed(message) tells of it, also when none was under way (the frame was a
    // live or profile command). A sequence whose time-out has been told already
    // ends without a second word.
    void frameDropped(const QString& message);

    // What readBack() and write() would answer now, without starting anything:
    // NoLink, Busy (a busy sequence, a pause, the closing wait, held replies) or Started.
    Start checkStart() const;

    // What the next reply is taken for (None: replies are ignored).
    Sequence sequence() const { return sequence_; }
    // A read-back or write is under way (its waiting panel shows).
    bool isBusy() const { return busy_; }
    Progress progress() const { return progress_; }
    DeviceInfo deviceInfo() const { return deviceInfo_; }

signals:
    void busyChanged(bool busy);
    void progressChanged(const korvane::SequenceRunner::Progress& progress);
    void deviceInfoChanged(const korvane::DeviceInfo& info);
    // The sequence reached its end (also when it got there through late replies after
    // a time-out). The parameter set holds what a read-back brought.
    void finished(korvane::SequenceRunner::Sequence sequence);
    // No reply within 2000 ms while busy; the sequence still takes a late reply.
    void timedOut();
    // No answer to the model query within 2000 ms; it still takes a late answer.
    void modelQueryTimedOut();
    // A frame could not be sent (a serial write error, or a frame the serial port
    // took nothing of for 2 s); the sequence under way has ended.
    void failed(const QString& message);
    // Whether a read-back or write would start now (checkStart() gives Started) changed.
    void startableChanged(bool startable);

private:
    bool pausing() const;
    // Emits startableChanged() when checkStart()'s answer changed since it was last told.
    void updateStartable();
    void begin(Sequence sequence, std::int32_t firstStep);
    // The model query runs and its answers have kept within their time-outs.
    bool modelQueryInTime() const { return sequence_ == Sequence::ModelQuery && !modelQueryLate_; }
    void handleReply(const Frame& reply);
    void takeHeldReplies();
    // Sends frame (then pauses): false when the send failed, which has ended the
    // sequence and been told.
    bool send(const Frame& frame);
    bool sendPaced(const Frame& frame);
    // Ends what runs after a failed send and tells of it when asked to.
    void endForFailedSend(const QString& message, bool tell);
    void closingWaitOver();
    void replyTimeUp();
    void linkClosed();
    // Stops everything; a busy read-back or write is busy no more.
    void stop();
    // The one place the busy state changes: busyChanged() follows a change, then
    // startableChanged() when that answer changed too. beforeTelling runs between
    // the change and its notice, whether or not there was one; when it has made the
    // runner busy again (a listener started another sequence), that start has told
    // of itself and nothing more is told here.
    void setBusy(bool busy, const std::function<void()>& beforeTelling = {});
    void setProgress(Progress progress);
    void setDeviceInfo(const DeviceInfo& info);

    DeviceLink& link_;
    CommandSet& commands_;
    ParameterSet& parameters_;
    std::unique_ptr<Timer> paceTimer_;
    std::unique_ptr<Timer> closingTimer_;
    std::unique_ptr<Timer> replyTimer_;

    Sequence sequence_ = Sequence::None;
    const StepRow* row_ = nullptr;        // the step the next reply is handled at
    Sequence closing_ = Sequence::None;   // a read-back or write in its closing wait
    bool busy_ = false;
    bool modelQueryLate_ = false;  // the model query's time-out has passed
    bool heldByOthers_ = false;
    bool startable_ = false;  // checkStart() gave Started when last told
    std::deque<Frame> held_;
    // Changes whenever a sequence starts or ends early, so that a reply's handling
    // notices when a listener did either meanwhile.
    unsigned generation_ = 0;
    Progress progress_;
    DeviceInfo deviceInfo_;
};

}  // namespace korvane
