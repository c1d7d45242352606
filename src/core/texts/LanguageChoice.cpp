/*
 * Maps the stored language number to the index to use and whether 0 must be written.
 */
#include "core/texts/LanguageChoice.h"

namespace korvane {

LanguageChoice ChooseLanguage(int stored, int languageCount)
{
    if (stored == MissingLanguageChoice)
        return {0, true};
    if (stored < 0 || stored >= languageCount)
        return {0, false};
    return {stored, false};
}

}  // namespace korvane
