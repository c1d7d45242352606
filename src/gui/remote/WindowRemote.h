#pragma once
// The window's side of remote control: what a remote sees (the corners of the
// outputs in use, their range, the processor's model and resolution, the selected
// slot, what can be done now, the last message the window showed) and what it does,
// each through the objects the window's own controls use:
//  - a nudge moves a corner as the diagram's nudge does (CornerMoves): sliders,
//    shift mode, live commands in real time, and one step of undo for a burst;
//  - Read and Write start as the buttons do, refused when the processor would not
//    start them (Processor::canStart);
//  - undo is the window's undo, refused while a read-back, write or download runs.
// Runs on the window's thread.

#include "core/remote/RemoteCommands.h"
#include "gui/binders/BindingContext.h"

namespace korvane {

class MessageRelay;

class WindowRemote final : public RemoteCommands {
    Q_OBJECT
public:
    WindowRemote(BindingContext& context, MessageRelay& messages, QObject* parent = nullptr);

    QJsonObject state() const override;
    Result nudge(int output, bool topLeft, int dx, int dy) override;
    Result readBack() override;
    Result write() override;
    Result undo() override;

private:
    // Runs command as a handler of the window's own controls runs (EventGuard).
    Result run(const std::function<Result()>& command);

    BindingContext& context_;
    int messageCount_ = 0;
    QString lastMessage_;
};

}  // namespace korvane
