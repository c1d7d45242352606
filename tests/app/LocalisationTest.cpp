// Interface texts on the real main window: UI.INI and SYSTEM.INI in the window's
// INI folder, the language list, the captions and the language change.

#include "core/texts/BuildInfo.h"
#include "core/texts/DefaultTexts.h"
#include "core/files/IniFile.h"
#include "app/Localisation.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

using test::TestWindow;

// A file that cannot be opened reads as the marker "<missing>", so a test that expects contents
// fails with that marker shown instead of comparing against nothing.
std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

void writeFile(const QString& path, const std::string& bytes)
{
    test::writeTestFile(path, bytes);
}

// Picks the caption by widget kind: a group box's title, a button's text (check boxes and radio
// buttons included, through QAbstractButton) or a label's text. Any other kind gives "<no text>",
// so a localised widget of an unexpected kind fails its comparison under its object name.
QString shownText(QWidget* widget)
{
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return QStringLiteral("<no text>");
}

// Builds the expected title by plain concatenation with no separators added here: CaptionPrefix,
// the localised text 0, the version text from the four build numbers, then the build date text.
QString expectedCaption(const QString& title)
{
    const std::string version = FormatVersionText(KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR,
                                                  KORVANE_VERSION_PATCH, KORVANE_VERSION_TWEAK);
    return QString::fromUtf8(CaptionPrefix) + title + QString::fromStdString(version) +
           Localisation::BuildDateText();
}

// Returns the entries in list order, so the tests check the order too. SystemIniMissing, whose
// UI.INI has its English section first, expects English before Deutsch.
QStringList comboItems(TestWindow& window)
{
    QStringList items;
    for (int i = 0; i < window.ui().UIComboBox->count(); ++i)
        items << window.ui().UIComboBox->itemText(i);
    return items;
}

// The user picks entry index of the language list.
void pickLanguage(TestWindow& window, int index)
{
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice and
    // which the window presumably reacts to. The test therefore moves the index and then emits
    // activated itself.
    window.ui().UIComboBox->setCurrentIndex(index);
    emit window.ui().UIComboBox->activated(index);
}

// Part of a German section; the keys it lacks show their English defaults.
const std::string GermanSection =
    "[Deutsch]\n"
    "Str0=Ausrichtwerkzeug\n"
    "Str1=Ausgang 1\n"
    "Str12=Verbinden\n"
    "Str13=Schlie\xC3\x9F" "en\n"
    "Str21=Bitte warten...\n"
    "Str22=Oben links\n"
    "Str34=Verschiebemodus\n"
    "Font=DejaVu Sans\n";

// Carries only text 0, so in English every other text comes from the defaults; the cases expect
// "TV1" and "Warp Ratio" for texts 1 and 5.
const std::string EnglishSection = "[English]\nStr0=Korvane Align Tool\n";

TEST(Localisation, StartInAnEmptyFolderWritesTheDefaultsAndShowsEnglish)
{
    QTemporaryDir folder;
    TestWindow window(TestWindow::Options{.iniFolder = folder.path()});

    // In an empty folder UI.INI gets a single [English] section with CRLF line ends and one key
    // Str0 … Str(UiTextCount-1) holding each default text in turn.
    std::string expectedUiIni = "[English]\r\n";
    for (int i = 0; i < UiTextCount; ++i)
        expectedUiIni += "Str" + std::to_string(i) + "=" + std::string(DefaultUiTexts[i]) + "\r\n";
    EXPECT_EQ(readFile(folder.filePath("UI.INI")), expectedUiIni);
    // The choice is saved as 0, the index of English, the only language in the list.
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\r\nUI=0\r\n");

    // The file reads back as written.
    const IniFile uiIni(folder.filePath("UI.INI").toStdString());
    // IniFile cuts what it reads to 63 characters, as TextCutTo63Characters shows, so each default
    // must fit in 63 to read back equal.
    for (int i = 0; i < UiTextCount; ++i)
        EXPECT_EQ(uiIni.readString("English", "Str" + std::to_string(i), "", 63), DefaultUiTexts[i]);

    EXPECT_EQ(comboItems(window), QStringList{"English"});
    EXPECT_EQ(window.ui().UIComboBox->currentIndex(), 0);
    // Counts the widgets whose helpContext property is a positive text index. A missing property
    // reads as 0 and is skipped, as is text 0, which is checked through the window title instead.
    int localised = 0;
    for (QWidget* widget : window.form().findChildren<QWidget*>()) {
        const int index = widget->property("helpContext").toInt();
        if (index <= 0)
            continue;
        ++localised;
        EXPECT_EQ(shownText(widget), QString::fromUtf8(DefaultUiTexts[index])) << widget->objectName().toStdString();
    }
    // The lower bound makes the loop fail if it found almost no localised widgets, instead of
    // passing on an empty set.
    EXPECT_GE(localised, 40);
    EXPECT_EQ(window.ui().CNTBTN->text(), "Connect");
    EXPECT_EQ(window.ui().Msglabel->text(), "Please wait...............");
    // StModel carries no text index, so localisation leaves it empty.
    EXPECT_EQ(window.ui().StModel->text(), "");
    EXPECT_EQ(window.form().windowTitle(), expectedCaption("Korvane Align Tool"));
    // dialogs records every message box, so an empty list means the start raised no error.
    EXPECT_TRUE(window.dialogs.messages.empty());
}

// One start-up case. A nullopt file is not created at all. selected is expected both in the combo
// box and in LanguageIndex. systemIniAfter is the exact byte content SYSTEM.INI must have after
// the start.
struct StartCase {
    const char* name;
    std::optional<std::string> uiIni;
    std::optional<std::string> systemIni;
    QStringList languages;
    int selected;
    QString title;             // text 0
    QString tv1;               // text 1
    QString warpRatio;         // text 5
    std::string systemIniAfter;
};

// gtest prints a failing parameter through this hook; printing only the name keeps the output
// readable.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class LocalisationStart : public testing::TestWithParam<StartCase> {};

TEST_P(LocalisationStart, ListsSelectsAndShows)
{
    const auto& c = GetParam();
    QTemporaryDir folder;
    // Files are written only when the case has them, so the nullopt cases start with that file
    // absent.
    if (c.uiIni)
        writeFile(folder.filePath("UI.INI"), *c.uiIni);
    if (c.systemIni)
        writeFile(folder.filePath("SYSTEM.INI"), *c.systemIni);

    TestWindow window(TestWindow::Options{.iniFolder = folder.path()});

    EXPECT_EQ(comboItems(window), c.languages);
    EXPECT_EQ(window.ui().UIComboBox->currentIndex(), c.selected);
    EXPECT_EQ(window.state().LanguageIndex, c.selected);
    EXPECT_EQ(window.form().windowTitle(), expectedCaption(c.title));
    EXPECT_EQ(window.ui().TntGroupBox1->title(), c.tv1);
    EXPECT_EQ(window.ui().TntGroupBox5->title(), c.warpRatio);
    // The comparison is exact, so any rewrite of an existing SYSTEM.INI, even one that only
    // changes line ends, fails the case.
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), c.systemIniAfter);
    if (c.uiIni) {
        EXPECT_EQ(readFile(folder.filePath("UI.INI")), *c.uiIni);  // an existing UI.INI is never rewritten
    }
    EXPECT_TRUE(window.dialogs.messages.empty());
}

// The language list in UI.INI section order: GermanSection + EnglishSection yields Deutsch first.
const QStringList Both{"Deutsch", "English"};
const QStringList OnlyEnglish{"English"};
// Index 0 with LF line ends; every case using it expects these bytes back, so a choice that is
// read is never rewritten.
const std::string Ui0 = "[SYSTEM]\nUI=0\n";

// Traced choices: UI=1 selects English (title "Korvane Align Tool"). UI=2, -1 or "zwei" fall back
// to index 0 (Deutsch), and the file keeps the value. A missing key gets "UI=0" appended, with the
// comment line kept. A missing file is created with CRLF. Of duplicate keys the first wins
// ("Erster"). [DEUTSCH] adds no third language and its Str5 is not shown. An 80-character text
// shows its first 63. An invalid byte becomes the Unicode replacement character.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalisationStart,
    testing::Values(
        StartCase{"SecondLanguageChosen", GermanSection + EnglishSection, "[SYSTEM]\nUI=1\n", Both, 1,
                  "Korvane Align Tool", "TV1", "Warp Ratio", "[SYSTEM]\nUI=1\n"},
        StartCase{"FirstLanguageChosen", GermanSection + EnglishSection, Ui0, Both, 0, "Ausrichtwerkzeug",
                  "Ausgang 1", "Warp Ratio", Ui0},
        StartCase{"ChoiceBeyondTheListKept", GermanSection + EnglishSection, "[SYSTEM]\nUI=2\n", Both, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", "[SYSTEM]\nUI=2\n"},
        StartCase{"NegativeChoice", GermanSection + EnglishSection, "[SYSTEM]\nUI=-1\n", Both, 0, "Ausrichtwerkzeug",
                  "Ausgang 1", "Warp Ratio", "[SYSTEM]\nUI=-1\n"},
        StartCase{"ChoiceNotANumber", GermanSection + EnglishSection, "[SYSTEM]\nUI=zwei\n", Both, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", "[SYSTEM]\nUI=zwei\n"},
        StartCase{"SystemIniMissing", EnglishSection + GermanSection, std::nullopt, {"English", "Deutsch"}, 0,
                  "Korvane Align Tool", "TV1", "Warp Ratio", "[SYSTEM]\r\nUI=0\r\n"},
        StartCase{"ChoiceKeyMissing", GermanSection, "; chosen language\n[SYSTEM]\nOther=1\n", {"Deutsch"}, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", "; chosen language\n[SYSTEM]\nOther=1\nUI=0\n"},
        StartCase{"EmptyUiIniKept", "", Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1", "Warp Ratio", Ui0},
        StartCase{"UiIniWithoutSections", "Str0=Nothing\n", Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1",
                  "Warp Ratio", Ui0},
        StartCase{"BinaryGarbage", std::string("\x00\xFF\xFE\x01\x80\n\r\x1B\xC3", 9) + std::string(50000, '\xFE'),
                  Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1", "Warp Ratio", Ui0},
        StartCase{"TextCutTo63Characters",
                  "[English]\r\nStr5=" + std::string(63, 'w') + std::string(17, 'X') + "\r\n", Ui0, OnlyEnglish, 0,
                  "Korvane Align Tool", "TV1", QString(63, 'w'), Ui0},
        StartCase{"InvalidUtf8Replaced", "[English]\nStr1=TV\xFF" "1\n", Ui0, OnlyEnglish, 0, "Korvane Align Tool",
                  QString::fromUtf8("TV\xEF\xBF\xBD" "1"), "Warp Ratio", Ui0},
        StartCase{"DuplicateSectionsAndKeys", "[Deutsch]\nStr1=Erster\nStr1=Zweiter\n[English]\n[DEUTSCH]\nStr5=Nein\n",
                  Ui0, Both, 0, "Korvane Align Tool", "Erster", "Warp Ratio", Ui0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Localisation, LanguageChangeOnTheWindow)
{
    QTemporaryDir folder;
    // A blank line between the two sections must not change which keys belong to which section.
    writeFile(folder.filePath("UI.INI"), GermanSection + "\n" + EnglishSection);
    writeFile(folder.filePath("SYSTEM.INI"), "[SYSTEM]\nUI=1\n");
    TestWindow window(TestWindow::Options{.iniFolder = folder.path()});
    auto& ui = window.ui();
    ASSERT_EQ(ui.TntGroupBox1->title(), "TV1");
    // Kept to show that a language change replaces only the font family and leaves the size alone.
    const int pixelSize = ui.TntGroupBox1->font().pixelSize();

    // A link is open: the connect button carries text 13. The model fields carry no text index.
    ui.CNTBTN->setProperty("helpContext", 13);
    ui.StModel->setText("KV-4");
    ui.StRes->setText("1920x1080");

    pickLanguage(window, 0);
    EXPECT_EQ(window.state().LanguageIndex, 0);
    EXPECT_EQ(window.form().windowTitle(), expectedCaption("Ausrichtwerkzeug"));
    EXPECT_EQ(ui.TntGroupBox1->title(), "Ausgang 1");
    // Text 2 is absent from GermanSection, so it falls back to the English default, not to the
    // previous language's text.
    EXPECT_EQ(ui.TntGroupBox2->title(), "TV2");  // missing in the section: the English default
    EXPECT_EQ(ui.CNTBTN->text(), QString::fromUtf8("Schlie\xC3\x9F" "en"));
    EXPECT_EQ(ui.Msglabel->text(), "Bitte warten...");
    // Several widgets share one text index; each of them must be updated.
    for (auto* label : {ui.TntStaticText2, ui.TntStaticText5, ui.TntStaticText6, ui.TntStaticText8})
        EXPECT_EQ(label->text(), "Oben links");
    for (auto* box : {ui.TV1ShiftMode, ui.TV2ShiftMode, ui.TV3ShiftMode, ui.TV4ShiftMode})
        EXPECT_EQ(box->text(), "Verschiebemodus");
    // The model fields carry no index, so the change leaves their current values as they are.
    EXPECT_EQ(ui.StModel->text(), "KV-4");
    EXPECT_EQ(ui.StRes->text(), "1920x1080");
    // The Font key of the chosen section gives the family for localised widgets, the connect
    // button included.
    EXPECT_EQ(ui.TntGroupBox1->font().family(), "DejaVu Sans");
    EXPECT_EQ(ui.TntGroupBox1->font().pixelSize(), pixelSize);
    EXPECT_EQ(ui.CNTBTN->font().family(), "DejaVu Sans");
    // Choosing a language saves its index at once.
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=0\n");

    pickLanguage(window, 1);
    EXPECT_EQ(window.form().windowTitle(), expectedCaption("Korvane Align Tool"));
    EXPECT_EQ(ui.TntGroupBox1->title(), "TV1");
    EXPECT_EQ(ui.CNTBTN->text(), "Close");
    // The English section has no Font key, so the family goes back to Segoe UI.
    EXPECT_EQ(ui.TntGroupBox1->font().family(), "Segoe UI");
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=1\n");
    EXPECT_TRUE(window.dialogs.messages.empty());
}

TEST(Localisation, PickingTheChosenLanguageChangesNothingAndEditsShowAtTheNextChange)
{
    QTemporaryDir folder;
    writeFile(folder.filePath("UI.INI"), GermanSection + EnglishSection);
    // A rewrite of the key would drop the note after the number.
    const std::string systemIni = "[SYSTEM]\nUI=1 (English)\n";
    writeFile(folder.filePath("SYSTEM.INI"), systemIni);
    TestWindow window(TestWindow::Options{.iniFolder = folder.path()});
    // The choice is read from the leading number of "1 (English)".
    ASSERT_EQ(window.ui().UIComboBox->currentIndex(), 1);

    // Edits UI.INI while the window runs; the appended Str1 falls inside the English section,
    // which is last in the file.
    writeFile(folder.filePath("UI.INI"), GermanSection + EnglishSection + "Str1=Output 1\n");
    // Picking the language already chosen reloads nothing and writes nothing: the title keeps
    // "TV1" and SYSTEM.INI keeps its note.
    pickLanguage(window, 1);
    EXPECT_EQ(window.ui().TntGroupBox1->title(), "TV1");
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), systemIni);

    // A real change and back rereads UI.INI, so the edit now shows, and it saves UI=1 as a plain
    // number, dropping the note.
    pickLanguage(window, 0);
    pickLanguage(window, 1);
    EXPECT_EQ(window.ui().TntGroupBox1->title(), "Output 1");
    EXPECT_EQ(readFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=1\n");
}

TEST(Localisation, FolderThatCannotBeWrittenGivesEnglishDefaults)
{
    QTemporaryDir folder;
    // A plain file named "plain" means "plain/sub" cannot be created as a folder, so neither INI
    // file can be written.
    writeFile(folder.filePath("plain"), "a file, not a folder");
    TestWindow window(TestWindow::Options{.iniFolder = folder.filePath("plain/sub")});

    // With no readable UI.INI the window still starts, listing only English and showing the
    // default texts.
    EXPECT_EQ(comboItems(window), QStringList{"English"});
    EXPECT_EQ(window.ui().UIComboBox->currentIndex(), 0);
    EXPECT_EQ(window.ui().TntGroupBox1->title(), "TV1");
    EXPECT_EQ(window.form().windowTitle(), expectedCaption("Korvane Align Tool"));
    EXPECT_TRUE(window.dialogs.messages.empty());

    // The language change still works, and its failed write is not reported.
    pickLanguage(window, 0);
    EXPECT_TRUE(window.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane
