/*
 * Turns text typed into an edit box into a value and, where needed, the text the box must show
 * instead: unparsable text becomes 0, and a number above the value's limit becomes the limit.
 */
#include "core/params/TypedText.h"

#include <cstdint>

namespace korvane {

namespace {

constexpr int WarpPositionLimit = 100;
constexpr int LoopTimeLimit = 600;

std::optional<int> parseDecimal(const QString& text)
{
    bool ok = false;
    // toInt fails on empty or non-numeric text and on numbers beyond int's range.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

TypedValue interpretTypedText(const ParameterSet& parameters, int param, const QString& text)
{
    TypedValue typed;
    const std::optional<int> parsed = parseDecimal(text);
    if (!parsed)
        typed.shownText = QStringLiteral("0");
    const int number = parsed.value_or(0);
    typed.value = number;

    const ParamKind kind = Params[param].kind;
    if (isCorner(kind)) {
        const int limit = parameters.outputLimit(param);
        // A negative number compares above the limit as unsigned: -5 shows 1920 under the default
        // limit.
        if (static_cast<std::uint32_t>(number) > static_cast<std::uint32_t>(limit)) {
            typed.shownText = QString::number(limit);
            typed.value = limit;
        }
    } else {
        const int limit = kind == ParamKind::LoopTime ? LoopTimeLimit : WarpPositionLimit;
        if (number > limit) {
            typed.shownText = QString::number(limit);
            typed.value = limit;
        }
    }
    return typed;
}

}  // namespace korvane
