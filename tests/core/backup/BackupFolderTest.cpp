// A backup folder on disk: what it holds and how its names sort, that reading it
// gives back what was written, that any change to it is refused before its values
// are used, and that an existing backup is replaced only when asked to.

#include "core/backup/BackupFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace korvane::test {
namespace {

// Every value is unique to its slot and parameter, 100 * slot + p. For example, slot 2 parameter 0
// is 200 and slot 3 parameter 5 is 305, so a value read from the wrong slot or place cannot pass
// for the right one.
Backup sampleBackup()
{
    Backup backup;
    backup.manifest.toolVersion = QStringLiteral("1.2.3");
    backup.manifest.created = QStringLiteral("2024-05-01T09:30:00Z");
    backup.manifest.link = QStringLiteral("tcp 127.0.0.1:7");
    backup.manifest.device = {QStringLiteral("Vela8"), 403, QStringLiteral("1920 x 1080")};
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        for (int p = 0; p < ParamCount; ++p)
            backup.slotValues[std::size_t(slot - 1)][std::size_t(p)] = 100 * slot + p;
    return backup;
}

// A file that cannot be opened reads as an empty array, so a missing file fails the comparison
// instead of ending the test.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes the new bytes the whole file, so writing "{" leaves nothing of the old manifest.
// The ASSERT only returns from this helper; the calling test goes on.
void replaceContents(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class BackupFolderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return temp.filePath(name); }
    // Hidden entries are listed too and the list is sorted by name, so any leftover file beside or
    // inside the backup shows up in an exact comparison. An empty argument lists the temporary
    // root.
    QStringList entries(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? temp.path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Each test gets its own fixture, so each starts in a fresh, empty temporary directory.
    QTemporaryDir temp;
};

TEST_F(BackupFolderTest, HoldsTenSettingsFilesAndAManifestThatReadBackAsWritten)
{
    const Backup backup = sampleBackup();
    // The last argument is false, so an existing backup would not be replaced; here there is none.
    ASSERT_TRUE(writeBackupFolder(path("site"), backup, false).ok());
    EXPECT_EQ(entries(), QStringList{"site"}) << "nothing is left beside it";
    EXPECT_EQ(entries(path("site")), (QStringList{"manifest.json", "slot01.ZLT", "slot02.ZLT", "slot03.ZLT",
                                                  "slot04.ZLT", "slot05.ZLT", "slot06.ZLT", "slot07.ZLT",
                                                  "slot08.ZLT", "slot09.ZLT", "slot10.ZLT"}));
    // Each slot is a settings file as Save Setting writes it.
    const QByteArray slot2 = contents(path("site/slot02.ZLT"));
    // The 16-byte header checked next, followed by 88 bytes of values.
    ASSERT_EQ(slot2.size(), 104);
    EXPECT_TRUE(slot2.startsWith(QByteArray("QRMZLT\0\0\1\0\0\0\0\0\0\0", 16)));
    // 200 is 0xC8, stored low byte first in the four bytes after the header.
    EXPECT_EQ(slot2.mid(16, 4), QByteArray("\xC8\0\0\0", 4)) << "TLX1 of slot 2 is 200";

    const QJsonObject manifest = QJsonDocument::fromJson(contents(path("site/manifest.json"))).object();
    EXPECT_EQ(manifest.value("toolVersion").toString(), "1.2.3");
    EXPECT_EQ(manifest.value("created").toString(), "2024-05-01T09:30:00Z");
    EXPECT_EQ(manifest.value("link").toString(), "tcp 127.0.0.1:7");
    EXPECT_EQ(manifest.value("model").toString(), "Vela8");
    EXPECT_EQ(manifest.value("modelValue").toInt(), 403);
    EXPECT_EQ(manifest.value("resolution").toString(), "1920 x 1080");

    const BackupFolderRead read = readBackupFolder(path("site"));
    ASSERT_TRUE(read.backup) << read.error.toStdString();
    EXPECT_EQ(read.backup->slotValues, backup.slotValues);
    EXPECT_EQ(read.backup->manifest.device, backup.manifest.device);
    EXPECT_TRUE(holdsBackup(path("site")));
    // The parent holds the backup folder but not its files, so it is not a backup itself.
    EXPECT_FALSE(holdsBackup(temp.path()));
}

TEST_F(BackupFolderTest, AnyChangeToTheFolderIsRefusedWithWhatChanged)
{
    // The name also names the folder each case is written to, so every case starts from an
    // unchanged backup. The words need only appear somewhere in the error.
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> change;
        const char* words;
    };
    const Case cases[] = {
        {"a changed value",
         [](const QString& folder) {
             QByteArray bytes = contents(folder + "/slot03.ZLT");
             // Byte 20 is the first byte of the second value. Raising it by one changes the file's
             // hash but not its size.
             bytes[20] = char(bytes[20] + 1);
             replaceContents(folder + "/slot03.ZLT", bytes);
         },
         "slot03.ZLT does not match the manifest (its SHA-256 differs)"},
        {"a missing slot", [](const QString& folder) { QFile::remove(folder + "/slot10.ZLT"); }, "cannot read"},
        {"a missing manifest", [](const QString& folder) { QFile::remove(folder + "/manifest.json"); },
         "manifest.json"},
        {"a manifest naming another file",
         [](const QString& folder) {
             QByteArray json = contents(folder + "/manifest.json");
             // Slot 5's entry now points outside the folder. It must be refused by its name,
             // whatever that file holds.
             json.replace("slot05.ZLT", "../x.ZLT");
             replaceContents(folder + "/manifest.json", json);
         },
         "the entry of slot 5 is not slot05.ZLT"},
        {"no manifest at all", [](const QString& folder) { replaceContents(folder + "/manifest.json", "{"); },
         "is not a backup manifest"},
    };
    // Only the write of the untouched backup is asserted. Failed expectations on one case let the
    // rest still run.
    for (const Case& c : cases) {
        const QString folder = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBackupFolder(folder, sampleBackup(), false).ok());
        c.change(folder);
        const BackupFolderRead read = readBackupFolder(folder);
        EXPECT_FALSE(read.backup) << c.name;
        EXPECT_TRUE(read.error.contains(QLatin1String(c.words))) << c.name << ": " << read.error.toStdString();
    }
}

TEST_F(BackupFolderTest, AnExistingBackupIsReplacedOnlyWhenAskedTo)
{
    Backup first = sampleBackup();
    ASSERT_TRUE(writeBackupFolder(path("site"), first, false).ok());
    Backup second = first;
    // The two backups differ in one value only: slot 1 parameter 0 is 1 instead of 100.
    second.slotValues[0][0] = 1;

    const BackupFolderWrite refused = writeBackupFolder(path("site"), second, false);
    EXPECT_EQ(refused.problem, BackupFolderWrite::Problem::TargetExists);
    // checkBackupTarget gives the same verdict without writing anything.
    EXPECT_EQ(checkBackupTarget(path("site"), false).problem, BackupFolderWrite::Problem::TargetExists);
    EXPECT_EQ(readBackupFolder(path("site")).backup->slotValues, first.slotValues) << "the old one is untouched";

    // With the flag true the same target is replaced.
    ASSERT_TRUE(writeBackupFolder(path("site"), second, true).ok());
    EXPECT_EQ(readBackupFolder(path("site")).backup->slotValues, second.slotValues);
    EXPECT_EQ(entries(), QStringList{"site"}) << "the old one is gone, and nothing is left beside";

    // An empty folder (as a folder dialog makes one) is free; a file is never replaced.
    ASSERT_TRUE(QDir(temp.path()).mkdir("empty"));
    // An existing folder with nothing in it is accepted even with the flag false.
    EXPECT_TRUE(writeBackupFolder(path("empty"), first, false).ok());
    replaceContents(path("file"), "x");
    // A plain file at the target fails even with the flag true, and its bytes stay "x".
    EXPECT_EQ(writeBackupFolder(path("file"), first, true).problem, BackupFolderWrite::Problem::Failed);
    EXPECT_EQ(contents(path("file")), "x");
}

}  // namespace
}  // namespace korvane::test
