#pragma once
// Text from outside the tool (a line of a targets file, a host name found there)
// as a message shows it: in single quotes, every character that does not print
// (control characters such as ESC, format characters such as a direction
// override) written as an escape (\x1b, \u202e), and cut after QuotedTextLimit
// characters with "..." after the closing quote. Whatever a file holds can then
// neither drive the terminal the message goes to nor flood it.

#include <QString>
#include <QStringView>

namespace korvane::cli {

constexpr int QuotedTextLimit = 80;

QString quotedText(QStringView text);

// Whether text holds a character that quotedText() would write as an escape.
bool holdsUnprintable(QStringView text);

}  // namespace korvane::cli
