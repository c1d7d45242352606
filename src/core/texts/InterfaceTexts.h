#pragma once
// The 36 interface texts in the language the user chose, without any widget.
//
// UI.INI holds one section per language with the keys "Str0".."Str35" (the texts)
// and "Font" (the face name for the captions); SYSTEM.INI remembers the chosen
// language as its index under "UI" in section "SYSTEM". Where the two files live is
// chosen by LocateIniFiles (core/files/FileLocations.h). A window puts text i into
// every control that carries text index i, and caption() into its title bar.

#include "core/files/FileLocations.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace korvane {

// Put before the title in the window caption (at most five characters).
inline constexpr const char* CaptionPrefix = "KAT: ";
// Face name of the captions when a language names none.
inline constexpr const char* DefaultUiFontName = "Segoe UI";
// Longest text and font name read from UI.INI, in characters.
constexpr std::size_t UiTextMaxChars = 63;
constexpr std::size_t UiFontNameMaxChars = 127;

class InterfaceTexts : public QObject {
    Q_OBJECT
public:
    // files: the UI.INI and SYSTEM.INI to use. versionText goes into the caption
    // after the title. Until a language is loaded the texts are the English defaults.
    explicit InterfaceTexts(const IniFiles& files, QString versionText = programVersionText(),
                            QObject* parent = nullptr);

    // Start-up: writes UI.INI when it is missing, lists the languages, takes the
    // stored choice and loads its texts.
    void initialise();

    // Writes the shipped languages into UI.INI, the English defaults first and then
    // the translations (core/texts/ShippedTexts.h), a section each; other sections
    // and keys of an existing file stay. Failures are not reported.
    void writeDefaultUiIni();
    // The section names of UI.INI in file order, or "English" alone when it has
    // none (missing, unreadable, empty).
    void loadLanguageList();
    // The index stored in SYSTEM.INI, limited to the listed languages; a missing
    // choice is stored as 0.
    int readLanguageChoice();
    // Reads the texts and the font name of language index from UI.INI, afresh, so
    // that edits show at the next load. Emits textsChanged().
    void loadTexts(int index);
    // Writes the language in use to SYSTEM.INI; failures are not reported.
    void saveLanguageChoice();
    // The user picked language index: loads its texts and stores the choice. Does
    // nothing and returns false when index is the language in use or names none.
    bool chooseLanguage(int index);

    const QStringList& languages() const { return languages_; }
    int languageIndex() const { return languageIndex_; }
    // Text index of the language in use; empty for an index outside 0..35.
    QString text(int index) const;
    const QStringList& texts() const { return texts_; }
    const QString& fontName() const { return fontName_; }
    // The window caption: prefix, text 0, version text, build date.
    QString caption() const;

    // "  V" and the program's file version; empty when the build defines none.
    static QString programVersionText();
    // "." and the date the program was built as yymmdd.
    static QString buildDateText();

signals:
    void textsChanged();

private:
    QString uiIniPath_;
    QString systemIniPath_;
    QString versionText_;
    QStringList languages_;
    int languageIndex_ = 0;
    QStringList texts_;
    QString fontName_;
};

}  // namespace korvane
