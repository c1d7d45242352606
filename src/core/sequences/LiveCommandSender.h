#pragma once
// Real-time mode: each value that changes while the gate holds (a link is open,
// real-time mode is on, no read-back or write is busy) goes to the processor as its
// live command, the frame the write sequence would send for it.
//
// One unit per value: in shift mode a corner value is preceded by its shift marker
// ("S00MMB+000" before a top-left value, "S00MMB+001" before a top-right one) and a
// 10 ms wait; then the value's frame and a wait of 60 ms after a corner value or
// 10 ms after any other. Values that change while a unit runs wait their turn in the
// order they first changed, and each goes out once, with the value it has when its
// frame is built: dragging a slider sends the latest position after each wait,
// never a backlog. A top-left move in shift mode changes the top-right value first,
// so its units go out as marker-right, top-right value, marker-left, top-left value.
// Values of outputs 2..4 are never sent while single-output mode holds.
//
// Replies to live commands are of no interest. The sequence runner holds the replies
// that arrive during a unit's waits and takes them between units, as it would after
// any other pause; TV1's top-left X command makes it ignore the replies that follow.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/SequenceRunner.h"

#include <QObject>

#include <memory>
#include <vector>

namespace korvane {

class LiveCommandSender : public QObject {
    Q_OBJECT
public:
    // Cancels itself when the link closes.
    LiveCommandSender(Clock& clock, DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                      SequenceRunner& runner, QObject* parent = nullptr);
    ~LiveCommandSender() override;

    // The "Real Time" switch. Switching it off sends nothing more for later changes;
    // values that changed while it was on still go out.
    void setRealTime(bool on);
    bool realTime() const { return realTime_; }
    // Whether a value that changes now is sent.
    bool gateOpen() const;
    // Units are going out or waiting to.
    bool isBusy() const { return busy_; }
    // Drops what waits and stops at once.
    void cancel();

signals:
    void busyChanged(bool busy);
    // A unit's last wait is over and the next unit has not gone out yet: the moment a
    // single frame of someone else's fits in between (a profile command).
    void unitDone();
    // A frame could not be sent (a serial write error); what waited is dropped.
    void failed(const QString& message);

private:
    enum class Phase { Idle, MarkerWait, ValueWait };

    void valueChanged(int param);
    bool sendable(int param) const;
    void startNextUnit();
    void sendValue();
    void waitOver();
    bool send(const Frame& frame);
    void stop();
    void setBusy(bool busy);

    DeviceLink& link_;
    CommandSet& commands_;
    ParameterSet& parameters_;
    SequenceRunner& runner_;
    std::unique_ptr<Timer> waitTimer_;

    bool realTime_ = false;
    bool busy_ = false;
    Phase phase_ = Phase::Idle;
    int current_ = -1;         // the parameter of the unit under way
    std::vector<int> waiting_;  // parameters to send, in the order they first changed
};

}  // namespace korvane
