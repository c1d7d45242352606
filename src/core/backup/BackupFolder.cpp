/*
 * Stores a backup as a folder of ten settings files plus a JSON manifest, and reads one back with
 * checks. Writing builds everything in a hidden folder beside the target and then renames it into
 * place. An existing folder is first moved aside and removed only after the new one is in place,
 * so a failure leaves the old folder or none, never a half-written one. Reading parses the
 * manifest first; then each slot file is read under a size cap, hashed against the manifest,
 * checked for size and decoded. writeBackupFolder runs checkBackupTarget itself before anything is
 * written.
 */
#include "core/backup/BackupFolder.h"

#include "core/files/FileReader.h"
#include "core/files/FileWriter.h"
#include "core/files/QtFileNames.h"
#include "core/files/SettingsCodec.h"
#include "core/files/SettingsFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <filesystem>

namespace korvane {

namespace {

namespace fs = std::filesystem;

// Written into every manifest; parseManifest refuses any other name or version.
const QString FormatName = QStringLiteral("korvane-align-backup");
constexpr int FormatVersion = 1;
// A manifest is a few hundred bytes; anything far larger is no manifest.
constexpr std::uint64_t ManifestLimit = 64 * 1024;

QString sha256Hex(std::string_view bytes)
{
    // toHex gives lower-case hex, the form the manifest stores and parseManifest normalises to.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
            .toHex());
}

BackupFolderWrite failed(const QString& error)
{
    // Problem::Failed with the message; the ok result is the value-initialised one returned as {}.
    return {BackupFolderWrite::Problem::Failed, error};
}

QString systemWords(const std::error_code& error)
{
    return errorText(error);
}

// A new, empty folder beside target whose name starts with "." + target's name + tag.
std::optional<fs::path> makeSideFolder(const fs::path& target, const QString& tag, std::error_code& error)
{
    // For target /work/site-a and tag "partial" the name is ".site-a.partial-" plus a random
    // base-36 number; the leading dot hides it in listings.
    const QString base = QStringLiteral(".%1.%2-").arg(QString::fromStdString(target.filename().string()), tag);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = base + QString::number(QRandomGenerator::global()->generate(), 36);
        const fs::path side = target.parent_path() / toFilePath(name);
        // create_directory returns false without an error when the name is taken, so another name
        // is tried; a real error stops the loop at once.
        if (fs::create_directory(side, error))
            return side;
        if (error)
            return std::nullopt;
    }
    // All 16 names were taken, which is reported as file_exists.
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

// A name beside target that nothing uses yet, for moving the old backup aside.
std::optional<fs::path> freeSideName(const fs::path& target)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.old-%2")
                                 .arg(QString::fromStdString(target.filename().string()))
                                 .arg(QRandomGenerator::global()->generate(), 0, 36);
        const fs::path side = target.parent_path() / toFilePath(name);
        std::error_code error;
        // symlink_status does not follow links, so a link lying at the name also counts as taken.
        if (!fs::exists(fs::symlink_status(side, error)))
            return side;
    }
    // No free name after 16 tries; the caller then refuses to move the old folder.
    return std::nullopt;
}

bool isEmptyFolder(const fs::path& path)
{
    std::error_code error;
    // False for anything that is not a folder and on any error while checking.
    return fs::is_directory(path, error) && fs::is_empty(path, error) && !error;
}

// Puts the finished folder at target, moving an existing one aside first and
// removing it only once the new one is there.
BackupFolderWrite moveIntoPlace(const fs::path& finished, const fs::path& target, const QString& folder)
{
    std::error_code error;
    // symlink_status, so a link at the target is itself moved aside rather than followed.
    const fs::file_status status = fs::symlink_status(target, error);
    std::optional<fs::path> aside;
    if (fs::exists(status)) {
        aside = freeSideName(target);
        if (!aside)
            return failed(QStringLiteral("cannot move the old %1 aside").arg(folder));
        // The old folder is renamed, not deleted, so it can be put back if the new one cannot take
        // its place.
        fs::rename(target, *aside, error);
        if (error)
            return failed(QStringLiteral("cannot move the old %1 aside: %2").arg(folder, systemWords(error)));
    }
    fs::rename(finished, target, error);
    if (error) {
        // The words are taken before the restoring rename, which reuses and overwrites error.
        const QString words = systemWords(error);
        if (aside)
            fs::rename(*aside, target, error);
        return failed(QStringLiteral("cannot put the backup at %1: %2").arg(folder, words));
    }
    if (aside)
        fs::remove_all(*aside, error);
    return {};
}

}  // namespace

bool holdsBackup(const QString& folder)
{
    // True when manifest.json is a file; QFileInfo follows links, so a link to a file counts too.
    return QFileInfo(QDir(folder).filePath(ManifestFileName)).isFile();
}

BackupFolderWrite checkBackupTarget(const QString& folder, bool replace)
{
    const fs::path target = toFilePath(folder);
    std::error_code error;
    // fs::status follows links, so a link to a folder counts as a folder; a missing target may be
    // created.
    const fs::file_status status = fs::status(target, error);
    if (!fs::exists(status))
        return {};
    if (!fs::is_directory(status))
        return failed(QStringLiteral("%1 exists and is not a folder").arg(folder));
    // An empty folder may be replaced even without replace.
    if (replace || isEmptyFolder(target))
        return {};
    // Kept apart from Failed as its own problem, so an existing backup can be told from other
    // errors.
    return {BackupFolderWrite::Problem::TargetExists, QStringLiteral("%1 exists already").arg(folder)};
}

BackupFolderWrite writeBackupFolder(const QString& folder, const Backup& backup, bool replace)
{
    // A refusal is returned before any folder is made.
    if (BackupFolderWrite check = checkBackupTarget(folder, replace); !check.ok())
        return check;
    // Absolute and cleaned, so a trailing slash is gone and filename() and parent_path() name the
    // real folder: "backups/site-a/" becomes "/work/backups/site-a".
    const fs::path target = toFilePath(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    std::error_code error;
    // Made in the same parent, so the final rename stays within one file system.
    const std::optional<fs::path> partial = makeSideFolder(target, QStringLiteral("partial"), error);
    if (!partial)
        return failed(QStringLiteral("cannot make a folder beside %1: %2").arg(folder, systemWords(error)));

    // Each failure after this point removes the partial folder, ignoring errors while removing it,
    // and returns the message.
    const auto discard = [&](const QString& why) {
        std::error_code ignored;
        fs::remove_all(*partial, ignored);
        return failed(why);
    };
    // A copy, so the hashes are filled in without changing the caller's backup; any hashes it held
    // are overwritten.
    BackupManifest manifest = backup.manifest;
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        // Each slot's values are copied into a zeroed SettingsValues and encoded.
        SettingsValues values{};
        const ParameterValues& slotValues = backup.slotValues[std::size_t(slot - 1)];
        std::copy(slotValues.begin(), slotValues.end(), values.begin());
        const std::string bytes = settingsFileBytes(values);
        // The hash is taken of the exact bytes written, the same bytes readBackupFolder hashes
        // again.
        manifest.sha256[std::size_t(slot - 1)] = sha256Hex(bytes);
        if (const std::error_code e = replaceFile(*partial / toFilePath(slotFileName(slot)), bytes))
            return discard(QStringLiteral("cannot write %1: %2").arg(slotFileName(slot), systemWords(e)));
    }
    // The manifest is written last, once all ten hashes are known.
    const QByteArray json = manifestJson(manifest);
    if (const std::error_code e = replaceFile(*partial / toFilePath(ManifestFileName), json.toStdString()))
        return discard(QStringLiteral("cannot write %1: %2").arg(ManifestFileName, systemWords(e)));
    const BackupFolderWrite placed = moveIntoPlace(*partial, target, folder);
    // A failed move leaves the partial folder where it was, so it is removed here as well.
    if (!placed.ok())
        return discard(placed.error);
    // The parent folder is synced after the renames made in it.
    systemFileSystem().syncFolder(target.parent_path());
    return {};
}

QByteArray manifestJson(const BackupManifest& manifest)
{
    QJsonArray files;
    // Fixed names in slot order, the exact shape parseManifest requires.
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        files.append(QJsonObject{{"slot", slot},
                                 {"file", slotFileName(slot)},
                                 {"sha256", manifest.sha256[std::size_t(slot - 1)]}});
    const QJsonObject object{{"format", FormatName},
                             {"formatVersion", FormatVersion},
                             {"toolVersion", manifest.toolVersion},
                             {"created", manifest.created},
                             {"link", manifest.link},
                             {"model", manifest.device.modelName},
                             {"modelValue", manifest.device.modelValue},
                             {"resolution", manifest.device.resolutionText},
                             {"slots", files}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<BackupManifest> parseManifest(const QByteArray& json, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A top-level array or scalar parses without error, so the message then says "no object"
    // instead of a parse error.
    if (!document.isObject()) {
        error = QStringLiteral("%1 is not a backup manifest (%2)")
                    .arg(ManifestFileName, parseError.error == QJsonParseError::NoError ? QStringLiteral("no object")
                                                                                         : parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // A missing formatVersion reads as 0 and fails the check.
    if (object.value("format").toString() != FormatName || object.value("formatVersion").toInt() != FormatVersion) {
        error = QStringLiteral("%1 is not a backup manifest of format %2 %3")
                    .arg(ManifestFileName, FormatName)
                    .arg(FormatVersion);
        return std::nullopt;
    }
    BackupManifest manifest;
    manifest.toolVersion = object.value("toolVersion").toString();
    manifest.created = object.value("created").toString();
    manifest.link = object.value("link").toString();
    // A missing modelValue becomes -1, the same as BackupDevice's default.
    manifest.device = {object.value("model").toString(), object.value("modelValue").toInt(-1),
                       object.value("resolution").toString()};
    const QJsonArray files = object.value("slots").toArray();
    // Exactly BackupSlotCount entries are required.
    if (files.size() != BackupSlotCount) {
        error = QStringLiteral("%1 lists %2 slots, not %3").arg(ManifestFileName).arg(files.size()).arg(BackupSlotCount);
        return std::nullopt;
    }
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const QJsonObject entry = files[slot - 1].toObject();
        const QString sha = entry.value("sha256").toString();
        // Only the fixed names are read, so a manifest can never point outside its folder.
        if (entry.value("slot").toInt() != slot || entry.value("file").toString() != slotFileName(slot) ||
            sha.size() != 64) {
            error = QStringLiteral("%1: the entry of slot %2 is not %3 with its SHA-256")
                        .arg(ManifestFileName)
                        .arg(slot)
                        .arg(slotFileName(slot));
            return std::nullopt;
        }
        // Lower-cased because sha256Hex gives lower case and the comparison is exact.
        manifest.sha256[std::size_t(slot - 1)] = sha.toLower();
    }
    return manifest;
}

BackupFolderRead readBackupFolder(const QString& folder)
{
    const QDir dir(folder);
    // The manifest is read under ManifestLimit; a read error is reported with the file's path.
    const FileRead manifestRead =
        readRegularFile(toFilePath(dir.filePath(ManifestFileName)), ManifestLimit, BeyondLimit::Refuse);
    if (manifestRead.error)
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(dir.filePath(ManifestFileName),
                                                                      systemWords(manifestRead.error))};
    QString error;
    const auto& m = manifestRead.bytes;
    std::optional<BackupManifest> manifest =
        parseManifest(QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size())), error);
    if (!manifest)
        return {std::nullopt, QStringLiteral("%1: %2").arg(folder, error)};

    Backup backup{*manifest, {}};
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const QString name = slotFileName(slot);
        // Each slot file is read under SettingsFileSize as its limit.
        const FileRead read = readRegularFile(toFilePath(dir.filePath(name)), SettingsFileSize, BeyondLimit::Refuse);
        if (read.error)
            return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(dir.filePath(name), systemWords(read.error))};
        const std::string_view bytes(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
        // The hash is compared before the size, so any edited file fails with this message.
        if (sha256Hex(bytes) != manifest->sha256[std::size_t(slot - 1)])
            return {std::nullopt, QStringLiteral("%1 does not match the manifest (its SHA-256 differs): the backup "
                                                 "was changed after it was made")
                                      .arg(dir.filePath(name))};
        // A file of the right hash and the wrong size can only come with a manifest made for it.
        if (read.bytes.size() != SettingsFileSize)
            return {std::nullopt, QStringLiteral("%1 holds %2 bytes, not %3")
                                      .arg(dir.filePath(name))
                                      .arg(read.bytes.size())
                                      .arg(SettingsFileSize)};
        // The decoded values are copied into the slot's place in the backup.
        const std::vector<std::int32_t> values = decodeSettings(read.bytes);
        std::copy(values.begin(), values.end(), backup.slotValues[std::size_t(slot - 1)].begin());
    }
    // Success carries the backup and an empty error.
    return {std::move(backup), {}};
}

}  // namespace korvane
