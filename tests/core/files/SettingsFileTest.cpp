// The settings file on disk: a save and a load give back the values, a save never
// leaves a temporary file or a truncated file behind, failures carry the system's
// message, and a folder that refuses new files gets the file written in place.

#include "core/files/SettingsFile.h"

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
// store cannot make the file beside the target, and writes in place when asked.
class RefusingFolder final : public FileStore {
public:
    Write replace(const QString&, const QByteArray&) override
    {
        ++replaces;
        return {Outcome::NotCreated, systemMessage(EACCES)};
    }
    Write overwrite(const QString& path, const QByteArray& bytes) override
    {
        ++overwrites;
        if (failOverwrite)
            return {Outcome::Failed, systemMessage(EROFS)};
        return diskFileStore().overwrite(path, bytes);
    }
    int replaces = 0;
    int overwrites = 0;
    bool failOverwrite = false;
};

TEST_F(SettingsFileTest, FolderRefusingNewFilesGetsAnExistingFileWrittenInPlace)
{
    const QString target = write(QStringLiteral("kept.ZLT"), QByteArray(300, 'x'));
    // A second name for the same file shows that it was written in place, not replaced.
    std::filesystem::create_hard_link(target.toStdString(), path(QStringLiteral("other.ZLT")).toStdString());

    RefusingFolder folder;
    const SettingsSave saved = saveSettingsFile(target, FileValues, folder);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(folder.replaces, 1);
    EXPECT_EQ(folder.overwrites, 1);
    EXPECT_EQ(read(QStringLiteral("kept.ZLT")), fileBytes(FileValues));
    EXPECT_EQ(read(QStringLiteral("other.ZLT")), fileBytes(FileValues));
}

TEST_F(SettingsFileTest, FolderRefusingNewFilesReportsWhenThereIsNothingToWriteInPlace)
{
    const struct {
        const char* what;
        bool exists;
        bool failOverwrite;
        int error;
        int overwrites;
    } cases[] = {
        {"no file yet", false, false, EACCES, 0},
        {"the file cannot be written either", true, true, EROFS, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(QStringLiteral("s.ZLT")));
        if (c.exists)
            write(QStringLiteral("s.ZLT"), "before");
        RefusingFolder folder;
        folder.failOverwrite = c.failOverwrite;

        const SettingsSave saved = saveSettingsFile(path(QStringLiteral("s.ZLT")), FileValues, folder);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, systemMessage(c.error));
        EXPECT_EQ(folder.overwrites, c.overwrites);
        EXPECT_EQ(read(QStringLiteral("s.ZLT")), c.exists ? QByteArray("before") : QByteArray("<missing>"));
    }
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
