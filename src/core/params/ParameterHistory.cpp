#include "core/params/ParameterHistory.h"

#include <QScopedValueRollback>

namespace korvane {

ParameterHistory::ParameterHistory(ParameterSet& parameters, QObject* parent)
    : QObject(parent), parameters_(parameters)
{
    connect(&parameters, &ParameterSet::valueChanged, this, &ParameterHistory::changedElsewhere);
    connect(&parameters, &ParameterSet::rangeChanged, this, &ParameterHistory::changedElsewhere);
}

void ParameterHistory::beginStep()
{
    if (depth_++ == 0)
        stepStart_ = parameters_.values();
}

void ParameterHistory::endStep(int key, Merge merge)
{
    if (depth_ == 0 || --depth_ > 0)
        return;
    const ParameterValues now = parameters_.values();
    if (now == stepStart_)
        return;
    if (merge == Merge::WithSameKey && !sealed_ && !undo_.empty() && undo_.back().key == key) {
        undo_.back().after = now;
        if (undo_.back().after == undo_.back().before)
            undo_.pop_back();  // the joined steps came back to where they started
    } else {
        undo_.push_back({stepStart_, now, key});
        if (undo_.size() > MaxSteps)
            undo_.pop_front();
    }
    sealed_ = false;
    redo_.clear();
    emit changed();
}

bool ParameterHistory::undo()
{
    if (!canUndo())
        return false;
    Record record = undo_.back();
    undo_.pop_back();
    apply(record.before);
    redo_.push_back(record);
    emit changed();
    return true;
}

bool ParameterHistory::redo()
{
    if (!canRedo())
        return false;
    Record record = redo_.back();
    redo_.pop_back();
    apply(record.after);
    undo_.push_back(record);
    emit changed();
    return true;
}

void ParameterHistory::apply(const ParameterValues& values)
{
    QScopedValueRollback applying(applying_, true);
    sealed_ = true;
    // In the canonical order each output's top-left values come before its top-right
    // ones, so in shift mode the top-right value the top-left one drags along is then
    // set to its recorded value.
    parameters_.setValues(values);
}

void ParameterHistory::restart()
{
    stepStart_ = parameters_.values();
    sealed_ = true;
    if (undo_.empty() && redo_.empty())
        return;
    undo_.clear();
    redo_.clear();
    emit changed();
}

void ParameterHistory::changedElsewhere()
{
    if (depth_ == 0 && !applying_)
        restart();
}

}  // namespace korvane
