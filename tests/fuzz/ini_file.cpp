// UI.INI and SYSTEM.INI of any content, read and then written.
//
// Input: the file's length (2 bytes), the file, then writes, each a section, a
// key and a value separated by NUL bytes.
//
// What must hold:
//  - a file serialises back byte for byte; every section name, key value and
//    string read is valid UTF-8, cut to the characters asked for; section names
//    are listed once each (letter case aside) and the list fits its capacity;
//  - integers read as the leading decimal number, clamped to the range of int;
//  - a write that is refused changes nothing; after the writes, the file read
//    afresh gives every written key its last written value (invalid UTF-8 read
//    as U+FFFD), and keys that were not written keep what they had.

#include "FuzzCheck.h"
#include "core/files/IniFile.h"

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

constexpr int MaxWrites = 8;

bool validUtf8(std::string_view text)
{
    return limitUtf8(text, std::string::npos) == text;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The leading decimal number after blanks, clamped, compared as digit strings.
int expectedInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string digits;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (!digits.empty() || text[i] != '0')
            digits += text[i];
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return negative ? INT_MIN : INT_MAX;
    const long long magnitude = digits.empty() ? 0 : std::stoll(digits);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

void checkReads(const IniDocument& doc, std::string_view section, std::string_view key, std::size_t maxChars)
{
    const auto value = doc.value(section, key);
    if (value) {
        FUZZ_CHECK(validUtf8(*value));
        FUZZ_CHECK(doc.readInt(section, key, 7) == expectedInteger(*value));
        FUZZ_CHECK(parseIniInteger(*value) == expectedInteger(*value));
    } else {
        FUZZ_CHECK(doc.readInt(section, key, 7) == 7);
    }
    const std::string text = doc.readString(section, key, "default", maxChars);
    FUZZ_CHECK(validUtf8(text) && utf8Length(text) <= maxChars);
    FUZZ_CHECK(text == limitUtf8(value ? std::string_view(*value) : "default", maxChars));
}

struct Write {
    std::string_view section, key, value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::size_t fileLength = in.take<std::uint16_t>();
    const std::vector<std::uint8_t> fileBytes = in.bytes(fileLength);
    const std::string file(fileBytes.begin(), fileBytes.end());
    std::vector<Write> writes;
    while (!in.empty() && writes.size() < MaxWrites) {
        const auto section = in.field(0);
        const auto key = in.field(0);
        writes.push_back({section, key, in.field(0)});
    }

    IniDocument doc = IniDocument::parse(file);
    FUZZ_CHECK(doc.serialise() == file);

    const auto names = doc.sectionNames();
    std::map<std::string, int> seen;
    for (const auto& name : names) {
        FUZZ_CHECK(!name.empty() && validUtf8(name));
        FUZZ_CHECK(++seen[lower(name)] == 1);
    }
    const std::size_t capacity = fileLength % 64;
    const auto fitting = fitSectionList(names, capacity);
    std::size_t used = 1;
    for (std::size_t i = 0; i < fitting.size(); ++i) {
        FUZZ_CHECK(fitting[i] == names[i]);
        used += utf8Length(fitting[i]) + 1;
    }
    FUZZ_CHECK(fitting.empty() || used <= capacity);
    if (fitting.size() < names.size())
        FUZZ_CHECK(used + utf8Length(names[fitting.size()]) + 1 > capacity);

    // Every key named by a write, looked up in every section of the file and in
    // the sections the writes name, before and after the writes.
    std::vector<std::pair<std::string, std::string>> probes;
    for (const auto& w : writes) {
        for (const auto& name : names)
            probes.emplace_back(name, std::string(w.key));
        probes.emplace_back(std::string(w.section), std::string(w.key));
    }
    std::vector<std::optional<std::string>> before;
    for (const auto& [section, key] : probes) {
        checkReads(doc, section, key, fileLength % 40);
        before.push_back(doc.value(section, key));
    }

    // Last written value of each (section, key), by letter-case-blind name.
    std::map<std::pair<std::string, std::string>, std::string> written;
    bool invalidNameWritten = false;
    for (const auto& w : writes) {
        const std::string previous = doc.serialise();
        if (!doc.setValue(w.section, w.key, w.value)) {
            FUZZ_CHECK(doc.serialise() == previous);
            continue;
        }
        // Names that are not valid UTF-8 are stored, but read back under their
        // U+FFFD spelling only; their writes are not looked up by name.
        if (validUtf8(w.section) && validUtf8(w.key))
            written[{lower(w.section), lower(w.key)}] = limitUtf8(w.value, std::string::npos);
        else
            invalidNameWritten = true;
    }

    const IniDocument reread = IniDocument::parse(doc.serialise());
    FUZZ_CHECK(reread.serialise() == doc.serialise());
    for (const auto& w : writes) {
        const auto it = written.find({lower(w.section), lower(w.key)});
        if (it != written.end())
            FUZZ_CHECK(reread.value(w.section, w.key) == it->second);
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto& [section, key] = probes[i];
        checkReads(reread, section, key, fileLength % 40);
        if (!invalidNameWritten && !written.count({lower(section), lower(key)}))
            FUZZ_CHECK(reread.value(section, key) == before[i]);
    }
    return 0;
}
