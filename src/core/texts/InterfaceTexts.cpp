/*
 * Holds the interface texts and font name of the chosen language and builds the window caption.
 * The constructor starts from the built-in English texts. initialise() writes the interface file
 * from the shipped languages when it is missing, takes its section names as the language list,
 * reads the choice from the system file and loads that section. Each text falls back to its
 * English default. chooseLanguage() reloads and stores a new choice, and textsChanged() follows
 * every load.
 */
#include "core/texts/InterfaceTexts.h"

#include "core/files/IniFile.h"
#include "core/texts/BuildInfo.h"
#include "core/texts/DefaultTexts.h"
#include "core/texts/LanguageChoice.h"
#include "core/texts/ProgramVersion.h"
#include "core/texts/ShippedTexts.h"

#include <QFile>
#include <QFileInfo>

#include <string>

namespace korvane {

namespace {

constexpr const char* DefaultLanguage = "English";
constexpr const char* SystemSection = "SYSTEM";
constexpr const char* LanguageKey = "UI";
constexpr const char* FontKey = "Font";

IniFile iniFile(const QString& path)
{
    // QFile::encodeName turns the path into the byte form the platform's file functions expect, so
    // names outside ASCII still open.
    return IniFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::string textKey(int index)
{
    // Text index 12 gives the key "Str12".
    return "Str" + std::to_string(index);
}

QStringList defaultTexts()
{
    QStringList texts;
    for (auto text : DefaultUiTexts)
        texts.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return texts;
}

}  // namespace

InterfaceTexts::InterfaceTexts(const IniFiles& files, QString versionText, QObject* parent)
    : QObject(parent),
      uiIniPath_(files.uiIni),
      systemIniPath_(files.systemIni),
      versionText_(std::move(versionText)),
      languages_{QString::fromLatin1(DefaultLanguage)},
      texts_(defaultTexts()),
      fontName_(QString::fromLatin1(DefaultUiFontName))
{
}

QString InterfaceTexts::programVersionText()
{
    return QString::fromStdString(
        FormatVersionText(ProgramVersionMajor, ProgramVersionMinor, ProgramVersionPatch, ProgramVersionTweak));
}

QString InterfaceTexts::buildDateText()
{
    return QString::fromStdString(FormatBuildDateText(__DATE__));
}

void InterfaceTexts::initialise()
{
    // Only a missing file is written. An existing file that lacks keys stays as it is, and the
    // defaults fill those keys in at load time.
    if (!QFileInfo::exists(uiIniPath_))
        writeDefaultUiIni();
    loadLanguageList();
    languageIndex_ = readLanguageChoice();
    loadTexts(languageIndex_);
}

void InterfaceTexts::writeDefaultUiIni()
{
    // A folder that cannot be written is no error: the defaults are used.
    iniFile(uiIniPath_).update([](IniDocument& document) {
        // One section per shipped language, holding keys Str0 up to the last text index.
        for (const ShippedLanguage& language : ShippedLanguages) {
            const std::string section(language.section);
            for (int i = 0; i < UiTextCount; ++i)
                document.setValue(section, textKey(i), language.texts[static_cast<std::size_t>(i)]);
        }
        return true;
    });
}

void InterfaceTexts::loadLanguageList()
{
    languages_.clear();
    for (const auto& name : iniFile(uiIniPath_).sectionNames())
        languages_.append(QString::fromStdString(name));
    // An empty or unreadable file still leaves one language, so index 0 names a section to try.
    if (languages_.isEmpty())
        languages_.append(QString::fromLatin1(DefaultLanguage));
}

int InterfaceTexts::readLanguageChoice()
{
    IniFile systemIni = iniFile(systemIniPath_);
    const LanguageChoice choice =
        ChooseLanguage(systemIni.readInt(SystemSection, LanguageKey, MissingLanguageChoice), int(languages_.size()));
    if (choice.storeZero)
        systemIni.writeString(SystemSection, LanguageKey, "0");  // a failed write is not reported
    return choice.index;
}

void InterfaceTexts::loadTexts(int index)
{
    // An index outside the list reads the English section. Each text is read with UiTextMaxChars
    // as its limit.
    const std::string section =
        index >= 0 && index < languages_.size() ? languages_[index].toStdString() : std::string(DefaultLanguage);
    const IniDocument uiIni = iniFile(uiIniPath_).read();
    texts_.clear();
    for (int i = 0; i < UiTextCount; ++i) {
        const std::string_view fallback = DefaultUiTexts[static_cast<std::size_t>(i)];
        texts_.append(QString::fromStdString(uiIni.readString(section, textKey(i), fallback, UiTextMaxChars)));
    }
    fontName_ = QString::fromStdString(uiIni.readString(section, FontKey, DefaultUiFontName, UiFontNameMaxChars));
    emit textsChanged();
}

void InterfaceTexts::saveLanguageChoice()
{
    iniFile(systemIniPath_).writeString(SystemSection, LanguageKey, std::to_string(languageIndex_));
}

bool InterfaceTexts::chooseLanguage(int index)
{
    // A choice that is out of range or unchanged returns false without reloading, emitting
    // textsChanged() or writing the system file.
    if (index < 0 || index >= languages_.size() || index == languageIndex_)
        return false;
    languageIndex_ = index;
    loadTexts(index);
    saveLanguageChoice();
    return true;
}

QString InterfaceTexts::text(int index) const
{
    // An index outside the loaded list gives an empty string.
    return index >= 0 && index < texts_.size() ? texts_[index] : QString();
}

QString InterfaceTexts::caption() const
{
    // The title comes from the current language. The version text is the one given at
    // construction, and the build date is formatted anew on each call.
    return QString::fromUtf8(CaptionPrefix) + text(uitext::Title) + versionText_ + buildDateText();
}

}  // namespace korvane
