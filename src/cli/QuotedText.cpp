/*
 * Renders outside text for messages: code points are walked with well-formed surrogate pairs
 * joined, printable ones are kept and the rest escaped, and the shown text is capped at
 * QuotedTextLimit UTF-16 units.
 */
#include "cli/QuotedText.h"

namespace korvane::cli {

namespace {

// Calls shown(codePoint) for each code point of text until it returns false; a
// lone surrogate comes as itself.
template <typename Each>
void forEachCodePoint(QStringView text, Each shown)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        // Only a high surrogate followed by a low one is joined; a lone surrogate passes as its
        // own value, which prints() rejects, so it is escaped.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!shown(point))
            return;
    }
}

bool prints(char32_t point)
{
    return QChar::isPrint(point) && !QChar::isSurrogate(point);
}

QString escaped(char32_t point)
{
    if (point < 0x100)
        return QStringLiteral("\\x%1").arg(uint(point), 2, 16, QLatin1Char('0'));
    if (point < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(point), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(point), 8, 16, QLatin1Char('0'));
}

}  // namespace

QString quotedText(QStringView text)
{
    QString shown;
    bool cut = false;
    forEachCodePoint(text, [&](char32_t point) {
        const QString piece = prints(point) ? QString::fromUcs4(&point, 1) : escaped(point);
        // A piece is never split: if an escape would pass the limit, it is left out whole and
        // "..." follows the closing quote; the quotes themselves do not count.
        if (shown.size() + piece.size() > QuotedTextLimit) {
            cut = true;
            return false;
        }
        shown += piece;
        return true;
    });
    return QLatin1Char('\'') + shown + QLatin1Char('\'') + (cut ? QStringLiteral("...") : QString());
}

bool holdsUnprintable(QStringView text)
{
    bool found = false;
    forEachCodePoint(text, [&](char32_t point) {
        // Stops at the first unprintable code point; empty text gives false.
        found = !prints(point);
        return !found;
    });
    return found;
}

}  // namespace korvane::cli
