#include "core/params/TypedText.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

struct TypedCase {
    int param;
    const char* text;
    int value;
    const char* shown;  // null: the typed text stays
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << Params[c.param].name << " '" << c.text << "'"; }

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, GivesTheValueAndTheTextTheBoxMustShow)
{
    const TypedCase& c = GetParam();
    ParameterSet set;
    set.setCornerMaxima(1280, 720);
    const TypedValue typed = interpretTypedText(set, c.param, QString::fromLatin1(c.text));
    EXPECT_EQ(typed.value, c.value);
    if (c.shown)
        EXPECT_EQ(typed.shownText, QString::fromLatin1(c.shown));
    else
        EXPECT_FALSE(typed.shownText.has_value()) << typed.shownText->toStdString();
}

constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
constexpr int TRY4 = param::corner(4, ParamKind::TopRightY);

INSTANTIATE_TEST_SUITE_P(Cases, TypedText, ::testing::Values(
    TypedCase{TLX1, "7", 7, nullptr},
    TypedCase{TLX1, "1280", 1280, nullptr},
    TypedCase{TLX1, "1281", 1280, "1280"},             // the output width, not the design maximum
    TypedCase{TRY4, "721", 720, "720"},
    TypedCase{TLX1, "0123", 123, nullptr},             // the value's own change rewrites the box as 123
    TypedCase{TLX1, "", 0, "0"},
    TypedCase{TLX1, "12a", 0, "0"},
    TypedCase{TLX1, "99999999999", 0, "0"},            // not a 32-bit number
    TypedCase{TLX1, "-5", 1280, "1280"},               // compared unsigned: above any limit
    TypedCase{param::WPH, "101", 100, "100"},
    TypedCase{param::WPV, "", 0, "0"},
    TypedCase{param::WPH, "-5", -5, nullptr},          // compared signed: the range takes it to 0
    TypedCase{param::LT, "601", 600, "600"},
    TypedCase{param::LT, "450", 450, nullptr},
    TypedCase{param::LT, "abc", 0, "0"}));

}  // namespace
