// Where UI.INI and SYSTEM.INI live: beside a writable executable, else in the
// user's config folder with UI.INI taken from the first folder that has one.

#include "core/files/FileLocations.h"
#include "support/core/AsNobody.h"
#include "support/core/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace korvane {
namespace {

using test::ScopedEnv;

// Creates parent folders and a one-line file. ASSERT in a void helper only returns from the
// helper, so the calling test keeps running after a failure.
void makeFile(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[English]\n");
}

// Which of the candidate files exist, and where the two files are expected.
struct ChoiceCase {
    const char* name;
    bool portable;
    QStringList existing;  // files relative to the temporary folder
    QString uiIni;         // expected, relative
    QString systemIni;     // expected, relative
};

// Lets gtest print a case by its name.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniFileChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(IniFileChoice, PicksTheFoldersInOrder)
{
    const auto& c = GetParam();
    QTemporaryDir root;
    const QDir dir(root.path());
    for (const QString& file : c.existing) {
        // An entry ending in '/' becomes a folder, so a folder named UI.INI can stand where the
        // file is looked for.
        if (file.endsWith('/'))
            ASSERT_TRUE(dir.mkpath(file));  // a folder where a file is looked for
        else
            makeFile(dir.filePath(file));
    }
    // The program folder, the portable flag, the config folder and two data folders, all inside
    // the temporary folder.
    const IniSearch search{dir.filePath("program"), c.portable, dir.filePath("config"),
                           {dir.filePath("data1"), dir.filePath("data2")}};

    EXPECT_EQ(ChooseIniFiles(search), (IniFiles{dir.filePath(c.uiIni), dir.filePath(c.systemIni)}));
    // Choosing creates nothing.
    EXPECT_EQ(QFileInfo::exists(dir.filePath("config")), c.existing.join(' ').contains("config/"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileChoice,
    testing::Values(
        ChoiceCase{"PortableFreshStart", true, {}, "program/UI.INI", "program/SYSTEM.INI"},
        ChoiceCase{"PortableIgnoresOtherFolders", true, {"config/UI.INI", "data1/UI.INI"}, "program/UI.INI",
                   "program/SYSTEM.INI"},
        ChoiceCase{"InstalledFreshStartWritesIntoConfig", false, {}, "config/UI.INI", "config/SYSTEM.INI"},
        ChoiceCase{"InstalledTextsFromTheDataFolder", false, {"data2/UI.INI"}, "data2/UI.INI", "config/SYSTEM.INI"},
        ChoiceCase{"FirstDataFolderWins", false, {"data1/UI.INI", "data2/UI.INI"}, "data1/UI.INI",
                   "config/SYSTEM.INI"},
        ChoiceCase{"UsersOwnTextsWin", false, {"config/UI.INI", "data1/UI.INI"}, "config/UI.INI",
                   "config/SYSTEM.INI"},
        ChoiceCase{"AFolderNamedUiIniIsNoFile", false, {"config/UI.INI/", "data1/UI.INI/", "data2/UI.INI"},
                   "data2/UI.INI", "config/SYSTEM.INI"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileLocations, InstalledLayoutIsABinFolderBesideTheProgramsDataFolder)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    struct Case {
        const char* programFolder;
        const char* made;  // folder made beside it, or a file when it ends in "!"
        bool installed;
    };
    // Installed only when the program folder is bin and a sibling share holds a korvane-align
    // folder. A trailing slash does not matter; another name under share, a folder other than bin,
    // or a file in the folder's place gives false.
    const Case cases[] = {
        {"usr/bin", "usr/share/korvane-align", true},
        {"usr/bin/", "usr/share/korvane-align", true},
        {"opt/x/bin", "opt/x/share/other", false},
        {"build/src/app", "build/src/share/korvane-align", false},
        {"local/bin", "local/share/korvane-align!", false},
    };
    // All cases share one temporary folder; each makes its own paths.
    for (const auto& c : cases) {
        QString made = QString::fromLatin1(c.made);
        if (made.endsWith('!'))
            makeFile(dir.filePath(made.chopped(1)));
        else
            ASSERT_TRUE(dir.mkpath(made));
        ASSERT_TRUE(dir.mkpath(c.programFolder));
        EXPECT_EQ(IsInstalledLayout(dir.filePath(c.programFolder)), c.installed) << c.programFolder;
    }
}

TEST(FileLocations, WritableFolders)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    makeFile(dir.filePath("file"));
    EXPECT_TRUE(IsWritableFolder(root.path()));
    EXPECT_FALSE(IsWritableFolder(dir.filePath("missing")));
    // A path to a regular file is not a writable folder.
    EXPECT_FALSE(IsWritableFolder(dir.filePath("file")));

    // A folder of another user, as /usr/bin is for everyone but root.
    ASSERT_TRUE(dir.mkdir("other"));
    // The owner alone may write in other, and the root is made the same, so another user can reach
    // other but cannot write in it.
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("other"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                 QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
    const QString other = dir.filePath("other");
    // Root may write anywhere, so under root the check runs in a child as an unprivileged user and
    // reports through its exit code. Otherwise the owner's write bit is removed instead and
    // restored afterwards.
    if (geteuid() == 0) {
        const auto installedThere = [&] { return !IsWritableFolder(other) && !ProgramIniSearch(other).portable; };
        EXPECT_EQ(test::InChildAsNobody([&] { return installedThere() ? 0 : 1; }), 0);
    } else {
        ASSERT_TRUE(QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_FALSE(IsWritableFolder(other));
        EXPECT_FALSE(ProgramIniSearch(other).portable);
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The running program's search under a given environment.
class ProgramLocations : public testing::Test {
protected:
    QTemporaryDir root;
    QDir dir{root.path()};
    // The XDG config, data-home and data-dirs variables all point into the temporary folder.
    ScopedEnv config{"XDG_CONFIG_HOME", dir.filePath("home/config")};
    ScopedEnv dataHome{"XDG_DATA_HOME", dir.filePath("home/data")};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", dir.filePath("sys1") + ':' + dir.filePath("sys2")};
};

TEST_F(ProgramLocations, WritableExecutableFolderKeepsBothFiles)
{
    ASSERT_TRUE(dir.mkpath("build/src/app"));
    const QString program = dir.filePath("build/src/app");

    // A build folder with no share folder beside it is portable: both files live there, and no
    // config folder is made.
    EXPECT_TRUE(ProgramIniSearch(program).portable);
    EXPECT_EQ(LocateIniFiles(program), IniFiles::inFolder(program));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("home/config")));
}

TEST_F(ProgramLocations, InstalledProgramSearchesTheXdgFolders)
{
    ASSERT_TRUE(dir.mkpath("usr/bin"));
    ASSERT_TRUE(dir.mkpath("usr/share/korvane-align"));
    const QString program = dir.filePath("usr/bin");

    const IniSearch search = ProgramIniSearch(program);
    EXPECT_FALSE(search.portable);  // writable, but installed
    EXPECT_EQ(search.programFolder, program);
    EXPECT_EQ(search.configFolder, dir.filePath("home/config/korvane-align"));
    // Data folders in search order: the program folder, the share folder beside it, XDG_DATA_HOME,
    // then each XDG_DATA_DIRS entry, each with korvane-align appended.
    EXPECT_EQ(search.dataFolders,
              (QStringList{program, dir.filePath("usr/share/korvane-align"), dir.filePath("home/data/korvane-align"),
                           dir.filePath("sys1/korvane-align"), dir.filePath("sys2/korvane-align")}));

    // A fresh user: the config folder is made, for this user alone, and is where
    // the defaults go.
    EXPECT_EQ(LocateIniFiles(program), IniFiles::inFolder(dir.filePath("home/config/korvane-align")));
    // Both the config home and the program's folder inside it are created with mode 0700.
    for (const char* made : {"home/config", "home/config/korvane-align"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(made)).constData(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }

    // The texts installed with the program, until the user has their own.
    makeFile(dir.filePath("usr/share/korvane-align/UI.INI"));
    // UI.INI from the share folder is used until the user's config folder has one, which then
    // wins.
    EXPECT_EQ(LocateIniFiles(program).uiIni, dir.filePath("usr/share/korvane-align/UI.INI"));
    makeFile(dir.filePath("home/config/korvane-align/UI.INI"));
    EXPECT_EQ(LocateIniFiles(program), IniFiles::inFolder(dir.filePath("home/config/korvane-align")));
}

}  // namespace
}  // namespace korvane
