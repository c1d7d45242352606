#pragma once
// Which language the tool starts with, from the number stored under "UI" in
// section "SYSTEM" of SYSTEM.INI.

namespace korvane {

// Read in place of a missing key or file.
constexpr int MissingLanguageChoice = 65535;

struct LanguageChoice {
    int index = 0;           // the language to use
    bool storeZero = false;  // the key was missing: write "0" for it
};

// A missing choice stores 0 and uses the first language. A choice that names no
// language (negative, or at or beyond languageCount) uses the first language and
// stays in the file until the user picks one.
LanguageChoice ChooseLanguage(int stored, int languageCount);

}  // namespace korvane
