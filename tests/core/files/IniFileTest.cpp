/*
 * Checks reading and writing of INI text. IniDocument::parse keeps the raw bytes and answers
 * lookups by section and key; readString and readInt shape what is found; setValue edits one line
 * and serialise gives the bytes back; IniFile does the same against a file on disk. Lookups ignore
 * case and take the first of any duplicate, while writes keep every other byte, the file's
 * spelling and its line endings. A path that is a folder, a FIFO, a file too large, or one beneath
 * a plain file is left as it is.
 */
#include "core/files/IniFile.h"

#include "support/core/FifoGuard.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace korvane {
namespace {

using namespace std::string_literals;

// One lookup: the raw file bytes, the names asked for, and the expected value, where std::nullopt
// means the key is reported as absent rather than empty.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// Lets gtest print a failing case by its name instead of dumping file bytes that may hold control
// characters or NUL.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValue)
{
    const auto& c = GetParam();
    // The file is parsed fresh for each case, so no case sees another's document.
    EXPECT_EQ(IniDocument::parse(c.file).value(c.section, c.key), c.expected);
}

// The name generator turns each case's name into the test's name, so every name here must be
// unique and usable as an identifier. Cases built with the s suffix keep their embedded NUL bytes,
// which a plain literal would cut off at the first one. The name lookup also ignores case when
// sections repeat: [a] after [A] is a duplicate, and only the first section of a name is searched.
// Quotes are stripped only when the same kind stands at both ends. In the overlong case, five
// rejected bytes give five replacements, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(
        ReadCase{"Plain", "[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"CrLf", "[A]\r\nk=v\r\nx=y\r\n", "A", "k", "v"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"NamesIgnoreCase", "[English]\nSTR0=v\n", "eNGLISH", "str0", "v"},
        ReadCase{"BlanksAroundNamesAndValue", "  [ A ]  \n\t k \t=  v w  \n", "A", "k", "v w"},
        ReadCase{"QuotesRemoved", "[A]\nk=\"  v \"\n", "A", "k", "  v "},
        ReadCase{"SingleQuotesRemoved", "[A]\nk='v'\n", "A", "k", "v"},
        ReadCase{"UnmatchedQuoteKept", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
        ReadCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"EmptyValueIsAValue", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"LastLineWithoutEnding", "[A]\nk=v", "A", "k", "v"},
        ReadCase{"FirstDuplicateKeyWins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
        ReadCase{"KeyOnlyInLaterDuplicateSection", "[A]\nx=1\n[A]\nk=2\n", "A", "k", std::nullopt},
        ReadCase{"KeyInOtherSection", "[A]\nx=1\n[B]\nk=2\n", "A", "k", std::nullopt},
        ReadCase{"KeyBeforeFirstSection", "k=1\n[A]\nx=2\n", "A", "k", std::nullopt},
        ReadCase{"CommentLine", "[A]\n;k=1\n", "A", "k", std::nullopt},
        ReadCase{"HeaderWithoutCloseBracket", "[A\nk=1\n", "A", "k", std::nullopt},
        ReadCase{"TextAfterHeaderIgnored", "[A] ; Deutsch\nk=1\n", "A", "k", "1"},
        ReadCase{"MissingSection", "[A]\nk=1\n", "B", "k", std::nullopt},
        ReadCase{"EmptyFile", "", "A", "k", std::nullopt},
        ReadCase{"InvalidUtf8Replaced", "[A]\nk=a\xFF" "b\xC3\n", "A", "k", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        ReadCase{"OverlongAndSurrogateReplaced", "[A]\nk=\xC0\xAF\xED\xA0\x80\n", "A", "k",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        ReadCase{"BinaryAroundTheSection", "\0\x01\xFE\n[A]\x7F\nk=\x01v\0\n"s, "A", "k", "\x01v\0"s},
        ReadCase{"LongLineBeforeTheKey", "[A]\n" + std::string(100000, 'x') + "\nk=v\n", "A", "k", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts characters, not bytes, and a character is never split.
TEST(IniReadString, CutsValueAndDefaultToTheLimitInCharacters)
{
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += "\xC3\xA4";  // ä, two bytes
    const auto document = IniDocument::parse("[A]\nascii=" + std::string(80, 'x') + "\nwide=" + eighty +
                                             "\nemoji=\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n");

    EXPECT_EQ(document.readString("A", "ascii", "", 63), std::string(63, 'x'));
    // Eighty two-byte characters cut to 63 characters leave 126 bytes.
    EXPECT_EQ(document.readString("A", "wide", "", 63), eighty.substr(0, 126));
    // With a limit of 1, the first four-byte character is kept whole.
    EXPECT_EQ(document.readString("A", "emoji", "", 1), "\xF0\x9F\x98\x80");
    // A default that is used is cut to the limit just as a found value is.
    EXPECT_EQ(document.readString("A", "missing", std::string(70, 'd'), 63), std::string(63, 'd'));
    EXPECT_EQ(document.readString("B", "ascii", "default", 63), "default");
}

struct IntCase {
    const char* text;
    int expected;
};

// Only a missing key gives the default. A key whose text has no leading number reads as 0, so
// "abc" gives 0, not 65535. Reading stops at the first non-digit, so "0x10" gives 0. Numbers past
// the int range are held at INT_MAX or INT_MIN.
TEST(IniReadInt, ReadsTheLeadingDecimalNumber)
{
    const IntCase cases[] = {
        {"12", 12}, {"-3", -3}, {"+4", 4}, {" 7 ", 7}, {"12abc", 12}, {"1 (English)", 1}, {"abc", 0}, {"", 0},
        {"-", 0}, {"0x10", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIniInteger(c.text), c.expected) << '"' << c.text << '"';
        // The same text read through a document, with the section and key asked for in the other
        // case.
        EXPECT_EQ(IniDocument::parse("[S]\nUI=" + std::string(c.text) + "\n").readInt("s", "ui", 65535), c.expected)
            << '"' << c.text << '"';
    }
    // Here the key is missing, so the default comes back.
    EXPECT_EQ(IniDocument::parse("[S]\nother=1\n").readInt("S", "UI", 65535), 65535);
}

TEST(IniSectionNames, ListsEachSectionOnceInFileOrder)
{
    // Several cases meet here. The key before any header names no section. The empty "[]" is not
    // listed. "DEUTSCH" repeats "Deutsch" and keeps the first spelling. Blanks inside the brackets
    // are trimmed.
    const auto document = IniDocument::parse("x=1\n[Deutsch]\nStr0=a\n[English]\n[]\n[DEUTSCH]\n[  Fran\xC3\xA7" "ais ]\n");
    EXPECT_EQ(document.sectionNames(), (std::vector<std::string>{"Deutsch", "English", "Fran\xC3\xA7" "ais"}));
    EXPECT_TRUE(IniDocument::parse("").sectionNames().empty());
    EXPECT_TRUE(IniDocument::parse("no sections\nk=v\n").sectionNames().empty());
}

TEST(IniSectionNames, ListsOnlyTheNamesThatFitTheList)
{
    // Every name takes its characters and a terminating zero; the list ends with one more zero.
    std::string wide1022;
    for (int i = 0; i < 1022; ++i)
        wide1022 += "\xC3\xA4";
    // The limit is in characters. 1022 characters plus a zero plus the final zero make exactly
    // 1024, even though the name is 2044 bytes. One more character makes 1025, which does not fit.
    EXPECT_EQ(fitSectionList({wide1022}, 1024).size(), 1u);
    EXPECT_EQ(fitSectionList({wide1022 + "\xC3\xA4"}, 1024).size(), 0u);

    const std::vector<std::string> names(11, std::string(100, 'n'));  // 101 characters each
    // Ten names take 1010 plus the final zero, 1011 in all; an eleventh would need 1112.
    EXPECT_EQ(fitSectionList(names, 1024).size(), 10u);
    // The list stops at the first name that does not fit, so "c" is dropped even though it alone
    // would fit.
    EXPECT_EQ(fitSectionList({"a", std::string(2000, 'b'), "c"}, 1024), (std::vector<std::string>{"a"}));
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniWrite : public testing::TestWithParam<WriteCase> {};

// Each edit must also survive a parse of its own output, so what is written reads back as the same
// value.
TEST_P(IniWrite, ChangesOnlyWhatItWrites)
{
    const auto& c = GetParam();
    auto document = IniDocument::parse(c.before);
    ASSERT_TRUE(document.setValue(c.section, c.key, c.value));
    EXPECT_EQ(document.serialise(), c.after);
    EXPECT_EQ(document.value(c.section, c.key), c.value);
    EXPECT_EQ(IniDocument::parse(document.serialise()).value(c.section, c.key), c.value);
}

// A new file gets CRLF; otherwise the file's own endings are kept. A replaced value takes the rest
// of its line with it, text after a semicolon included, but keeps the blanks around the equals
// sign. A new key goes after the section's last key line, ahead of any blank or comment lines. A
// new section is set off by one blank line unless the file already ends with one. Values with
// outer blanks or outer quotes are wrapped in double quotes so they read back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    testing::Values(
        WriteCase{"NewFileGetsCrLf", "", "SYSTEM", "UI", "0", "[SYSTEM]\r\nUI=0\r\n"},
        WriteCase{"ReplaceKeepsEverythingElse",
                  "; texts\n[A]\nk = old ; not a comment\nother=1\n\n[B]\nk=2\n", "A", "k", "new",
                  "; texts\n[A]\nk = new\nother=1\n\n[B]\nk=2\n"},
        WriteCase{"ReplaceKeepsTheFileSpelling", "[english]\r\nSTR0=x\r\n", "English", "Str0", "y",
                  "[english]\r\nSTR0=y\r\n"},
        WriteCase{"NewKeyAfterTheLastKey", "[A]\nx=1\n\n; German\n[B]\ny=2\n", "A", "k", "v",
                  "[A]\nx=1\nk=v\n\n; German\n[B]\ny=2\n"},
        WriteCase{"NewKeyInSectionWithoutKeys", "[A]\r\n; none yet\r\n[B]\r\n", "A", "k", "v",
                  "[A]\r\nk=v\r\n; none yet\r\n[B]\r\n"},
        WriteCase{"NewKeyAfterLastLineWithoutEnding", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v"},
        WriteCase{"NewSectionAtTheEnd", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        WriteCase{"NewSectionAfterBlankLine", "[A]\r\nx=1\r\n\r\n", "B", "k", "v", "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "a", "X", "2", "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
        WriteCase{"FirstDuplicateWritten", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "3", "[A]\nk=3\n[A]\nk=2\n"},
        WriteCase{"GarbageKept", "\xFF\xFE\0junk\n[A]\nk=1\n"s, "A", "k", "2", "\xFF\xFE\0junk\n[A]\nk=2\n"s},
        WriteCase{"BlanksAtTheEndsQuoted", "[A]\n", "A", "k", "  v ", "[A]\nk=\"  v \"\n"},
        WriteCase{"QuotedValueQuotedAgain", "[A]\n", "A", "k", "'v'", "[A]\nk=\"'v'\"\n"},
        WriteCase{"AnyScript", "", "\xD0\xA0\xD1\x83\xD1\x81", "Str0", "\xE6\x97\xA5\xE6\x9C\xAC",
                  "[\xD0\xA0\xD1\x83\xD1\x81]\r\nStr0=\xE6\x97\xA5\xE6\x9C\xAC\r\n"},
        WriteCase{"SemicolonAndEqualsInValue", "[A]\n", "A", "k", "; a=b", "[A]\nk=; a=b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, RefusesWhatCannotBeStored)
{
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"", "k", "v"}, {"A", "", "v"}, {" A", "k", "v"}, {"A", "k ", "v"}, {"A]", "k", "v"}, {"A", "k=", "v"},
        {"A", ";k", "v"}, {"A", "[k", "v"}, {"A", "k", "line\nbreak"}, {"A", "k", "cr\r"}, {"A\nB", "k", "v"},
    };
    // Each case works on a fresh document, and a refused write must leave its bytes untouched.
    for (const auto& c : cases) {
        auto document = IniDocument::parse("[A]\nk=1\n");
        EXPECT_FALSE(document.setValue(c.section, c.key, c.value)) << c.section << '|' << c.key << '|' << c.value;
        EXPECT_EQ(document.serialise(), "[A]\nk=1\n");
    }
}

// The seed is fixed, so the same megabyte is tested on each run.
TEST(IniParse, GarbageParsesWithoutHarm)
{
    std::mt19937 random(7);
    std::string garbage(1 << 20, '\0');
    for (auto& byte : garbage)
        byte = static_cast<char>(random() % 8 == 0 ? "[]=\n\r;"[random() % 6] : random());
    auto document = IniDocument::parse(garbage);
    // Parsing must keep every byte, so serialising unchanged garbage gives it back exactly.
    EXPECT_EQ(document.serialise(), garbage);
    for (const auto& name : document.sectionNames())
        document.readString(name, "Str0", "d", 63);
    // An edit still works afterwards, whether it finds an English section in the noise or adds
    // one.
    EXPECT_TRUE(document.setValue("English", "Str0", "x"));
    EXPECT_EQ(document.value("English", "Str0"), "x");

    // Many sections, all the same name but for case, are listed once and quickly.
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += i % 2 ? "[ab]\n" : "[AB]\n";
    EXPECT_EQ(IniDocument::parse(many).sectionNames().size(), 1u);
}

class IniFileOnDisk : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed and the test's name, and any leftover from
        // an earlier run is cleared before the folder is made.
        folder = std::filesystem::temp_directory_path() /
                 ("ini_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A missing file reads as an empty string here.
    static std::string contents(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path folder;
};

TEST_F(IniFileOnDisk, MissingFileReadsEmptyAndIsCreatedByAWrite)
{
    IniFile file(folder / "SYSTEM.INI");
    EXPECT_TRUE(file.sectionNames().empty());
    EXPECT_EQ(file.readInt("SYSTEM", "UI", 65535), 65535);
    EXPECT_EQ(file.readString("SYSTEM", "UI", "none", 63), "none");

    ASSERT_TRUE(file.writeString("SYSTEM", "UI", "0"));
    // The second write replaces the first value rather than adding a second key.
    ASSERT_TRUE(file.writeString("SYSTEM", "UI", "1"));
    EXPECT_EQ(contents(file.path()), "[SYSTEM]\r\nUI=1\r\n");
    EXPECT_EQ(file.readInt("system", "ui", 65535), 1);
}

// The byte order mark, the comment, the blank line and the LF endings all survive; only the one
// value changes.
TEST_F(IniFileOnDisk, WriteKeepsTheRestOfTheFile)
{
    const std::string before = "\xEF\xBB\xBF; translators: keep this\n[Deutsch]\nStr0=Ausrichtung\n\n[SYSTEM]\nUI=1\n";
    put(folder / "SYSTEM.INI", before);
    IniFile file(folder / "SYSTEM.INI");
    EXPECT_EQ(file.sectionNames(), (std::vector<std::string>{"Deutsch", "SYSTEM"}));
    ASSERT_TRUE(file.writeString("SYSTEM", "UI", "0"));
    EXPECT_EQ(contents(file.path()),
              "\xEF\xBB\xBF; translators: keep this\n[Deutsch]\nStr0=Ausrichtung\n\n[SYSTEM]\nUI=0\n");
}

// Both writes fail, and the reads fall back to empty or the default.
TEST_F(IniFileOnDisk, UnusableLocationsAreNotWritten)
{
    // A folder where the file should be, and a "folder" that is a file.
    std::filesystem::create_directory(folder / "UI.INI");
    IniFile directory(folder / "UI.INI");
    EXPECT_FALSE(directory.writeString("English", "Str0", "x"));
    EXPECT_TRUE(directory.sectionNames().empty());

    put(folder / "plain", "not a folder");
    IniFile beneathFile(folder / "plain" / "UI.INI");
    EXPECT_FALSE(beneathFile.writeString("English", "Str0", "x"));
    EXPECT_EQ(beneathFile.readString("English", "Str0", "default", 63), "default");
    EXPECT_EQ(contents(folder / "plain"), "not a folder");
}

// A FIFO is neither read (no wait for a writer) nor replaced; a file larger than an
// INI file may be reads as empty and is not rewritten, which would cut it short.
TEST_F(IniFileOnDisk, AFifoOrAnOversizedFileIsNeitherReadNorWritten)
{
    const QString fifo = QString::fromStdString((folder / "UI.INI").string());
    ASSERT_TRUE(test::makeFifo(fifo));
    IniFile pipe(folder / "UI.INI");
    // The FIFO's calls run inside endsWithin, and the FIFO must still be there afterwards, not
    // replaced by a regular file.
    ASSERT_TRUE(test::endsWithin(fifo, [&] {
        EXPECT_TRUE(pipe.sectionNames().empty());
        EXPECT_FALSE(pipe.writeString("English", "Str0", "x"));
    }));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "UI.INI"));

    // The header plus IniFileSizeLimit semicolons puts the file over the limit by the header's
    // length. The key inside it is still not read, and the file's bytes stay exactly as put.
    const std::string big = "[English]\nStr0=kept\n" + std::string(IniFileSizeLimit, ';');
    put(folder / "SYSTEM.INI", big);
    IniFile oversized(folder / "SYSTEM.INI");
    EXPECT_EQ(oversized.readString("English", "Str0", "default", 63), "default");
    EXPECT_FALSE(oversized.writeString("SYSTEM", "UI", "1"));
    EXPECT_EQ(contents(folder / "SYSTEM.INI"), big);
}

}  // namespace
}  // namespace korvane
