// Interface texts without a window: UI.INI and SYSTEM.INI in a folder, the
// language list, the stored choice, the texts and font of a language, the caption
// and the language change.

#include "core/files/IniFile.h"
#include "core/texts/BuildInfo.h"
#include "core/texts/DefaultTexts.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/ShippedTexts.h"
#include "support/core/TestFiles.h"
#include "support/core/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

using test::readTestFile;

// Truncate replaces any earlier content. A failed ASSERT_TRUE returns from this helper only, so
// the calling test carries on with the file missing.
void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The version text handed to each InterfaceTexts, in the form FormatVersionText(1, 0, 2, 9) gives,
// so captions do not depend on the build's own version.
const QString Version = QStringLiteral("  V1.029");

// The caption is the prefix, text 0 of the language in use, the version and the build date. The
// date comes from InterfaceTexts itself because it changes with the day of the build.
QString expectedCaption(const QString& title)
{
    return QString::fromUtf8(CaptionPrefix) + title + Version + InterfaceTexts::buildDateText();
}

// Part of a German section; the keys it lacks give their English defaults.
const std::string GermanSection =
    "[Deutsch]\n"
    "Str0=Ausrichtwerkzeug\n"
    "Str1=Ausgang 1\n"
    "Str13=Schlie\xC3\x9F" "en\n"
    "Font=DejaVu Sans\n";

// Only text 0 is given, so every other English text comes from the defaults.
const std::string EnglishSection = "[English]\nStr0=Korvane Align Tool\n";

// With neither file present, initialise writes both with CR LF line ends, selects English and
// raises textsChanged exactly once.
TEST(InterfaceTexts, StartInAnEmptyFolderWritesTheDefaultsAndUsesEnglish)
{
    QTemporaryDir folder;
    InterfaceTexts texts(IniFiles::inFolder(folder.path()), Version);
    int changes = 0;
    QObject::connect(&texts, &InterfaceTexts::textsChanged, [&] { ++changes; });
    texts.initialise();

    // The key numbers are what every translation in a UI.INI relies on.
    const std::string expectedUiIni =
        "[English]\r\n"
        "Str0=Korvane Align Tool\r\nStr1=TV1\r\nStr2=TV2\r\nStr3=TV3\r\nStr4=TV4\r\nStr5=Warp Ratio\r\n"
        "Str6=Warp Position\r\nStr7=Index 1\r\nStr8=Index 2\r\nStr9=Index 3\r\nStr10=Index 4\r\n"
        "Str11=Index 5\r\nStr12=Connect\r\nStr13=Close\r\nStr14=Write\r\nStr15=Read\r\nStr16=Reset\r\n"
        "Str17=Profile\r\nStr18=Load\r\nStr19=Save\r\nStr20=Real Time\r\n"
        "Str21=Please wait...............\r\nStr22=Top Left\r\nStr23=Top Right\r\nStr24=Loop Range\r\n"
        "Str25=Loop Time\r\nStr26=Diagram\r\nStr27=Save Setting\r\nStr28=Load Setting\r\nStr29=Index 6\r\n"
        "Str30=Index 7\r\nStr31=Index 8\r\nStr32=Index 9\r\nStr33=Index 10\r\nStr34=Shift mode\r\n"
        "Str35=Communication Error !!\r\n";
    // English first, then each translation in a section of its own.
    const std::string uiIniText = readTestFile(folder.filePath("UI.INI"));
    // Only the English part is compared exactly, so the shipped translations after it may change
    // freely.
    EXPECT_EQ(uiIniText.substr(0, expectedUiIni.size()), expectedUiIni);
    // The 13 characters after English are the blank line and the header of the first translation.
    EXPECT_EQ(uiIniText.substr(expectedUiIni.size(), 13), "\r\n[Deutsch]\r\n");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\r\nUI=0\r\n");
    // The file reads back as written.
    const IniFile uiIni(folder.filePath("UI.INI").toStdString());
    // Each shipped text, read back with the 63-character limit used for texts, matches what was
    // shipped.
    for (const ShippedLanguage& language : ShippedLanguages)
        for (int i = 0; i < UiTextCount; ++i)
            EXPECT_EQ(uiIni.readString(std::string(language.section), "Str" + std::to_string(i), "", 63),
                      language.texts[i]);

    // Languages are listed in the order their sections appear in UI.INI.
    EXPECT_EQ(texts.languages(),
              (QStringList{"English", "Deutsch", "Fran\u00E7ais", "Espa\u00F1ol", "\u7B80\u4F53\u4E2D\u6587"}));
    EXPECT_EQ(texts.languageIndex(), 0);
    ASSERT_EQ(texts.texts().size(), UiTextCount);
    for (int i = 0; i < UiTextCount; ++i)
        EXPECT_EQ(texts.text(i), QString::fromUtf8(DefaultUiTexts[i]));
    EXPECT_EQ(texts.text(uitext::CommunicationError), "Communication Error !!");
    // Indices outside 0..UiTextCount-1 give an empty text rather than failing.
    EXPECT_EQ(texts.text(-1), QString());
    EXPECT_EQ(texts.text(UiTextCount), QString());
    EXPECT_EQ(texts.fontName(), "Segoe UI");
    EXPECT_EQ(texts.caption(), expectedCaption("Korvane Align Tool"));
    EXPECT_EQ(changes, 1);
}

// nullopt leaves a file out of the folder, while an empty string creates an empty file.
// systemIniAfter is SYSTEM.INI's full content after initialise.
struct StartCase {
    const char* name;
    std::optional<std::string> uiIni;
    std::optional<std::string> systemIni;
    QStringList languages;
    int selected;
    QString title;      // text 0
    QString tv1;        // text 1
    QString warpRatio;  // text 5
    QString font;
    std::string systemIniAfter;
};

// Lets gtest name a failing case by its name instead of printing its file bytes.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class InterfaceTextsStart : public testing::TestWithParam<StartCase> {};

TEST_P(InterfaceTextsStart, ListsChoosesAndLoads)
{
    // Each case runs in a fresh folder, so no file carries over from one case to the next.
    const auto& c = GetParam();
    QTemporaryDir folder;
    if (c.uiIni)
        writeFile(folder.filePath("UI.INI"), *c.uiIni);
    if (c.systemIni)
        writeFile(folder.filePath("SYSTEM.INI"), *c.systemIni);

    InterfaceTexts texts(IniFiles::inFolder(folder.path()), Version);
    texts.initialise();

    EXPECT_EQ(texts.languages(), c.languages);
    EXPECT_EQ(texts.languageIndex(), c.selected);
    EXPECT_EQ(texts.caption(), expectedCaption(c.title));
    EXPECT_EQ(texts.text(1), c.tv1);
    EXPECT_EQ(texts.text(5), c.warpRatio);
    EXPECT_EQ(texts.fontName(), c.font);
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), c.systemIniAfter);
    if (c.uiIni) {
        EXPECT_EQ(readTestFile(folder.filePath("UI.INI")), *c.uiIni);  // an existing UI.INI is never rewritten
    }
}

// The order of the sections in GermanSection + EnglishSection, so index 0 is Deutsch.
const QStringList Both{"Deutsch", "English"};
const QStringList OnlyEnglish{"English"};
// Line ends are LF, not the CR LF that initialise writes, so an unchanged file shows it was left
// alone.
const std::string Ui0 = "[SYSTEM]\nUI=0\n";
const QString Segoe = QStringLiteral("Segoe UI");
const QString DejaVu = QStringLiteral("DejaVu Sans");

// UI=2 of two languages, UI=-1 and UI=zwei all fall back to index 0 and leave SYSTEM.INI as it
// was. A missing file is created with UI=0, and a missing key is added after the existing keys,
// keeping the note. In the last case the first Str1 wins, and the upper-case [DEUTSCH] neither
// adds a language nor supplies its Str5.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceTextsStart,
    testing::Values(
        StartCase{"SecondLanguageChosen", GermanSection + EnglishSection, "[SYSTEM]\nUI=1\n", Both, 1,
                  "Korvane Align Tool", "TV1", "Warp Ratio", Segoe, "[SYSTEM]\nUI=1\n"},
        StartCase{"FirstLanguageChosen", GermanSection + EnglishSection, Ui0, Both, 0, "Ausrichtwerkzeug",
                  "Ausgang 1", "Warp Ratio", DejaVu, Ui0},
        StartCase{"ChoiceBeyondTheListKept", GermanSection + EnglishSection, "[SYSTEM]\nUI=2\n", Both, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", DejaVu, "[SYSTEM]\nUI=2\n"},
        StartCase{"NegativeChoice", GermanSection + EnglishSection, "[SYSTEM]\nUI=-1\n", Both, 0, "Ausrichtwerkzeug",
                  "Ausgang 1", "Warp Ratio", DejaVu, "[SYSTEM]\nUI=-1\n"},
        StartCase{"ChoiceNotANumber", GermanSection + EnglishSection, "[SYSTEM]\nUI=zwei\n", Both, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", DejaVu, "[SYSTEM]\nUI=zwei\n"},
        StartCase{"SystemIniMissing", EnglishSection + GermanSection, std::nullopt, {"English", "Deutsch"}, 0,
                  "Korvane Align Tool", "TV1", "Warp Ratio", Segoe, "[SYSTEM]\r\nUI=0\r\n"},
        StartCase{"ChoiceKeyMissing", GermanSection, "; chosen language\n[SYSTEM]\nOther=1\n", {"Deutsch"}, 0,
                  "Ausrichtwerkzeug", "Ausgang 1", "Warp Ratio", DejaVu,
                  "; chosen language\n[SYSTEM]\nOther=1\nUI=0\n"},
        StartCase{"EmptyUiIniKept", "", Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1", "Warp Ratio", Segoe, Ui0},
        StartCase{"UiIniWithoutSections", "Str0=Nothing\n", Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1",
                  "Warp Ratio", Segoe, Ui0},
        StartCase{"BinaryGarbage", std::string("\x00\xFF\xFE\x01\x80\n\r\x1B\xC3", 9) + std::string(50000, '\xFE'),
                  Ui0, OnlyEnglish, 0, "Korvane Align Tool", "TV1", "Warp Ratio", Segoe, Ui0},
        StartCase{"TextCutTo63Characters",
                  "[English]\r\nStr5=" + std::string(63, 'w') + std::string(17, 'X') + "\r\n", Ui0, OnlyEnglish, 0,
                  "Korvane Align Tool", "TV1", QString(63, 'w'), Segoe, Ui0},
        StartCase{"FontNameCutTo127Characters",
                  "[English]\r\nFont=" + std::string(127, 'f') + std::string(10, 'X') + "\r\n", Ui0, OnlyEnglish, 0,
                  "Korvane Align Tool", "TV1", "Warp Ratio", QString(127, 'f'), Ui0},
        StartCase{"InvalidUtf8Replaced", "[English]\nStr1=TV\xFF" "1\n", Ui0, OnlyEnglish, 0, "Korvane Align Tool",
                  QString::fromUtf8("TV\xEF\xBF\xBD" "1"), "Warp Ratio", Segoe, Ui0},
        StartCase{"DuplicateSectionsAndKeys", "[Deutsch]\nStr1=Erster\nStr1=Zweiter\n[English]\n[DEUTSCH]\nStr5=Nein\n",
                  Ui0, Both, 0, "Korvane Align Tool", "Erster", "Warp Ratio", Segoe, Ui0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceTexts, ChoosingALanguageLoadsItsTextsAndStoresTheChoice)
{
    QTemporaryDir folder;
    // German first, so stored choice 1 is English.
    writeFile(folder.filePath("UI.INI"), GermanSection + "\n" + EnglishSection);
    // A rewrite of the key would drop the note after the number.
    const std::string systemIni = "[SYSTEM]\nUI=1 (English)\n";
    writeFile(folder.filePath("SYSTEM.INI"), systemIni);
    InterfaceTexts texts(IniFiles::inFolder(folder.path()), Version);
    texts.initialise();
    ASSERT_EQ(texts.languageIndex(), 1);
    int changes = 0;
    QObject::connect(&texts, &InterfaceTexts::textsChanged, [&] { ++changes; });

    // The language in use, or one not listed: nothing is read or written.
    writeFile(folder.filePath("UI.INI"), GermanSection + "\n" + EnglishSection + "Str1=Output 1\n");
    // 1 is the language in use, while 2 and -1 lie outside the two listed.
    for (int index : {1, 2, -1})
        EXPECT_FALSE(texts.chooseLanguage(index)) << index;
    EXPECT_EQ(changes, 0);
    // Still the default, so the edited UI.INI was not read.
    EXPECT_EQ(texts.text(1), "TV1");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), systemIni);

    EXPECT_TRUE(texts.chooseLanguage(0));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(texts.languageIndex(), 0);
    EXPECT_EQ(texts.caption(), expectedCaption("Ausrichtwerkzeug"));
    EXPECT_EQ(texts.text(13), QString::fromUtf8("Schlie\xC3\x9F" "en"));
    // Str2 is absent from the German section.
    EXPECT_EQ(texts.text(2), "TV2");  // missing in the section: the English default
    EXPECT_EQ(texts.fontName(), "DejaVu Sans");
    // Only the value changes: the note goes, and the LF line ends stay.
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=0\n");

    // UI.INI is read afresh: the edit made meanwhile shows now.
    EXPECT_TRUE(texts.chooseLanguage(1));
    EXPECT_EQ(texts.text(1), "Output 1");
    // The English section has no Font key, so the default font returns.
    EXPECT_EQ(texts.fontName(), "Segoe UI");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=1\n");
}

TEST(InterfaceTexts, FolderThatCannotBeWrittenGivesEnglishDefaults)
{
    QTemporaryDir folder;
    // A plain file stands where a folder is needed, so the files can be neither read nor created
    // under plain/sub.
    writeFile(folder.filePath("plain"), "a file, not a folder");
    InterfaceTexts texts(IniFiles::inFolder(folder.filePath("plain/sub")), Version);
    texts.initialise();

    // Only the built-in English is listed when no UI.INI can be had.
    EXPECT_EQ(texts.languages(), QStringList{"English"});
    EXPECT_EQ(texts.languageIndex(), 0);
    EXPECT_EQ(texts.text(1), "TV1");
    EXPECT_EQ(texts.caption(), expectedCaption("Korvane Align Tool"));
    // Index 0 is already in use, the only one listed, so nothing changes.
    EXPECT_FALSE(texts.chooseLanguage(0));
}

TEST(InterfaceTexts, CaptionCarriesTheProgramsVersion)
{
    // The expected text is built from the build's version macros with the same formatter the
    // caption uses.
    const QString version = QString::fromStdString(FormatVersionText(
        KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR, KORVANE_VERSION_PATCH, KORVANE_VERSION_TWEAK));
    EXPECT_EQ(InterfaceTexts::programVersionText(), version);
    EXPECT_EQ(InterfaceTexts::buildDateText().size(), 7);
    QTemporaryDir folder;
    // A text set made without a version uses programVersionText, and its caption holds the English
    // default title without initialise being called.
    EXPECT_EQ(InterfaceTexts(IniFiles::inFolder(folder.path())).caption(),
              QString::fromUtf8(CaptionPrefix) + "Korvane Align Tool" + version + InterfaceTexts::buildDateText());
}

TEST(InterfaceTexts, InstalledTextsAreReadAndTheChoiceGoesToTheUsersFolder)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("share") && dir.mkpath("config"));
    const std::string installed = GermanSection + EnglishSection;
    writeFile(dir.filePath("share/UI.INI"), installed);

    // The two files may live in different folders: texts are read from share and the choice is
    // kept under config.
    InterfaceTexts texts(IniFiles{dir.filePath("share/UI.INI"), dir.filePath("config/SYSTEM.INI")}, Version);
    texts.initialise();
    EXPECT_EQ(texts.languages(), (QStringList{"Deutsch", "English"}));
    EXPECT_EQ(texts.text(1), "Ausgang 1");
    // The missing SYSTEM.INI is created beside where the choice is kept, with CR LF ends.
    EXPECT_EQ(readTestFile(dir.filePath("config/SYSTEM.INI")), "[SYSTEM]\r\nUI=0\r\n");

    EXPECT_TRUE(texts.chooseLanguage(1));
    EXPECT_EQ(readTestFile(dir.filePath("config/SYSTEM.INI")), "[SYSTEM]\r\nUI=1\r\n");
    // The installed UI.INI stays byte for byte, and no copy of it appears in config.
    EXPECT_EQ(readTestFile(dir.filePath("share/UI.INI")), installed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("config/UI.INI")));
}

TEST(InterfaceTexts, FreshUserOfAnInstalledProgramGetsTheDefaultFilesInTheConfigFolder)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("usr/bin") && dir.mkpath("usr/share/korvane-align"));
    // The user's configuration folder is pointed inside the temporary root.
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.filePath("home/.config"));
    // A folder that does not exist, so no system-wide UI.INI is found, and the empty
    // usr/share/korvane-align holds none either.
    test::ScopedEnv data("XDG_DATA_DIRS", dir.filePath("none"));

    // The files are located from the program's folder, usr/bin.
    InterfaceTexts texts(LocateIniFiles(dir.filePath("usr/bin")), Version);
    texts.initialise();
    EXPECT_EQ(texts.text(1), "TV1");
    const QDir user(dir.filePath("home/.config/korvane-align"));
    // With no installed UI.INI, both default files are written to korvane-align under the
    // configuration folder.
    EXPECT_EQ(IniFile(user.filePath("UI.INI").toStdString()).readString("English", "Str1", "", 63), "TV1");
    EXPECT_EQ(readTestFile(user.filePath("SYSTEM.INI")), "[SYSTEM]\r\nUI=0\r\n");
    // Nothing is written beside the program or at the top of the root.
    EXPECT_EQ(dir.entryList(QDir::Files), QStringList{});
    EXPECT_EQ(QDir(dir.filePath("usr/bin")).entryList(QDir::Files), QStringList{});
}

}  // namespace
}  // namespace korvane
