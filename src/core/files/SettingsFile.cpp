#include "core/files/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <span>

namespace korvane {

namespace {

// Qt words the failure to open a folder as a file its own way; the user sees the
// system's message for every other failure, so use it here too.
QString folderMessage()
{
    return QString::fromLocal8Bit(std::strerror(EISDIR));
}

bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size();
}

class DiskFileStore final : public FileStore {
public:
    Write replace(const QString& path, const QByteArray& bytes) override
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {Outcome::NotCreated, file.errorString()};
        if (!writeAll(file, bytes) || !file.commit())
            return {Outcome::Failed, file.errorString()};
        return {};
    }
    Write overwrite(const QString& path, const QByteArray& bytes) override
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeAll(file, bytes))
            return {Outcome::Failed, file.errorString()};
        file.close();
        if (file.error() != QFileDevice::NoError)
            return {Outcome::Failed, file.errorString()};
        return {};
    }
};

}  // namespace

FileStore& diskFileStore()
{
    static DiskFileStore store;  // holds no state
    return store;
}

SettingsLoad loadSettingsFile(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {false, {}, folderMessage()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, file.errorString()};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, file.errorString()};
    return {true, decodeSettings(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                           static_cast<std::size_t>(data.size()))),
            {}};
}

SettingsSave saveSettingsFile(const QString& path, const SettingsValues& values, FileStore& store)
{
    if (QFileInfo(path).isDir())
        return {false, folderMessage()};
    const auto encoded = encodeSettings(values);
    const QByteArray bytes(reinterpret_cast<const char*>(encoded.data()), static_cast<qsizetype>(encoded.size()));

    FileStore::Write written = store.replace(path, bytes);
    if (written.outcome == FileStore::Outcome::NotCreated && QFileInfo(path).isFile())
        written = store.overwrite(path, bytes);
    if (written.outcome != FileStore::Outcome::Written)
        return {false, written.error};
    return {true, {}};
}

}  // namespace korvane
