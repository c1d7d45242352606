#pragma once
// Interface texts: UI.INI and SYSTEM.INI, the language list and the window caption.
//
// UI.INI holds one section per language with the keys "Str0".."Str35" (the texts)
// and "Font" (the face name for the captions); SYSTEM.INI remembers the chosen
// language under "UI" in section "SYSTEM". Both live in Platform::iniFolder.
// Every control that shows an interface text carries the text's index in its
// dynamic property "helpContext"; 0 means the control keeps its own text.

#include <QObject>
#include <QString>

namespace korvane {

struct AppContext;

// Put before the title in the window caption (at most five characters).
inline constexpr const char* CaptionPrefix = "KAT: ";
// Face name of the captions when a language names none.
inline constexpr const char* DefaultUiFontName = "Segoe UI";
// Longest text and font name read from UI.INI, in characters.
constexpr int UiTextMaxChars = 63;
constexpr int UiFontNameMaxChars = 127;

class Localisation : public QObject {
    Q_OBJECT
public:
    // Connects the language list.
    explicit Localisation(AppContext& ctx);

    // Start-up: fills the default texts, the version text and the INI paths, writes
    // UI.INI when it is missing, lists the languages, selects the stored choice and
    // applies its texts.
    void Initialise();
    // Text i of the chosen language.
    QString uiString(int index) const;

    // Writes the English section with the default texts into UI.INI.
    void WriteDefaultUiIni();
    // Fills LanguageList and UIComboBox from the section names of UI.INI.
    void LoadLanguageList();
    // The language index stored in SYSTEM.INI, limited to the listed languages.
    int ReadLanguageChoice();
    // Reads the texts and font name of language index from UI.INI.
    void LoadUiStrings(int index);
    // Puts the texts into the controls that carry a text index, and sets the caption.
    void ApplyUiStrings();
    // Writes LanguageIndex to SYSTEM.INI.
    void SaveLanguageChoice();
    // The user picked an entry of UIComboBox.
    void UIComboBoxChange();

    // "." and the build date as yymmdd, from the date this file was compiled.
    static QString BuildDateText();

private:
    AppContext& ctx_;
};

}  // namespace korvane
