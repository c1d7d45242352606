#pragma once
// Undo and redo of the user's changes to the values (Ctrl+Z; Ctrl+Shift+Z and
// Ctrl+Y), anywhere in the main window. Like any other input they do nothing while
// a read-back, a write or a firmware download runs. A read-back and the query of the
// processor's resolution bring values from the processor: each starts a new history.

#include "gui/binders/BindingContext.h"

#include <QObject>

class QAction;
class QWidget;

namespace korvane {

class HistoryBinder : public QObject {
    Q_OBJECT
public:
    HistoryBinder(BindingContext& context, QWidget& window);

private:
    BindingContext& context_;
};

}  // namespace korvane
