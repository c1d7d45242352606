// Outside text in a message: quoted, what does not print escaped, cut to length.

#include "cli/QuotedText.h"

#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

TEST(QuotedText, WhatDoesNotPrintIsEscapedAndLongTextIsCutBetweenCharacters)
{
    const QString eighty(QuotedTextLimit, QLatin1Char('a'));
    const struct {
        QString text;
        QString shown;
        bool unprintable;
    } cases[] = {
        {"tcp 10.0.0.5:7", "'tcp 10.0.0.5:7'", false},
        {"a\tb\rc\x7f" "d", R"('a\x09b\x0dc\x7fd')", true},
        {QString::fromUtf8("\xc2\x9b" "2J"), R"('\x9b2J')", true},                       // the one-character CSI
        {QString::fromUtf8("h\xe2\x80\xae" "x"), R"('h\u202ex')", true},                 // a direction override
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"),
         QString::fromUtf8("'\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80'"), false},  // letters and a face print
        {QString(QChar(0xD800)) + "z", R"('\ud800z')", true},                            // a lone surrogate
        {eighty, "'" + eighty + "'", false},
        {eighty + "b", "'" + eighty + "'...", false},
        // An escape that does not fit whole is left out whole.
        {eighty.left(78) + "\x1b", "'" + eighty.left(78) + "'...", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(quotedText(c.text).toStdString(), c.shown.toStdString());
        EXPECT_EQ(holdsUnprintable(c.text), c.unprintable);
    }
}

}  // namespace
}  // namespace korvane::cli
