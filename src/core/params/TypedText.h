#pragma once
// What a number typed into a value's edit box means. The rules differ by value:
//  - a corner value: text that is not a decimal number shows "0" and counts as 0; a
//    number above the output limit (compared unsigned, so a negative number is above
//    it too) shows the limit; the value is the number the box then shows;
//  - a warp position: the same with the fixed limit 100, compared signed (a negative
//    number stays and the value's range takes it to 0);
//  - the loop time: the same with the limit 600, and the value is the number taken,
//    not the text read again.
// The box's text follows the value afterwards as for any other change.

#include "core/params/ParameterSet.h"

#include <QString>

#include <optional>

namespace korvane {

struct TypedValue {
    int value = 0;                     // what the parameter is set to (its range still clamps it)
    std::optional<QString> shownText;  // the text the box must show instead of what was typed
};

// The parameter must be one shown in an edit box: a corner value, a warp position or
// the loop time.
TypedValue interpretTypedText(const ParameterSet& parameters, int param, const QString& text);

}  // namespace korvane
