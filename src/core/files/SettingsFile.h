#pragma once
// The alignment settings file on disk: load reads the whole file and decodes the
// values it holds; save writes the 104 bytes so that a failure never leaves a
// truncated file behind, where the folder allows it.

#include "core/files/SettingsCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace korvane {

// How whole files get onto the disk. The program uses diskFileStore(); tests put a
// folder that refuses new files in the way, which permissions cannot do for a test
// that runs as root.
class FileStore {
public:
    enum class Outcome {
        Written,
        NotCreated,  // the new file beside the target could not be made
        Failed,
    };
    struct Write {
        Outcome outcome = Outcome::Written;
        QString error;  // the system's message, unless Written
    };

    virtual ~FileStore() = default;
    // Writes bytes to a new file beside path and renames it over path.
    virtual Write replace(const QString& path, const QByteArray& bytes) = 0;
    // Writes bytes into the file at path, cutting off what it held.
    virtual Write overwrite(const QString& path, const QByteArray& bytes) = 0;
};

FileStore& diskFileStore();

struct SettingsLoad {
    bool ok = false;
    // The values in file order: fewer than 22 when the file is short.
    std::vector<std::int32_t> values;
    QString error;  // the system's message
};

// Reads the file whole and decodes it; the header is not checked.
SettingsLoad loadSettingsFile(const QString& path);

struct SettingsSave {
    bool ok = false;
    QString error;  // the system's message
};

// Writes the file for values. It is written beside the target and renamed over it
// when complete; when the folder refuses the new file but the target exists, the
// target is written in place instead, so a file the user may change in a folder he
// may not can still be saved.
SettingsSave saveSettingsFile(const QString& path, const SettingsValues& values, FileStore& store = diskFileStore());

}  // namespace korvane
