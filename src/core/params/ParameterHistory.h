#pragma once
// Undo and redo of the user's changes to a parameter set.
//
// A step is what one user action changed: a slider gesture, a typed number, Reset,
// a loaded settings file. The window brackets each action with beginStep() and
// endStep(); steps may nest (a change inside a held slider gesture belongs to the
// gesture), and only the outermost one is recorded, as the values before and after
// it. A step that changed nothing is not recorded.
//
// Undo and redo set the recorded values through ParameterSet::setValues, so every
// listener (the controls, the live commands, the diagram) sees them as it sees any
// other change; the values of outputs out of use in single-output mode are set and
// held too, and sent by nothing.
//
// Values and limits that change outside a step and outside undo or redo came from
// elsewhere (the processor): they start a new history, as restart() does, and
// nothing before them can be undone.

#include "core/params/ParameterSet.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <vector>

namespace korvane {

class ParameterHistory : public QObject {
    Q_OBJECT
public:
    // Whether a step may join the step recorded last.
    enum class Merge {
        No,
        // Joins it when that step carries the same key and nothing sealed it since:
        // the repeats of a held key, the digits of one number typed into one box.
        WithSameKey,
    };
    static constexpr int NoKey = -1;
    // The oldest steps are dropped beyond this many.
    static constexpr std::size_t MaxSteps = 1000;

    // Brackets one user action; ends its step, under key as merge says, when it goes
    // out of scope.
    class Step {
    public:
        explicit Step(ParameterHistory& history, int key = NoKey, Merge merge = Merge::No)
            : history_(history), key_(key), merge_(merge)
        {
            history_.beginStep();
        }
        ~Step() { history_.endStep(key_, merge_); }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        ParameterHistory& history_;
        int key_;
        Merge merge_;
    };

    explicit ParameterHistory(ParameterSet& parameters, QObject* parent = nullptr);

    void beginStep();
    // Ends the step begun last; the outermost one is recorded under key as merge says.
    void endStep(int key = NoKey, Merge merge = Merge::No);
    // The step recorded last takes no more merges.
    void seal() { sealed_ = true; }

    bool canUndo() const { return !undo_.empty() && depth_ == 0; }
    bool canRedo() const { return !redo_.empty() && depth_ == 0; }
    // Both do nothing and return false while a step is open or nothing is there.
    bool undo();
    bool redo();
    // Forgets every step; the values held now are where the new history starts.
    void restart();

    std::size_t undoCount() const { return undo_.size(); }

signals:
    // What can be undone or redone changed.
    void changed();

private:
    struct Record {
        ParameterValues before;
        ParameterValues after;
        int key = NoKey;
    };

    void apply(const ParameterValues& values);
    void changedElsewhere();

    ParameterSet& parameters_;
    std::deque<Record> undo_;
    std::vector<Record> redo_;
    ParameterValues stepStart_{};
    int depth_ = 0;
    bool applying_ = false;
    bool sealed_ = true;
};

}  // namespace korvane
