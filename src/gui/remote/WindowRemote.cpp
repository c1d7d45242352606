/*
 * Answers remote-control requests with the window's own objects. The constructor routes every
 * parameter, processor, runner, history and message change to one stateChanged signal with no
 * payload, so a remote re-reads state() for a fresh snapshot. The commands go through run, which
 * wraps them in EventGuard as a control's handler would be. nudge and undo check editingLocked
 * first. readBack and write leave it to the processor to refuse.
 */
#include "gui/remote/WindowRemote.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "gui/EventGuard.h"
#include "gui/MessageRelay.h"
#include "gui/binders/CornerMoves.h"

#include <QJsonArray>

namespace korvane {

namespace {

// The JSON form of a diagram point: an object with x and y.
QJsonObject point(DiagramPoint p) { return {{QStringLiteral("x"), p.x}, {QStringLiteral("y"), p.y}}; }

const QString Busy = QStringLiteral("A read-back, write or firmware download is running");

// Turns the processor's start outcome into a remote result, with operation named in the refusal
// text. Busy and any unlisted value fall through to the final refusal.
RemoteCommands::Result startResult(SequenceRunner::Start start, const QString& operation)
{
    switch (start) {
    case SequenceRunner::Start::Started: return RemoteCommands::Result::done();
    case SequenceRunner::Start::NoLink:
        return RemoteCommands::Result::refused(QStringLiteral("%1 needs an open link to the processor").arg(operation));
    case SequenceRunner::Start::Busy: break;
    }
    return RemoteCommands::Result::refused(
        QStringLiteral("%1 is not possible now: another operation runs or Real Time is on").arg(operation));
}

}  // namespace

WindowRemote::WindowRemote(BindingContext& context, MessageRelay& messages, QObject* parent)
    : RemoteCommands(parent), context_(context)
{
    // One shared lambda that emits stateChanged for every source connected below.
    const auto changed = [this] { emit stateChanged(); };
    ParameterSet& parameters = context.processor.parameters();
    connect(&parameters, &ParameterSet::valueChanged, this, changed);
    connect(&parameters, &ParameterSet::rangeChanged, this, changed);
    connect(&parameters, &ParameterSet::shiftModeChanged, this, changed);
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, changed);
    Processor& processor = context.processor;
    connect(&processor, &Processor::availabilityChanged, this, changed);
    connect(&processor, &Processor::busyChanged, this, changed);
    connect(&processor, &Processor::linkStateChanged, this, changed);
    connect(&processor, &Processor::realTimeChanged, this, changed);
    connect(&processor.runner(), &SequenceRunner::finished, this, changed);
    connect(&processor.runner(), &SequenceRunner::busyChanged, this, changed);
    connect(&context.history, &ParameterHistory::changed, this, changed);
    // The id rises with every message shown, so a remote can tell a repeat of the same text from
    // the old one.
    connect(&messages, &MessageRelay::shown, this, [this](const QString& text) {
        ++messageCount_;
        lastMessage_ = text;
        emit stateChanged();
    });
}

QJsonObject WindowRemote::state() const
{
    Processor& processor = context_.processor;
    const ParameterSet& parameters = processor.parameters();
    const CornerLayout layout = cornerLayout(parameters);
    QJsonArray outputs;
    // Outputs 1 to 4 are always listed. Corner positions appear even for an output not in use, and
    // inUse follows the top-left handle.
    for (int n = 1; n <= 4; ++n) {
        const CornerHandle topLeft{n, true}, topRight{n, false};
        outputs.append(QJsonObject{
            {QStringLiteral("output"), n},
            {QStringLiteral("inUse"), layout.shown(topLeft)},
            {QStringLiteral("topLeft"), point(layout.position(topLeft))},
            {QStringLiteral("topRight"), point(layout.position(topRight))},
            {QStringLiteral("topLeftMovable"), layout.isMovable(topLeft)},
            {QStringLiteral("topRightMovable"), layout.isMovable(topRight)},
        });
    }
    const DeviceInfo device = processor.deviceInfo();
    // Worked out once and used for both busy and canUndo, so the two always agree.
    const bool locked = editingLocked(processor);
    return {
        {QStringLiteral("outputs"), outputs},
        {QStringLiteral("maxX"), layout.maxX},
        {QStringLiteral("maxY"), layout.maxY},
        {QStringLiteral("model"), device.modelName},
        {QStringLiteral("resolution"), device.resolutionText},
        {QStringLiteral("linkOpen"), processor.isOpen()},
        {QStringLiteral("slot"), processor.memorySlots().slot()},
        {QStringLiteral("realTime"), processor.realTime()},
        {QStringLiteral("busy"), locked},
        {QStringLiteral("canRead"), processor.canStart(Processor::Operation::ReadBack)},
        {QStringLiteral("canWrite"), processor.canStart(Processor::Operation::Write)},
        {QStringLiteral("canUndo"), !locked && context_.history.canUndo()},
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("id"), messageCount_}, {QStringLiteral("text"), lastMessage_}}},
    };
}

// Checks run in order: lock, then in use, then movable. Only after all three does nudged work out
// the target from the current layout and dx, dy. nudgeCorner then applies it with the history, as
// the diagram's nudge does.
RemoteCommands::Result WindowRemote::nudge(int output, bool topLeft, int dx, int dy)
{
    return run([&] {
        Processor& processor = context_.processor;
        if (editingLocked(processor))
            return Result::refused(Busy);
        const CornerHandle handle{output, topLeft};
        const CornerLayout layout = cornerLayout(processor.parameters());
        if (!layout.shown(handle))
            return Result::refused(QStringLiteral("TV%1 is not in use").arg(output));
        // In shift mode the top-right corner follows the top-left and cannot be moved on its own.
        if (!layout.isMovable(handle))
            return Result::refused(QStringLiteral("%1 follows its top-left corner in shift mode").arg(handleName(handle)));
        nudgeCorner(processor, context_.history, handle, nudged(layout, handle, dx, dy));
        return Result::done();
    });
}

RemoteCommands::Result WindowRemote::readBack()
{
    // No lock check here: the processor's own start outcome already reports Busy or NoLink.
    return run([this] { return startResult(context_.processor.readBack(), QStringLiteral("Read")); });
}

RemoteCommands::Result WindowRemote::write()
{
    return run([this] { return startResult(context_.processor.write(), QStringLiteral("Write")); });
}

RemoteCommands::Result WindowRemote::undo()
{
    return run([this] {
        if (editingLocked(context_.processor))
            return Result::refused(Busy);
        // undo returning false means the history holds no step.
        if (!context_.history.undo())
            return Result::refused(QStringLiteral("There is nothing to undo"));
        return Result::done();
    });
}

// The preset refusal, code 500, is what the caller gets if command throws. The result is
// overwritten only when command returns normally inside EventGuard.
RemoteCommands::Result WindowRemote::run(const std::function<Result()>& command)
{
    // An error that escapes shows in the window's default error box, as a control's would.
    Result result = Result::refused(QStringLiteral("The command failed"), 500);
    EventGuard::run(context_.dialogs, [&] { result = command(); });
    return result;
}

}  // namespace korvane
