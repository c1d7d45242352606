// The settings file on disk: a save and a load give back the values, a save never
// leaves a temporary file or a truncated file behind, failures carry the system's
// message, a folder that refuses new files gets the file written in place, and only
// a regular file is read, never beyond the format's 104 bytes.

#include "core/files/SettingsFile.h"

#include "support/core/FaultyFileSystem.h"
#include "support/core/FifoGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace korvane {
namespace {

const SettingsValues FileValues = {100, 50, 1700, 60, 200, 210, 1500, 220, 10, 20, 1800,
                                   30,  5,  6,    1000, 7, 120, 80,   40,  60, 3,  300};

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray fileBytes(const SettingsValues& values)
{
    const auto bytes = encodeSettings(values);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

class SettingsFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path(name);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, SaveThenLoadGivesTheValuesBack)
{
    const SettingsSave saved = saveSettingsFile(path(QStringLiteral("a.ZLT")), FileValues);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(read(QStringLiteral("a.ZLT")), fileBytes(FileValues));

    const SettingsLoad loaded = loadSettingsFile(path(QStringLiteral("a.ZLT")));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.values, std::vector<std::int32_t>(FileValues.begin(), FileValues.end()));
}

TEST_F(SettingsFileTest, SaveReplacesALongerFileAndLeavesNoTemporaryFile)
{
    write(QStringLiteral("old.ZLT"), QByteArray(300, 'x'));
    ASSERT_TRUE(saveSettingsFile(path(QStringLiteral("old.ZLT")), FileValues).ok);
    EXPECT_EQ(read(QStringLiteral("old.ZLT")), fileBytes(FileValues));
    EXPECT_EQ(files(), QStringList{QStringLiteral("old.ZLT")});
}

TEST_F(SettingsFileTest, LoadTakesTheCompleteValuesOfAShortOrLongFile)
{
    const struct {
        int length;
        std::size_t values;
    } cases[] = {{0, 0}, {16, 0}, {22, 1}, {103, 21}, {104, 22}, {200, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray bytes = fileBytes(FileValues);
        bytes.resize(c.length, '\x55');
        const SettingsLoad loaded = loadSettingsFile(write(QStringLiteral("s.ZLT"), bytes));
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.values, std::vector<std::int32_t>(FileValues.begin(), FileValues.begin() + c.values));
    }
}

TEST_F(SettingsFileTest, FailuresCarryTheSystemsMessage)
{
    write(QStringLiteral("plain"), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ZLT")));
    const struct {
        const char* name;
        int loadError;
        int saveError;
    } cases[] = {
        {"missing.ZLT", ENOENT, 0},
        {"folder.ZLT", EISDIR, EISDIR},
        // A file standing where a folder is needed cannot be written into, even as root.
        {"plain/settings.ZLT", ENOTDIR, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString where = path(QString::fromLatin1(c.name));
        const SettingsLoad loaded = loadSettingsFile(where);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.error, systemMessage(c.loadError));
        EXPECT_TRUE(loaded.values.empty());
        if (c.saveError != 0) {
            const SettingsSave saved = saveSettingsFile(where, FileValues);
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.error, systemMessage(c.saveError));
        }
    }
    EXPECT_EQ(files(), (QStringList{QStringLiteral("folder.ZLT"), QStringLiteral("plain")}));
    EXPECT_TRUE(QDir(path(QStringLiteral("folder.ZLT"))).isEmpty());
}

// A folder that refuses new files, as a folder the user may not write does: the
// file beside the target cannot be made, and an existing target is written in place.
TEST_F(SettingsFileTest, FolderRefusingNewFilesGetsAnExistingFileWrittenInPlace)
{
    const QString target = write(QStringLiteral("kept.ZLT"), QByteArray(300, 'x'));
    // A second name for the same file shows that it was written in place, not replaced.
    std::filesystem::create_hard_link(target.toStdString(), path(QStringLiteral("other.ZLT")).toStdString());

    test::FaultyFileSystem folder;
    folder.failAt(test::FaultyFileSystem::Step::Create, EACCES);
    const SettingsSave saved = saveSettingsFile(target, FileValues, folder);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(folder.calls(test::FaultyFileSystem::Step::OpenForUpdate), 1);
    EXPECT_EQ(read(QStringLiteral("kept.ZLT")), fileBytes(FileValues));
    EXPECT_EQ(read(QStringLiteral("other.ZLT")), fileBytes(FileValues));
}

TEST_F(SettingsFileTest, FolderRefusingNewFilesReportsWhenThereIsNothingToWriteInPlace)
{
    const struct {
        const char* what;
        bool exists;
        bool failInPlace;
        int error;
    } cases[] = {
        {"no file yet", false, false, EACCES},
        {"the file cannot be written either", true, true, EROFS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(QStringLiteral("s.ZLT")));
        if (c.exists)
            write(QStringLiteral("s.ZLT"), "before");
        test::FaultyFileSystem folder;
        folder.failAt(test::FaultyFileSystem::Step::Create, EACCES);
        if (c.failInPlace)
            folder.failAt(test::FaultyFileSystem::Step::OpenForUpdate, EROFS);

        const SettingsSave saved = saveSettingsFile(path(QStringLiteral("s.ZLT")), FileValues, folder);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, systemMessage(c.error));
        EXPECT_EQ(read(QStringLiteral("s.ZLT")), c.exists ? QByteArray("before") : QByteArray("<missing>"));
    }
}

// A full disk met while the file is written, synced or closed leaves the old file
// as it was and says why.
TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldFileAndGivesTheSystemsMessage)
{
    for (const auto step : {test::FaultyFileSystem::Step::Write, test::FaultyFileSystem::Step::Sync,
                            test::FaultyFileSystem::Step::Close}) {
        SCOPED_TRACE(static_cast<int>(step));
        write(QStringLiteral("site.ZLT"), "the good file");
        test::FaultyFileSystem full;
        full.failAt(step, ENOSPC);
        const SettingsSave saved = saveSettingsFile(path(QStringLiteral("site.ZLT")), FileValues, full);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, systemMessage(ENOSPC));
        EXPECT_EQ(read(QStringLiteral("site.ZLT")), QByteArray("the good file"));
        EXPECT_EQ(files(), QStringList{QStringLiteral("site.ZLT")});
    }
}

// A FIFO given as a settings file is refused without waiting for a writer; a huge
// file is read only as far as the format goes.
TEST_F(SettingsFileTest, LoadRefusesAFifoAndReadsOnlyTheFormatsBytesOfAHugeFile)
{
    const QString fifo = path(QStringLiteral("pipe.ZLT"));
    ASSERT_TRUE(test::makeFifo(fifo));
    SettingsLoad fromFifo;
    ASSERT_TRUE(test::endsWithin(fifo, [&] { fromFifo = loadSettingsFile(fifo); }));
    EXPECT_FALSE(fromFifo.ok);
    EXPECT_EQ(fromFifo.error, QStringLiteral("Not a regular file (named pipe)"));

    const QString huge = write(QStringLiteral("huge.ZLT"), fileBytes(FileValues));
    std::filesystem::resize_file(huge.toStdString(), std::uintmax_t(3) << 30);
    test::FaultyFileSystem files;
    const SettingsLoad loaded = loadSettingsFile(huge, files);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.values, std::vector<std::int32_t>(FileValues.begin(), FileValues.end()));
    EXPECT_LE(files.bytesRead, SettingsFileSize + 1);
}

// The same with a real read-only folder; only a user without root's rights sees it refuse.
TEST_F(SettingsFileTest, ReadOnlyFolderGetsAnExistingFileWrittenInPlace)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString target = write(QStringLiteral("kept.ZLT"), QByteArray(300, 'x'));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const SettingsSave saved = saveSettingsFile(target, FileValues);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(read(QStringLiteral("kept.ZLT")), fileBytes(FileValues));
}

}  // namespace
}  // namespace korvane
