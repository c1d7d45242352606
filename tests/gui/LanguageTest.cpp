// Interface texts on the window: the language box, the texts of the controls that
// carry a text index, the caption, and a change of language. How UI.INI and
// SYSTEM.INI are read and written is the core's (InterfaceTextsTest).

#include "core/texts/BuildInfo.h"
#include "core/texts/DefaultTexts.h"
#include "core/texts/InterfaceTexts.h"
#include "support/core/TestFiles.h"
#include "support/gui/TestWindow.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <string>

namespace korvane::test {
namespace {

// Returns a group box's title, a button's text or a label's text. Any other widget gives a marker
// no language text matches, so a text index on an unexpected kind of control fails the comparison
// instead of passing quietly.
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

// Builds the title the window should carry by joining, with no separators of its own, the caption
// prefix, the language's title text, the version text formatted from the four build numbers and
// the build date text.
QString expectedCaption(const QString& title)
{
    const std::string version = FormatVersionText(KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR,
                                                  KORVANE_VERSION_PATCH, KORVANE_VERSION_TWEAK);
    return QString::fromUtf8(CaptionPrefix) + title + QString::fromStdString(version) +
           InterfaceTexts::buildDateText();
}

// Lists the entries in box order, so comparisons with it also check the order.
QStringList languageItems(TestWindow& window)
{
    QStringList items;
    for (int i = 0; i < window.ui().languageBox->count(); ++i)
        items << window.ui().languageBox->itemText(i);
    return items;
}

// The user picks entry index of the language box.
void pickLanguage(TestWindow& window, int index)
{
    window.ui().languageBox->setCurrentIndex(index);
    emit window.ui().languageBox->activated(index);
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

// Holds only the title key, so the other English keys show their defaults, just as the keys German
// lacks do.
const std::string EnglishSection = "[English]\nStr0=Korvane Align Tool\n";

TEST(Language, StartInAnEmptyFolderShowsTheEnglishTextsOnEveryControl)
{
    QTemporaryDir folder;
    TestWindow::Options options;
    options.iniFolder = folder.path();
    TestWindow window(options);

    // With no UI.INI present, the window writes one into the folder.
    EXPECT_NE(readTestFile(folder.filePath("UI.INI")), "<missing>");
    // English first, then the languages the tool ships.
    ASSERT_EQ(languageItems(window).size(), 5);
    EXPECT_EQ(languageItems(window).front(), "English");
    EXPECT_EQ(window.ui().languageBox->currentIndex(), 0);
    // Counts the controls that carry a positive text index; the lower bound below keeps the loop
    // from passing with nothing checked.
    int localised = 0;
    for (QWidget* widget : window.window().findChildren<QWidget*>()) {
        const int index = widget->property("textIndex").toInt();
        // A missing property converts to 0, so controls without a text index are skipped along
        // with index 0.
        if (index <= 0)
            continue;
        ++localised;
        EXPECT_EQ(shownText(widget), QString::fromUtf8(DefaultUiTexts[index])) << widget->objectName().toStdString();
    }
    EXPECT_GE(localised, 40);
    EXPECT_EQ(window.ui().connectButton->text(), "Connect");
    EXPECT_EQ(window.ui().waitLabel->text(), "Please wait...............");
    // The model field carries no text index and starts empty.
    EXPECT_EQ(window.ui().modelLabel->text(), "");
    EXPECT_EQ(window.window().windowTitle(), expectedCaption("Korvane Align Tool"));
    EXPECT_TRUE(window.dialogs.messages.empty());
}

TEST(Language, TheStoredChoiceIsSelectedAndShown)
{
    struct Case {
        const char* systemIni;
        int selected;
        QString title;
        QString tv1;
    };
    // UI holds a zero-based index into the sections in file order: Deutsch comes first, so UI=1
    // picks English and UI=0 picks German. Warp Ratio has no key in the German section, so it
    // stays English in both cases.
    for (const Case& c : {Case{"[SYSTEM]\nUI=1\n", 1, "Korvane Align Tool", "TV1"},
                          Case{"[SYSTEM]\nUI=0\n", 0, "Ausrichtwerkzeug", "Ausgang 1"}}) {
        SCOPED_TRACE(c.selected);
        QTemporaryDir folder;
        writeTestFile(folder.filePath("UI.INI"), GermanSection + EnglishSection);
        writeTestFile(folder.filePath("SYSTEM.INI"), std::string(c.systemIni));
        TestWindow::Options options;
        options.iniFolder = folder.path();
        TestWindow window(options);

        EXPECT_EQ(languageItems(window), (QStringList{"Deutsch", "English"}));
        EXPECT_EQ(window.ui().languageBox->currentIndex(), c.selected);
        EXPECT_EQ(window.window().windowTitle(), expectedCaption(c.title));
        EXPECT_EQ(window.ui().tv1Group->title(), c.tv1);
        EXPECT_EQ(window.ui().warpRatioGroup->title(), "Warp Ratio");
    }
}

TEST(Language, ALanguageChangeShowsOnTheWindowAndIsStored)
{
    QTemporaryDir folder;
    // The blank line between the two sections must not disturb reading them.
    writeTestFile(folder.filePath("UI.INI"), GermanSection + "\n" + EnglishSection);
    writeTestFile(folder.filePath("SYSTEM.INI"), std::string("[SYSTEM]\nUI=1\n"));
    TestWindow::Options options;
    options.iniFolder = folder.path();
    TestWindow window(options);
    auto& ui = window.ui();
    ASSERT_EQ(ui.tv1Group->title(), "TV1");
    // Noted so the check after the change can show that only the font family follows the section's
    // Font key, not the pixel size.
    const int pixelSize = ui.tv1Group->font().pixelSize();

    // A link is open: the connect button shows text 13. The model fields carry no text index.
    window.fakes.nextConnect = TcpSocket::ConnectState::Connected;
    ui.tcpRadio->click();
    ui.connectButton->click();
    ASSERT_EQ(ui.connectButton->property("textIndex").toInt(), 13);
    // Set by hand; the language change must leave them alone because they carry no text index.
    ui.modelLabel->setText("KV-4");
    ui.resolutionLabel->setText("1920x1080");

    pickLanguage(window, 0);
    EXPECT_EQ(window.window().windowTitle(), expectedCaption("Ausrichtwerkzeug"));
    EXPECT_EQ(ui.tv1Group->title(), "Ausgang 1");
    EXPECT_EQ(ui.tv2Group->title(), "TV2");  // missing in the section: the English default
    // The button's text follows its current text index, 13, so German shows Str13 rather than the
    // "Connect" text.
    EXPECT_EQ(ui.connectButton->text(), QString::fromUtf8("Schlie\xC3\x9F" "en"));
    EXPECT_EQ(ui.waitLabel->text(), "Bitte warten...");
    for (auto* label : {ui.tv1TopLeftCaption, ui.tv2TopLeftCaption, ui.tv3TopLeftCaption, ui.tv4TopLeftCaption})
        EXPECT_EQ(label->text(), "Oben links");
    for (auto* box : {ui.tv1ShiftModeBox, ui.tv2ShiftModeBox, ui.tv3ShiftModeBox, ui.tv4ShiftModeBox})
        EXPECT_EQ(box->text(), "Verschiebemodus");
    EXPECT_EQ(ui.modelLabel->text(), "KV-4");
    EXPECT_EQ(ui.resolutionLabel->text(), "1920x1080");
    EXPECT_EQ(ui.tv1Group->font().family(), "DejaVu Sans");
    EXPECT_EQ(ui.tv1Group->font().pixelSize(), pixelSize);
    EXPECT_EQ(ui.connectButton->font().family(), "DejaVu Sans");
    // The choice is written back as the new index.
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=0\n");

    // The caption follows the link: closing shows the language's "Connect".
    ui.connectButton->click();
    EXPECT_EQ(ui.connectButton->text(), "Verbinden");

    // The English section names no font, so the family returns to Segoe UI.
    pickLanguage(window, 1);
    EXPECT_EQ(window.window().windowTitle(), expectedCaption("Korvane Align Tool"));
    EXPECT_EQ(ui.tv1Group->title(), "TV1");
    EXPECT_EQ(ui.connectButton->text(), "Connect");
    EXPECT_EQ(ui.tv1Group->font().family(), "Segoe UI");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=1\n");
    EXPECT_TRUE(window.dialogs.messages.empty());
}

TEST(Language, PickingTheChosenLanguageChangesNothingAndEditsShowAtTheNextChange)
{
    QTemporaryDir folder;
    writeTestFile(folder.filePath("UI.INI"), GermanSection + EnglishSection);
    // A rewrite of the key would drop the note after the number.
    const std::string systemIni = "[SYSTEM]\nUI=1 (English)\n";
    writeTestFile(folder.filePath("SYSTEM.INI"), systemIni);
    TestWindow::Options options;
    options.iniFolder = folder.path();
    TestWindow window(options);
    ASSERT_EQ(window.ui().languageBox->currentIndex(), 1);

    // The added key lands after the English section header, so it belongs to English and only
    // shows once English texts are read again.
    writeTestFile(folder.filePath("UI.INI"), GermanSection + EnglishSection + "Str1=Output 1\n");
    // Picking the language already shown neither rereads UI.INI (the title stays TV1) nor rewrites
    // SYSTEM.INI (the note survives).
    pickLanguage(window, 1);
    EXPECT_EQ(window.ui().tv1Group->title(), "TV1");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), systemIni);

    // A real change away and back rereads the texts and writes UI=1 afresh, dropping the note.
    pickLanguage(window, 0);
    pickLanguage(window, 1);
    EXPECT_EQ(window.ui().tv1Group->title(), "Output 1");
    EXPECT_EQ(readTestFile(folder.filePath("SYSTEM.INI")), "[SYSTEM]\nUI=1\n");
}

TEST(Language, AFolderThatCannotBeWrittenGivesTheEnglishDefaults)
{
    QTemporaryDir folder;
    // Because "plain" is a file, "plain/sub" cannot be created, so no INI file can be read or
    // written there.
    writeTestFile(folder.filePath("plain"), std::string("a file, not a folder"));
    TestWindow::Options options;
    options.iniFolder = folder.filePath("plain/sub");
    TestWindow window(options);

    // The box then offers only English, and every control shows its default.
    EXPECT_EQ(languageItems(window), QStringList{"English"});
    EXPECT_EQ(window.ui().tv1Group->title(), "TV1");
    EXPECT_EQ(window.window().windowTitle(), expectedCaption("Korvane Align Tool"));
    EXPECT_TRUE(window.dialogs.messages.empty());

    // The language change still works, and its failed write is not reported.
    pickLanguage(window, 0);
    EXPECT_TRUE(window.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane::test
