#include "app/Localisation.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/BuildInfo.h"
#include "app/DefaultTexts.h"
#include "app/IniFile.h"
#include "app/LanguageChoice.h"
#include "app/TForm1.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

namespace korvane {

namespace {

constexpr const char* UiIniName = "UI.INI";
constexpr const char* SystemIniName = "SYSTEM.INI";
constexpr const char* DefaultLanguage = "English";
constexpr const char* SystemSection = "SYSTEM";
constexpr const char* LanguageKey = "UI";
constexpr const char* FontKey = "Font";

IniFile iniFile(const QString& path)
{
    return IniFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string textKey(int index)
{
    return "Str" + std::to_string(index);
}

// The program's file version, compiled in from the build's project version; empty
// when the build defines none. A missing tweak part counts as 0.
QString versionText()
{
#ifdef KORVANE_VERSION_MAJOR
    return fromUtf8(FormatVersionText((KORVANE_VERSION_MAJOR + 0), (KORVANE_VERSION_MINOR + 0),
                                      (KORVANE_VERSION_PATCH + 0), (KORVANE_VERSION_TWEAK + 0)));
#else
    return QString();
#endif
}

}  // namespace

Localisation::Localisation(AppContext& ctx) : ctx_(ctx)
{
    // activated is raised only by the user's pick, not by selecting from code.
    onEvent(ctx.ui.UIComboBox, &QComboBox::activated, this, ctx.dialogs, [this] { UIComboBoxChange(); });
}

QString Localisation::BuildDateText()
{
    return fromUtf8(FormatBuildDateText(__DATE__));
}

void Localisation::Initialise()
{
    AppState& state = ctx_.state;
    state.DefaultUiStrings.clear();
    for (auto text : DefaultUiTexts)
        state.DefaultUiStrings.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    state.UiStrings = state.DefaultUiStrings;
    state.UiFontName = QString::fromLatin1(DefaultUiFontName);

    state.VersionText = versionText();
    const QDir folder(ctx_.platform.iniFolder);
    state.UiIniPath = folder.filePath(QString::fromLatin1(UiIniName));
    state.SystemIniPath = folder.filePath(QString::fromLatin1(SystemIniName));

    if (!QFileInfo::exists(state.UiIniPath))
        WriteDefaultUiIni();
    LoadLanguageList();
    state.LanguageIndex = ReadLanguageChoice();
    ctx_.ui.UIComboBox->setCurrentIndex(state.LanguageIndex);
    LoadUiStrings(state.LanguageIndex);
    ApplyUiStrings();
}

QString Localisation::uiString(int index) const
{
    const auto& texts = ctx_.state.UiStrings;
    return index >= 0 && index < texts.size() ? texts[index] : QString();
}

void Localisation::WriteDefaultUiIni()
{
    // A folder that cannot be written is no error: the defaults are used.
    iniFile(ctx_.state.UiIniPath).update([](IniDocument& document) {
        for (int i = 0; i < UiTextCount; ++i)
            document.setValue(DefaultLanguage, textKey(i), DefaultUiTexts[static_cast<std::size_t>(i)]);
        return true;
    });
}

void Localisation::LoadLanguageList()
{
    AppState& state = ctx_.state;
    state.LanguageList.clear();
    for (const auto& name : iniFile(state.UiIniPath).sectionNames())
        state.LanguageList.append(fromUtf8(name));
    // UI.INI missing, unreadable or without sections: English with the defaults.
    if (state.LanguageList.isEmpty())
        state.LanguageList.append(QString::fromLatin1(DefaultLanguage));
    ctx_.ui.UIComboBox->clear();
    ctx_.ui.UIComboBox->addItems(state.LanguageList);
}

int Localisation::ReadLanguageChoice()
{
    IniFile systemIni = iniFile(ctx_.state.SystemIniPath);
    const LanguageChoice choice =
        ChooseLanguage(systemIni.readInt(SystemSection, LanguageKey, MissingLanguageChoice), ctx_.ui.UIComboBox->count());
    if (choice.storeZero)
        systemIni.writeString(SystemSection, LanguageKey, "0");  // a failed write is not reported
    return choice.index;
}

void Localisation::LoadUiStrings(int index)
{
    AppState& state = ctx_.state;
    const std::string section =
        index >= 0 && index < state.LanguageList.size() ? utf8(state.LanguageList[index]) : std::string(DefaultLanguage);
    // The file is read afresh for every load, so edits show at the next language change.
    const IniDocument uiIni = iniFile(state.UiIniPath).read();
    state.UiStrings.clear();
    for (int i = 0; i < UiTextCount; ++i) {
        const std::string fallback = utf8(state.DefaultUiStrings.value(i));
        state.UiStrings.append(fromUtf8(uiIni.readString(section, textKey(i), fallback, UiTextMaxChars)));
    }
    state.UiFontName = fromUtf8(uiIni.readString(section, FontKey, DefaultUiFontName, UiFontNameMaxChars));
}

void Localisation::ApplyUiStrings()
{
    // The window's widgets in the order they were created.
    const auto widgets = ctx_.form.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const int index = widget->property("helpContext").toInt();
        if (index <= 0 || index >= ctx_.state.UiStrings.size())
            continue;
        const QString text = ctx_.state.UiStrings[index];
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else
            continue;
        // Only the face changes; size, style and colour stay.
        QFont font = widget->font();
        font.setFamily(ctx_.state.UiFontName);
        widget->setFont(font);
    }
    ctx_.form.setWindowTitle(QString::fromUtf8(CaptionPrefix) + uiString(uitext::Title) + ctx_.state.VersionText +
                             BuildDateText());
}

void Localisation::SaveLanguageChoice()
{
    iniFile(ctx_.state.SystemIniPath)
        .writeString(SystemSection, LanguageKey, std::to_string(ctx_.state.LanguageIndex));  // failures not reported
}

void Localisation::UIComboBoxChange()
{
    const int selected = ctx_.ui.UIComboBox->currentIndex();
    if (selected < 0 || selected == ctx_.state.LanguageIndex)
        return;
    ctx_.state.LanguageIndex = selected;
    LoadUiStrings(selected);
    ApplyUiStrings();
    SaveLanguageChoice();
}

}  // namespace korvane
