#include "core/files/UserSettings.h"

#include "core/files/FileLocations.h"
#include "core/files/IniFile.h"
#include "core/files/QtFileNames.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace korvane {

namespace {

// The named escapes of the format: "\n" for a line feed and so on.
constexpr struct {
    char letter;
    char16_t character;
} NamedEscapes[] = {{'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'}, {'r', u'\r'}, {'t', u'\t'},
                    {'v', u'\v'}, {'"', u'"'},  {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'}};

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isOctalDigit(QChar c)
{
    return c >= u'0' && c <= u'7';
}

int digitValue(QChar c)
{
    const QChar lower = c.toLower();
    return lower <= u'9' ? lower.unicode() - u'0' : lower.unicode() - u'a' + 10;
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads the digits of a numeric escape from stored[i] on, in base 16 or 8, and
// leaves i on the last of them.
QString numericEscape(const QString& stored, qsizetype& i, int base)
{
    std::uint32_t code = 0;
    const qsizetype first = i;
    for (; i < stored.size() && (base == 16 ? isHexDigit(stored[i]) : isOctalDigit(stored[i])); ++i)
        code = std::min<std::uint32_t>(code * base + digitValue(stored[i]), 0x110000);  // past the last code point
    if (i == first)
        return QString();  // "\x" without digits stands for nothing
    --i;
    const char32_t character = code < 0x110000 ? char32_t(code) : U'\uFFFD';
    return QString::fromUcs4(&character, 1);
}

}  // namespace

QString escapeSettingsValue(const QString& value)
{
    QString stored;
    // Qt reads a leading "@" as the mark of a typed value; a plain text doubles it.
    if (value.startsWith(u'@'))
        stored += u'@';
    bool needsQuotes = false;
    // After a numeric escape a hex digit would be read as part of it, so it is
    // escaped too.
    bool afterNumber = false;
    for (const QChar c : value) {
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (afterNumber && isHexDigit(c)) {
            stored += QStringLiteral("\\x") + QString::number(c.unicode(), 16);
            continue;
        }
        afterNumber = false;
        if (c == u'\\' || c == u'"') {
            stored += u'\\';
            stored += c;
        } else if (c == u'\0') {
            stored += QStringLiteral("\\0");
            afterNumber = true;
        } else if (c.unicode() >= 0x20) {
            stored += c;
        } else {
            const auto named = std::find_if(std::begin(NamedEscapes), std::end(NamedEscapes),
                                            [c](const auto& escape) { return escape.character == c.unicode(); });
            if (named != std::end(NamedEscapes)) {
                stored += u'\\';
                stored += QLatin1Char(named->letter);
            } else {
                stored += QStringLiteral("\\x") + QString::number(c.unicode(), 16);
                afterNumber = true;
            }
        }
    }
    if (needsQuotes || stored.startsWith(u' ') || stored.endsWith(u' '))
        stored = u'"' + stored + u'"';
    return stored;
}

QString unescapeSettingsValue(const QString& stored)
{
    QString value;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        if (c == u'"')
            continue;  // quotes only keep blanks and separators as they are
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (++i == stored.size())
            break;
        const QChar next = stored[i];
        if (next == u'x') {
            ++i;
            value += numericEscape(stored, i, 16);
        } else if (isOctalDigit(next)) {
            value += numericEscape(stored, i, 8);
        } else {
            // A named escape; an unknown one stands for nothing.
            for (const auto& escape : NamedEscapes) {
                if (next == QLatin1Char(escape.letter))
                    value += QChar(escape.character);
            }
        }
    }
    if (value.startsWith(QStringLiteral("@@")))
        value.remove(0, 1);
    return value;
}

UserSettings::UserSettings(const QString& file) : file_(file.isEmpty() ? userFile() : file) {}

QString UserSettings::userFile()
{
    return UserConfigFolder() + QStringLiteral("/") + QString::fromLatin1(ProgramFolderName) + QStringLiteral(".conf");
}

std::optional<QString> UserSettings::value(std::string_view section, std::string_view key) const
{
    const std::optional<std::string> stored = IniFile(toFilePath(file_)).read().rawValue(section, key);
    if (!stored)
        return std::nullopt;
    return unescapeSettingsValue(fromUtf8(*stored));
}

bool UserSettings::setValue(std::string_view section, std::string_view key, const QString& value)
{
    if (!MakeUserFolder(QFileInfo(file_).absolutePath()))
        return false;
    const std::string stored = escapeSettingsValue(value).toStdString();
    return IniFile(toFilePath(file_)).update(
        [&](IniDocument& document) { return document.setRawValue(section, key, stored); });
}

}  // namespace korvane
