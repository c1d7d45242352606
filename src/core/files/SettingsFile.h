#pragma once
// The alignment settings file on disk: load reads at most the 104 bytes of the
// format and decodes the values they hold; save writes the 104 bytes through the
// safe writer (FileWriter.h), so a failure never leaves a truncated file behind and
// keeps the old one. Only regular files are read or replaced.

#include "core/files/FileSystem.h"
#include "core/files/SettingsCodec.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct SettingsLoad {
    bool ok = false;
    // The values in file order: fewer than 22 when the file is short.
    std::vector<std::int32_t> values;
    QString error;  // the system's message
};

// Reads the file's first 104 bytes (a longer file decodes from them as a file of
// 104 bytes would) and decodes them; the header is not checked.
SettingsLoad loadSettingsFile(const QString& path, FileSystem& files = systemFileSystem());

struct SettingsSave {
    bool ok = false;
    QString error;  // the system's message
};

// Writes the file for values: written beside the target and renamed over it when
// complete. When the folder refuses the new file but the target exists, the target
// is written in place instead (its old contents put back if that fails), so a file
// the user may change in a folder he may not can still be saved.
SettingsSave saveSettingsFile(const QString& path, const SettingsValues& values, FileSystem& files = systemFileSystem());

// The bytes of the file for values.
std::string settingsFileBytes(const SettingsValues& values);

}  // namespace korvane
