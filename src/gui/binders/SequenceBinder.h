#pragma once
// The memory slots and the sequences: the ten slot buttons, Read, Write and Reset,
// and the waiting panel with its progress bar while a read-back or write runs. A
// reply time-out shows the language's "Communication Error !!"; a frame that could
// not be sent shows the system's message.
//
// Read, Write and Reset are enabled exactly while the processor would carry them
// out (Processor::canStart); the slot buttons are out of use from a read-back's or
// write's start to the end of its closing wait (or its time-out).

#include "core/sequences/SequenceRunner.h"
#include "gui/binders/BindingContext.h"

#include <QObject>

#include <array>

class QProgressBar;
class QRadioButton;

namespace korvane {

class SequenceBinder : public QObject {
    Q_OBJECT
public:
    explicit SequenceBinder(BindingContext& context);

private:
    void showProgress(const SequenceRunner::Progress& progress);
    void updateEnabled();

    BindingContext& context_;
    std::array<QRadioButton*, 10> slotButtons_{};
};

}  // namespace korvane
