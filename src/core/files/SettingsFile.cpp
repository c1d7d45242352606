/*
 * Connects the codec to disk. Loading reads at most SettingsFileSize bytes of a regular file and
 * decodes them. Saving encodes the values and passes the bytes to replaceFile. Both report a
 * failure as the system's message text.
 */
#include "core/files/SettingsFile.h"

#include "core/files/FileReader.h"
#include "core/files/FileWriter.h"
#include "core/files/QtFileNames.h"


namespace korvane {

SettingsLoad loadSettingsFile(const QString& path, FileSystem& files)
{
    // With BeyondLimit::Cut, a longer file yields its first 104 bytes.
    const FileRead read = readRegularFile(toFilePath(path), SettingsFileSize, BeyondLimit::Cut, files);
    if (read.error)
        return {false, {}, errorText(read.error)};
    return {true, decodeSettings(read.bytes), {}};
}

std::string settingsFileBytes(const SettingsValues& values)
{
    const auto encoded = encodeSettings(values);
    // The length is passed explicitly, so the header's zero bytes stay in the string.
    return std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size());
}

SettingsSave saveSettingsFile(const QString& path, const SettingsValues& values, FileSystem& files)
{
    const std::error_code error =
        replaceFile(toFilePath(path), settingsFileBytes(values), WhenFolderRefuses::WriteInPlace, files);
    if (error)
        return {false, errorText(error)};
    return {true, {}};
}

}  // namespace korvane
