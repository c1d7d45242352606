#pragma once
// One processor's engines over a fake link and a manual clock, a stand-in for the
// processor that answers frames after a set latency, and a log of what the engines
// report with the time they report it.

#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/LiveCommandSender.h"
#include "core/sequences/MemorySlotOperations.h"
#include "core/sequences/SequenceRunner.h"
#include "support/core/FakeDeviceLink.h"
#include "support/core/ManualClock.h"
#include "support/core/DistinctValues.h"
#include "support/core/ProcessorMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

using Frames = std::vector<std::string>;
using Times = std::vector<std::uint32_t>;

struct Engines {
    explicit Engines(LinkKind kind = LinkKind::Serial) : link(kind, &clock)
    {
        // What the processor composition does: replies go to the runner.
        QObject::connect(&link, &DeviceLink::received, &runner, [this](const Reception& r) { runner.replyArrived(r.reply); });
    }
    void open()
    {
        link.open();
        link.finishOpening();
    }
    // The times of the frames sent, counted from `start`.
    Times frameTimesFrom(std::int64_t start) const
    {
        Times times;
        for (std::uint32_t t : link.frameTimes)
            times.push_back(static_cast<std::uint32_t>(t - start));
        return times;
    }

    ManualClock clock;
    FakeDeviceLink link;
    CommandSet commands;
    ParameterSet parameters;
    SequenceRunner runner{clock, link, commands, parameters};
    LiveCommandSender live{clock, link, commands, parameters, runner};
    MemorySlotOperations memorySlots{link, commands, parameters, runner, live};
};

// Answers each frame `latencyMs` after it went out: a read request with the value kept
// for its command (four digits, as the processor does), anything else with an echo,
// keeping the value a write carries (per command, slot and output letters included).
class Responder {
public:
    explicit Responder(Engines& e) : e_(e) {}

    int latencyMs = 0;
    // Frames from this index on get no answer (until the test raises it).
    std::size_t answerUpTo = SIZE_MAX;
    ProcessorMemory memory;

    // Moves time on, answering frames and firing timers in time order, until nothing
    // more is due.
    void run() { runUntil(e_.clock.nowMs + 600000); }
    // The same for `ms` at most; the clock then stands `ms` later.
    void runFor(std::int64_t ms)
    {
        const std::int64_t end = e_.clock.nowMs + ms;
        runUntil(end);
        e_.clock.advance(end - e_.clock.nowMs);
    }
    void runUntil(std::int64_t end)
    {
        for (int guard = 0; guard < 100000; ++guard) {
            std::optional<std::int64_t> answerAt;
            if (answered_ < e_.link.frames.size() && answered_ < answerUpTo)
                answerAt = std::max<std::int64_t>(e_.link.frameTimes[answered_] + latencyMs, e_.clock.nowMs);
            const std::int64_t timerIn = e_.clock.nextDueIn();
            const std::optional<std::int64_t> timerAt =
                timerIn >= 0 ? std::optional<std::int64_t>(e_.clock.nowMs + timerIn) : std::nullopt;
            if (answerAt && (!timerAt || *answerAt < *timerAt)) {
                if (*answerAt > end)
                    break;
                e_.clock.advance(*answerAt - e_.clock.nowMs);
                answerNext();
            } else if (timerAt && *timerAt <= end) {
                e_.clock.fireNext();
            } else {
                break;
            }
        }
    }
    void answerNext() { e_.link.reply(memory.answerTo(e_.link.frames[answered_++])); }
    // Frames sent so far are never answered.
    void skipSent() { answered_ = e_.link.frames.size(); }

private:
    Engines& e_;
    std::size_t answered_ = 0;
};

// What the runner and the live sender report, each entry with the clock's time.
struct EventLog {
    explicit EventLog(Engines& e) : e_(e)
    {
        QObject::connect(&e.runner, &SequenceRunner::busyChanged, [this](bool b) { add(b ? "busy" : "idle"); });
        QObject::connect(&e.runner, &SequenceRunner::finished, [this](SequenceRunner::Sequence s) {
            add(std::string("finished ") + (s == SequenceRunner::Sequence::ReadBack ? "read-back"
                                            : s == SequenceRunner::Sequence::Write  ? "write"
                                                                                     : "model query"));
        });
        QObject::connect(&e.runner, &SequenceRunner::timedOut, [this] { add("timed out"); });
        QObject::connect(&e.runner, &SequenceRunner::modelQueryTimedOut, [this] { add("model query timed out"); });
        QObject::connect(&e.runner, &SequenceRunner::failed, [this](const QString& m) { add("failed " + m.toStdString()); });
        QObject::connect(&e.live, &LiveCommandSender::busyChanged, [this](bool b) { add(b ? "live busy" : "live idle"); });
        QObject::connect(&e.live, &LiveCommandSender::failed, [this](const QString& m) { add("live failed " + m.toStdString()); });
    }
    void add(const std::string& what) { entries.push_back(what + " @" + std::to_string(e_.clock.nowMs - origin)); }

    std::int64_t origin = 1000;  // the manual clock's start
    std::vector<std::string> entries;

private:
    Engines& e_;
};

}  // namespace korvane::test
