#pragma once
// The memory slots and the sequences: the ten slot buttons, Read, Write and Reset,
// and the waiting panel with its progress bar while a read-back or write runs. A
// reply time-out shows the language's "Communication Error !!"; a frame that could
// not be sent shows the system's message.

#include "gui/binders/BindingContext.h"

#include <QObject>

class QProgressBar;

namespace korvane {

class SequenceBinder : public QObject {
    Q_OBJECT
public:
    explicit SequenceBinder(BindingContext& context);

private:
    void showProgress(int value, int minimum, int maximum);
    void updateEnabled();

    BindingContext& context_;
};

}  // namespace korvane
