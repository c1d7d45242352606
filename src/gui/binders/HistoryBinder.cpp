/*
 * Adds Undo and Redo actions to the window, each stepping the shared parameter history unless
 * editing is locked by the processor. When the sequence runner finishes a read-back or a model
 * query, the history restarts, so undo cannot reach back past values that came from the processor.
 */
#include "gui/binders/HistoryBinder.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "gui/binders/CornerMoves.h"

#include <QAction>
#include <QWidget>

namespace korvane {

HistoryBinder::HistoryBinder(BindingContext& context, QWidget& window) : context_(context)
{
    auto* undo = new QAction(QStringLiteral("Undo"), &window);
    undo->setObjectName(QStringLiteral("undoAction"));
    undo->setShortcut(QKeySequence(shortcut::Undo));
    auto* redo = new QAction(QStringLiteral("Redo"), &window);
    redo->setObjectName(QStringLiteral("redoAction"));
    redo->setShortcuts({QKeySequence(shortcut::Redo), QKeySequence(shortcut::RedoAlternative)});
    for (QAction* action : {undo, redo}) {
        // WindowShortcut lets the keys act whichever widget of the window has focus; the actions
        // must be added to the window for that.
        action->setShortcutContext(Qt::WindowShortcut);
        window.addAction(action);
    }
    onEvent(undo, &QAction::triggered, this, context.dialogs, [this] {
        if (!editingLocked(context_.processor))
            context_.history.undo();
    });
    onEvent(redo, &QAction::triggered, this, context.dialogs, [this] {
        if (!editingLocked(context_.processor))
            context_.history.redo();
    });

    connect(&context.processor.runner(), &SequenceRunner::finished, this, [this](SequenceRunner::Sequence sequence) {
        if (sequence == SequenceRunner::Sequence::ReadBack || sequence == SequenceRunner::Sequence::ModelQuery)
            context_.history.restart();
    });
}

}  // namespace korvane
