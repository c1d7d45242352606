// The pure pieces behind the window caption and the start-up language.

#include "core/texts/BuildInfo.h"
#include "core/texts/LanguageChoice.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The major number, a dot, then minor, patch and tweak written one after another without padding:
// (10, 20, 30, 40) gives "V10.203040" after two spaces.
TEST(VersionText, MajorThenTheOtherPartsRunTogether)
{
    EXPECT_EQ(FormatVersionText(1, 0, 2, 9), "  V1.029");
    EXPECT_EQ(FormatVersionText(10, 20, 30, 40), "  V10.203040");
    EXPECT_EQ(FormatVersionText(0, 0, 0, 0), "  V0.000");
}

// A date in the compiler's "Mmm dd yyyy" form becomes a dot, then the year's last two digits, the
// month and the day: "Mar  9 2020" gives ".200309", with the space-padded day read as 09. A
// two-digit year or an empty date gives an empty text.
TEST(BuildDateText, YearMonthDayFromTheCompilerDate)
{
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"Dec 25 2021", ".211225"}, {"Mar  9 2020", ".200309"}, {"Jul  3 2019", ".190703"},
        {"Jan 31 2000", ".000131"}, {"Feb  1 2024", ".240201"}, {"Apr 10 2024", ".240410"},
        {"May 15 2024", ".240515"}, {"Jun 30 2024", ".240630"}, {"Aug  8 2024", ".240808"},
        {"Sep 11 2024", ".240911"}, {"Oct 12 2024", ".241012"}, {"Nov 13 2024", ".241113"},
        // Anything the letter tests do not recognise counts as December.
        {"Xyz 01 2030", ".301201"},
        {"Dec 25 21", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatBuildDateText(c.date), c.text) << c.date;
    // Whatever day the build runs, the real date gives a dot and six digits.
    EXPECT_EQ(FormatBuildDateText(__DATE__).size(), 7u);
}

// The stored index is kept when it lies in [0, count) and is otherwise 0. Storing zero is asked
// for only with 65535, which selects 0 even among 70000 languages, while 65534 of 70000 is kept.
TEST(LanguageChoice, StoredIndexSelectsAListedLanguageOrTheFirst)
{
    const struct {
        int stored;
        int count;
        int index;
        bool storeZero;
    } cases[] = {
        {1, 2, 1, false},      {0, 2, 0, false},     {2, 2, 0, false},   {-1, 2, 0, false},
        {65535, 2, 0, true},   {65535, 70000, 0, true}, {65534, 70000, 65534, false},
        {2147483647, 2, 0, false}, {0, 1, 0, false},
    };
    for (const auto& c : cases) {
        const LanguageChoice choice = ChooseLanguage(c.stored, c.count);
        EXPECT_EQ(choice.index, c.index) << c.stored << " of " << c.count;
        EXPECT_EQ(choice.storeZero, c.storeZero) << c.stored << " of " << c.count;
    }
}

}  // namespace
}  // namespace korvane
