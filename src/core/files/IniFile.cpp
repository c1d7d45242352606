/*
 * Turns INI bytes into an IniDocument that keeps every line's text and ending next to what was
 * parsed from it, so lookups work on the parsed names and values while serialise rebuilds the
 * bytes from the kept text. An edit reparses only the one line it rewrites or inserts, so
 * everything else comes back byte for byte. IniFile reads the file again for every call, and
 * update writes it through replaceFile only when the serialised bytes differ. The UTF-8 helpers
 * make every name and value valid UTF-8 and count code points.
 */
#include "core/files/IniFile.h"

#include "core/files/FileReader.h"
#include "core/files/FileWriter.h"

#include <climits>
#include <system_error>
#include <unordered_set>

namespace korvane {

namespace {

// parse removes this only at the very start and stores it in bom_, and serialise writes it first,
// so a file that has it keeps it.
constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
// lineEnding uses this only when no line has an ending yet, as in an empty document or a single
// line with no ending.
constexpr std::string_view NewFileLineEnding = "\r\n";

bool isBlank(char c)
{
    // '\n' is left out because parse splits lines on it before any trim.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold, so bytes from 0x80 up must match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool quoted(std::string_view text)
{
    // The size check stops a lone quote from counting as both ends, and mismatched quotes such as
    // "x' do not count.
    return text.size() >= 2 && isQuote(text.front()) && text.front() == text.back();
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is invalid
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t sequenceLength(std::string_view text)
{
    // The caller must pass non-empty text, because byte(0) is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The narrowed ranges below reject overlong forms (E0 needs A0..BF, F0 needs 90..BF),
    // surrogates (ED needs 80..9F) and values above U+10FFFF (F4 needs 80..8F); leads C0, C1 and
    // F5 and above fall to the final else.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size is checked before any byte after the first is read, so a sequence cut short at the
    // end returns 0 without reading past the text.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return 0;
    }
    return length;
}

// Reads a whole file. Missing: an empty text. Present but unreadable, no regular
// file, or larger than an INI file may be: nothing.
std::optional<std::string> readBytes(const std::filesystem::path& path)
{
    // A missing file reads as empty, so writing a key creates it; any other failure gives nothing,
    // and update then leaves the file untouched.
    const FileRead read = readRegularFile(path, IniFileSizeLimit, BeyondLimit::Refuse);
    if (read.error == std::errc::no_such_file_or_directory)
        return std::string();
    if (read.error)
        return std::nullopt;
    return std::string(read.bytes.begin(), read.bytes.end());
}

bool writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // WriteInPlace lets an existing file be updated in a folder that refuses new files; only
    // success or failure is reported, not the error.
    return !replaceFile(path, bytes, WhenFolderRefuses::WriteInPlace);
}

}  // namespace

// Each invalid byte becomes one U+FFFD and counts as one character; for example "a\xFFb" with
// maxChars 2 gives "a" and U+FFFD, and the b is dropped. Passing npos only repairs the text.
std::string limitUtf8(std::string_view text, std::size_t maxChars)
{
    std::string out;
    std::size_t chars = 0;
    while (!text.empty() && chars < maxChars) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            out += Replacement;
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
        ++chars;
    }
    return out;
}

// This counts lead bytes, so it is exact only for valid UTF-8, such as names that have passed
// through limitUtf8.
std::size_t utf8Length(std::string_view text)
{
    std::size_t chars = 0;
    for (char c : text) {
        if (!isContinuation(static_cast<unsigned char>(c)))
            ++chars;
    }
    return chars;
}

int parseIniInteger(std::string_view text)
{
    // Blanks are trimmed before the sign is read, so "  -3" reads -3, but "+-3" stops at the '-'
    // and reads 0.
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        magnitude = magnitude * 10 + (c - '0');
        // Capping at INT_MAX+1 rather than INT_MAX lets "-2147483648" reach INT_MIN, and the next
        // step can never overflow long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;  // saturate, keep going past the digits
    }
    if (negative)
        return static_cast<int>(-magnitude);
    // A positive magnitude of INT_MAX+1 means the value overflowed, so it is clamped;
    // "99999999999" reads INT_MAX.
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

std::vector<std::string> fitSectionList(const std::vector<std::string>& names, std::size_t capacity)
{
    std::vector<std::string> fitting;
    // With capacity 10, "ab" brings used to 4 and "cdef" to 9, so both fit; a further "x" makes 11
    // and ends the list. The loop stops at the first name that does not fit, so the result is
    // always a prefix.
    std::size_t used = 1;  // the zero that ends the list
    for (const auto& name : names) {
        used += utf8Length(name) + 1;
        if (used > capacity)
            break;
        fitting.push_back(name);
    }
    return fitting;
}

// ---- IniDocument ----

IniDocument::Line IniDocument::parseLine(std::string text, std::string eol, bool inSection)
{
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    const std::string_view content = trim(line.text);
    if (content.empty() || content.front() == ';')
        return line;
    // The header test comes before the inSection test, so a header is recognised anywhere, and a
    // '[' line with no ']' stays Other and starts no section.
    if (content.front() == '[') {
        const auto close = content.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            // "[]" still gives a Section with an empty name: it ends the section before it, though
            // sectionNames leaves it out.
            line.name = limitUtf8(trim(content.substr(1, close - 1)), std::string::npos);
        }
        return line;
    }
    const auto equals = content.find('=');
    // Key-like lines before the first header stay Other and are kept only as text.
    if (!inSection || equals == std::string_view::npos)
        return line;
    const std::string_view key = trim(content.substr(0, equals));
    if (key.empty())
        return line;
    std::string_view value = trim(content.substr(equals + 1));
    // Only one pair of quotes is removed, after trimming, so blanks inside the quotes survive.
    if (quoted(value))
        value = value.substr(1, value.size() - 2);
    line.kind = LineKind::Key;
    line.name = limitUtf8(key, std::string::npos);
    line.value = limitUtf8(value, std::string::npos);
    return line;
}

IniDocument IniDocument::parse(std::string_view bytes)
{
    IniDocument document;
    if (bytes.substr(0, Bom.size()) == Bom) {
        document.bom_ = Bom;
        bytes.remove_prefix(Bom.size());
    }
    bool inSection = false;
    while (!bytes.empty()) {
        // A CR counts as part of the ending only directly before '\n'. A last piece with no '\n'
        // gets an empty eol, and a trailing '\n' adds no empty line, so serialise reproduces
        // either shape exactly.
        const auto newline = bytes.find('\n');
        std::string text(bytes.substr(0, newline));
        std::string eol;
        if (newline == std::string_view::npos) {
            bytes = {};
        } else {
            eol = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
                eol = "\r\n";
            }
            bytes.remove_prefix(newline + 1);
        }
        document.lines_.push_back(parseLine(std::move(text), std::move(eol), inSection));
        if (document.lines_.back().kind == LineKind::Section)
            inSection = true;
    }
    return document;
}

std::string IniDocument::serialise() const
{
    // With no edits this gives back the parsed input exactly, and update relies on that to skip
    // writing.
    std::string bytes = bom_;
    for (const auto& line : lines_) {
        bytes += line.text;
        bytes += line.eol;
    }
    return bytes;
}

std::vector<std::string> IniDocument::sectionNames() const
{
    std::vector<std::string> names;
    // The key is the ASCII-lower-cased name; insert fails for a later duplicate, so the first
    // spelling is kept.
    std::unordered_set<std::string> seen;  // lower-case spellings
    for (const auto& line : lines_) {
        if (line.kind != LineKind::Section || line.name.empty())
            continue;
        std::string lower = line.name;
        for (char& c : lower)
            c = lowerAscii(c);
        if (seen.insert(std::move(lower)).second)
            names.push_back(line.name);
    }
    return names;
}

std::optional<std::size_t> IniDocument::findSection(std::string_view section) const
{
    // Only the first matching header is found, so keys under a later header with the same name are
    // never read or written.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Section && sameName(lines_[i].name, section))
            return i;
    }
    return std::nullopt;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const
{
    // Returns the index of the next header, or lines_.size() for the last section.
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::Section)
        ++i;
    return i;
}

const IniDocument::Line* IniDocument::findKey(std::string_view section, std::string_view key) const
{
    const auto header = findSection(section);
    if (!header)
        return nullptr;
    const std::size_t end = sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Key && sameName(lines_[i].name, key))
            return &lines_[i];
    }
    return nullptr;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const Line* line = findKey(section, key);
    return line ? std::optional<std::string>(line->value) : std::nullopt;
}

std::optional<std::string> IniDocument::rawValue(std::string_view section, std::string_view key) const
{
    const Line* line = findKey(section, key);
    if (!line)
        return std::nullopt;
    const std::string_view content = trim(line->text);
    // A Key line always contains '=', because parseLine makes a Key only when it finds one, so
    // find never returns npos here.
    return limitUtf8(trim(content.substr(content.find('=') + 1)), std::string::npos);
}

std::string IniDocument::readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::size_t maxChars) const
{
    const auto found = value(section, key);
    // A missing key's default passes through limitUtf8 too, so it is cut to maxChars like a found
    // value.
    return limitUtf8(found ? std::string_view(*found) : defaultValue, maxChars);
}

int IniDocument::readInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto found = value(section, key);
    return found ? parseIniInteger(*found) : defaultValue;
}

// Only the last line can have an empty eol, so in practice this is the first line's ending.
std::string IniDocument::lineEnding() const
{
    for (const auto& line : lines_) {
        if (!line.eol.empty())
            return line.eol;
    }
    return std::string(NewFileLineEnding);
}

// For example " a" is stored as "\" a\"" and reads back " a"; a value containing a line break
// still reaches setRawValue, which refuses it.
bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    // Quotes keep blanks at the ends and quotes that would otherwise be stripped.
    if (trim(value) != value || quoted(value))
        return setRawValue(section, key, '"' + std::string(value) + '"');
    return setRawValue(section, key, value);
}

bool IniDocument::setRawValue(std::string_view section, std::string_view key, std::string_view stored)
{
    const auto storableName = [](std::string_view name) {
        return !name.empty() && trim(name) == name && name.find_first_of("\r\n") == std::string_view::npos;
    };
    // key.front() is reached only after storableName has rejected an empty key, so the
    // short-circuit order matters.
    if (!storableName(section) || section.find(']') != std::string_view::npos || !storableName(key) ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[' ||
        stored.find_first_of("\r\n") != std::string_view::npos || trim(stored) != stored)
        return false;

    // The ending is taken before any edit, so a line the edits below give an ending does not
    // change which ending is chosen.
    const std::string eol = lineEnding();
    const auto header = findSection(section);
    if (header) {
        const std::size_t end = sectionEnd(*header);
        // Starting at the header places a key for an empty section directly under it; later it
        // follows the last Key line, so trailing comments and blanks stay below the new key.
        std::size_t insertAfter = *header;
        for (std::size_t i = *header + 1; i < end; ++i) {
            Line& line = lines_[i];
            if (line.kind != LineKind::Key)
                continue;
            if (sameName(line.name, key)) {
                // Keep everything up to the value: the key's spelling and the spacing.
                std::size_t start = line.text.find('=') + 1;
                // Blanks after '=' are kept, so "Key = old" becomes "Key = new".
                while (start < line.text.size() && (line.text[start] == ' ' || line.text[start] == '\t'))
                    ++start;
                line = parseLine(line.text.substr(0, start) + std::string(stored), line.eol, true);
                return true;
            }
            insertAfter = i;
        }
        // A new key goes after the section's last key; a last line without ending gets one.
        std::string newEol = eol;
        // Only the file's last line lacks an ending; it takes one and the new line takes none, so
        // the file still ends without a newline.
        if (lines_[insertAfter].eol.empty()) {
            lines_[insertAfter].eol = eol;
            newEol.clear();
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                      parseLine(std::string(key) + '=' + std::string(stored), newEol, true));
        return true;
    }

    // A new section goes at the end, after a blank line when the file has text.
    if (!lines_.empty()) {
        if (lines_.back().eol.empty())
            lines_.back().eol = eol;
        // A blank separator line is added only when the last line has text, so repeated edits do
        // not pile up blank lines.
        if (!trim(lines_.back().text).empty())
            lines_.push_back(parseLine(std::string(), eol, true));
    }
    lines_.push_back(parseLine('[' + std::string(section) + ']', eol, false));
    lines_.push_back(parseLine(std::string(key) + '=' + std::string(stored), eol, true));
    return true;
}

// ---- IniFile ----

IniDocument IniFile::read() const
{
    const auto bytes = readBytes(path_);
    return bytes ? IniDocument::parse(*bytes) : IniDocument();
}

std::vector<std::string> IniFile::sectionNames(std::size_t capacity) const
{
    return fitSectionList(read().sectionNames(), capacity);
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                std::size_t maxChars) const
{
    return read().readString(section, key, defaultValue, maxChars);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const
{
    return read().readInt(section, key, defaultValue);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    return update([&](IniDocument& document) { return document.setValue(section, key, value); });
}

bool IniFile::update(const std::function<bool(IniDocument&)>& change)
{
    // The file is read again here rather than reusing an earlier read, and unreadable contents
    // return false without calling change.
    const auto bytes = readBytes(path_);
    if (!bytes)
        return false;
    IniDocument document = IniDocument::parse(*bytes);
    if (!change(document))
        return false;
    const std::string updated = document.serialise();
    // Identical bytes count as success without a write, so setting a key to its current value
    // leaves the file untouched.
    return updated == *bytes || writeBytes(path_, updated);
}

}  // namespace korvane
