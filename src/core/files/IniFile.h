#pragma once
// A small INI file layer for UI.INI and SYSTEM.INI, files that users edit by hand
// and translators pass around. It reads the way the classic private-profile
// service does and writes without disturbing anything it was not asked to change.
//
// File format
//  - UTF-8 on disk; a leading byte-order mark is skipped on reading and kept on
//    writing. Invalid UTF-8 is read as U+FFFD, one per offending byte, so every
//    name and value handed out is valid UTF-8.
//  - Lines end in LF or CR LF. A write uses the ending of the file's first line;
//    a new file gets CR LF, which every editor on every system shows correctly.
//  - "[name]" starts a section (blanks around the name are ignored, text after the
//    "]" too). A line starting with "[" but without "]" is no section header.
//  - "key=value" inside a section: blanks around key and value are ignored, and one
//    pair of matching quotes ("..." or '...') around the value is removed.
//    Lines starting with ";" are comments; lines without "=" and lines before the
//    first section are ignored.
//  - Section and key names match without regard to ASCII letter case. When a
//    section or a key stands twice, the first one counts, for reading and writing.
//
// Nothing here throws on bad file contents: empty files, binary garbage and very
// long lines simply yield whatever sections and keys can be found in them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The largest INI file read: far beyond what the texts of every language need
// (each takes a few kilobytes), and small enough that a wrong file given as an INI
// file costs nothing. A larger file counts as unreadable: it reads as empty and is
// never rewritten (rewriting only part of it would lose the rest).
constexpr std::size_t IniFileSizeLimit = 1024 * 1024;

// Room for the list of section names: every name with its terminating zero, and
// the zero that ends the list, within this many characters.
constexpr std::size_t IniSectionListCapacity = 1024;

// The contents of an INI file, kept line by line so that a change rewrites only
// the line it concerns and everything else serialises back byte for byte.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(std::string_view bytes);
    std::string serialise() const;

    // The section names in file order, each name once (its first spelling).
    std::vector<std::string> sectionNames() const;
    // The value of a key, or nothing when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The value as the file spells it: trimmed, with any quotes around it kept (for
    // values with quoting rules of their own, see UserSettings.h).
    std::optional<std::string> rawValue(std::string_view section, std::string_view key) const;
    // The value cut to its first maxChars characters (code points), or the
    // default, cut the same way, when the key is missing. An empty value is a value.
    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t maxChars) const;
    // The value read as a decimal integer (see parseIniInteger), or the default when
    // the key is missing.
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;

    // Sets a key, creating the section (at the end) or the key (after the section's
    // last key) as needed. An existing key keeps its spelling and the spacing around
    // its "="; only its value changes. A value with blanks at either end, or with
    // matching quotes around it, is written in double quotes so that it reads back
    // unchanged. Returns false, changing nothing, for names or values that cannot
    // be stored: an empty or blank-padded name, a line break anywhere, "]" in a
    // section name, "=" in a key or a key starting with ";" or "[".
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    // Sets a key to a value spelt as it is to stand in the file, with no quotes
    // added; false, changing nothing, for what setValue refuses and for a value with
    // blanks at either end (which would not read back).
    bool setRawValue(std::string_view section, std::string_view key, std::string_view stored);

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        std::string text;  // the line without its ending
        std::string eol;   // "\n", "\r\n" or "" for a last line without ending
        LineKind kind = LineKind::Other;
        std::string name;   // section or key name, trimmed, valid UTF-8
        std::string value;  // key value, trimmed and unquoted, valid UTF-8
    };
    static Line parseLine(std::string text, std::string eol, bool inSection);
    std::optional<std::size_t> findSection(std::string_view section) const;
    const Line* findKey(std::string_view section, std::string_view key) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::string lineEnding() const;

    std::string bom_;
    std::vector<Line> lines_;
};

// A file on disk, read afresh for every call, through the reader and the writer of
// FileReader.h and FileWriter.h: only a regular file is read or replaced, and a
// write replaces the whole file or, in a folder that refuses new files, writes the
// existing file in place.
class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The file's contents; an empty document when it is missing, unreadable, no
    // regular file or larger than IniFileSizeLimit.
    IniDocument read() const;

    // The section names in file order, as many as fit into capacity characters
    // (each name with its terminating zero, plus the zero that ends the list).
    std::vector<std::string> sectionNames(std::size_t capacity = IniSectionListCapacity) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t maxChars) const;
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;

    // Writes one key (IniDocument::setValue), creating the file if needed.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    // Reads the file, lets change edit it and writes it back when change returns
    // true. A file that exists but cannot be read is left alone. Returns whether
    // the file now holds the change.
    bool update(const std::function<bool(IniDocument&)>& change);

private:
    std::filesystem::path path_;
};

// The leading decimal number of a value: optional blanks, an optional sign, then
// digits up to the first other character ("12abc" reads 12, "-3" reads -3). A value
// that does not start with a number reads as 0; a number beyond the range of int
// reads as the nearest limit.
int parseIniInteger(std::string_view text);

// text with every invalid UTF-8 byte replaced by U+FFFD and cut after maxChars code points.
std::string limitUtf8(std::string_view text, std::size_t maxChars);

// Number of code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);

// The leading names that fit into a zero-separated list of capacity characters.
std::vector<std::string> fitSectionList(const std::vector<std::string>& names, std::size_t capacity);

}  // namespace korvane
