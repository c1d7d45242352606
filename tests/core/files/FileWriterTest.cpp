// The one writer of the tool's files: a whole-file replace that checks every step
// and keeps the old file on any failure, refuses to replace anything but a regular
// file, follows symbolic links, writes in place (restoring the old bytes on a
// failure) only where asked and the folder refuses new files; and the streamed form
// for traces, which keeps its first failure. Failures are put in with
// FaultyFileSystem; a real full file system is used where the test runs as root.

#include "core/files/FileWriter.h"

#include "support/core/FaultyFileSystem.h"
#include "support/core/FifoGuard.h"
#include "support/core/FullDisk.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using Step = FaultyFileSystem::Step;

std::error_code systemError(int error)
{
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

class FileWriterTest : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }
    fs::path put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    static std::string contents(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.path().toStdString()))
            found.insert(entry.path().filename().string());
        return found;
    }
    static fs::perms permissions(const fs::path& file) { return fs::status(file).permissions(); }

    QTemporaryDir folder;
};

// Writes that take a few bytes at a time and are interrupted first still write
// everything; an existing file keeps its permission bits.
TEST_F(FileWriterTest, ReplaceWritesEveryByteAndKeepsNothingElse)
{
    const std::string bytes(1000, 'n');
    const fs::path old = put("old.ZLT", std::string(3000, 'o'));
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FaultyFileSystem files;
    files.writePiece = 7;
    files.interruptionsPerCall = 1;

    EXPECT_FALSE(replaceFile(old, bytes, WhenFolderRefuses::Fail, files));
    EXPECT_FALSE(replaceFile(path("new.ZLT"), bytes, WhenFolderRefuses::Fail, files));

    EXPECT_EQ(contents(old), bytes);
    EXPECT_EQ(contents(path("new.ZLT")), bytes);
    EXPECT_EQ(permissions(old), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), (std::set<std::string>{"new.ZLT", "old.ZLT"}));
    EXPECT_EQ(files.calls(Step::Sync), 2);
    EXPECT_EQ(files.calls(Step::SyncFolder), 2);
}

TEST_F(FileWriterTest, AFailureAtAnyStepKeepsTheOldFileAndReportsTheSystemsError)
{
    const struct {
        const char* what;
        Step step;
        int error;
        int call;
    } cases[] = {
        {"no room for the new file's first bytes", Step::Write, ENOSPC, 1},
        {"no room part way through", Step::Write, ENOSPC, 3},
        {"the sync finds the disk full", Step::Sync, ENOSPC, 1},
        {"the sync fails to write", Step::Sync, EIO, 1},
        {"the close reports a late failure", Step::Close, EDQUOT, 1},
        {"the rename is refused", Step::Rename, EACCES, 1},
        {"the folder cannot take new files", Step::Create, ENOSPC, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path old = put("site.ZLT", "the good file");
        FaultyFileSystem files;
        files.writePiece = 40;
        files.failAt(c.step, c.error, c.call);

        EXPECT_EQ(replaceFile(old, std::string(104, 'n'), WhenFolderRefuses::WriteInPlace, files),
                  systemError(c.error));
        EXPECT_EQ(contents(old), "the good file");
        EXPECT_EQ(names(), std::set<std::string>{"site.ZLT"}) << "the new file is removed";
    }
}

// The rename has replaced the old file by then: a folder the system cannot sync
// changes nothing about the result.
TEST_F(FileWriterTest, AFolderThatCannotBeSyncedDoesNotFailTheReplace)
{
    FaultyFileSystem files;
    files.failAt(Step::SyncFolder, EINVAL);
    EXPECT_FALSE(replaceFile(put("site.ZLT", "old"), "new", WhenFolderRefuses::Fail, files));
    EXPECT_EQ(contents(path("site.ZLT")), "new");
}

// A FIFO, a device, a socket or a folder at the path is refused, before anything
// is opened, and stays what it was; so does one a symbolic link leads to.
TEST_F(FileWriterTest, OnlyARegularFileIsReplaced)
{
    ASSERT_TRUE(makeFifo(QString::fromStdString(path("pipe").string())));
    fs::create_directory(path("folder"));
    fs::create_symlink("pipe", path("link-to-pipe"));
    struct Case {
        const char* name;
        fs::file_type kind;
        std::error_code error;
    };
    std::vector<Case> cases = {
        {"pipe", fs::file_type::fifo, FileError::NamedPipe},
        {"link-to-pipe", fs::file_type::fifo, FileError::NamedPipe},
        {"folder", fs::file_type::directory, systemError(EISDIR)},
    };
    // Root can make a device of its own here: a copy of the null device, which
    // harms nothing even if it were written.
    if (::mknod(path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({"device", fs::file_type::character, FileError::CharacterDevice});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem files;
        EXPECT_EQ(checkReplaceable(path(c.name), files), c.error);
        EXPECT_EQ(replaceFile(path(c.name), "bytes", WhenFolderRefuses::WriteInPlace, files), c.error);
        StreamedFileWriter stream(path(c.name), files);
        EXPECT_FALSE(stream.good());
        EXPECT_EQ(stream.error(), c.error);

        EXPECT_EQ(fs::status(path(c.name)).type(), c.kind);
        EXPECT_EQ(files.calls(Step::OpenForWriting) + files.calls(Step::OpenForUpdate) + files.calls(Step::Create), 0);
    }
    EXPECT_EQ(std::error_code(FileError::NamedPipe).message(), "Not a regular file (named pipe)");
}

// A FIFO put where a regular file was seen, between the look and the open, is
// refused on the open file without waiting for a reader.
TEST_F(FileWriterTest, AFifoSwappedInAfterTheLookIsRefusedWithoutWaiting)
{
    const QString fifo = QString::fromStdString(path("trace").string());
    ASSERT_TRUE(makeFifo(fifo));
    FaultyFileSystem files;
    files.swappedAfterLook = true;
    std::error_code streamed;
    ASSERT_TRUE(endsWithin(fifo, [&] { streamed = StreamedFileWriter(path("trace"), files).error(); }));
    // Without a reader the system refuses to open a FIFO for writing at once.
    EXPECT_EQ(streamed, systemError(ENXIO));
    EXPECT_EQ(fs::status(path("trace")).type(), fs::file_type::fifo);
}

// A symbolic link stays a link and its file gets the bytes; a dangling link gets its
// file made; a loop of links is refused.
TEST_F(FileWriterTest, SymbolicLinksAreFollowedToTheirFile)
{
    fs::create_directory(path("real"));
    put("real/site.ZLT", "old");
    fs::create_symlink("real/site.ZLT", path("link.ZLT"));
    fs::create_symlink("real/new.ZLT", path("dangling.ZLT"));
    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));

    EXPECT_FALSE(replaceFile(path("link.ZLT"), "new"));
    EXPECT_TRUE(fs::is_symlink(path("link.ZLT")));
    EXPECT_EQ(contents(path("real/site.ZLT")), "new");

    EXPECT_FALSE(replaceFile(path("dangling.ZLT"), "made"));
    EXPECT_TRUE(fs::is_symlink(path("dangling.ZLT")));
    EXPECT_EQ(contents(path("real/new.ZLT")), "made");

    EXPECT_EQ(replaceFile(path("loop-a"), "x"), systemError(ELOOP));
    EXPECT_EQ(names(), (std::set<std::string>{"dangling.ZLT", "link.ZLT", "loop-a", "loop-b", "real"}));
}

// Where the folder refuses new files, an existing file is written in place when
// asked (a second name of it sees the new bytes); a write that fails part way puts
// the old bytes back, whether the new contents are longer or shorter.
TEST_F(FileWriterTest, InPlaceWriteWhereTheFolderRefusesNewFilesPutsTheOldBytesBackOnAFailure)
{
    const struct {
        const char* what;
        std::string old;
        std::string bytes;
        Step failing;
        int error;
        int call;
    } cases[] = {
        {"written", std::string(300, 'o'), std::string(104, 'n'), Step::Write, 0, 0},
        {"longer contents, no room part way", std::string(50, 'o'), std::string(104, 'n'), Step::Write, ENOSPC, 3},
        {"shorter contents, the sync fails", std::string(300, 'o'), std::string(104, 'n'), Step::Sync, EIO, 1},
        {"shorter contents, the cut fails", std::string(300, 'o'), std::string(104, 'n'), Step::Truncate, EIO, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("second-name"));
        const fs::path target = put("site.ZLT", c.old);
        fs::create_hard_link(target, path("second-name"));
        FaultyFileSystem files;
        files.failAt(Step::Create, EACCES);
        files.writePiece = 30;
        if (c.error != 0)
            files.failAt(c.failing, c.error, c.call);

        EXPECT_EQ(replaceFile(target, c.bytes, WhenFolderRefuses::WriteInPlace, files), systemError(c.error));
        const std::string expected = c.error == 0 ? c.bytes : c.old;
        EXPECT_EQ(contents(target), expected);
        EXPECT_EQ(contents(path("second-name")), expected);
    }

    // Not asked, nothing there to write in place, or too large to keep in memory:
    // the folder's refusal is the answer.
    const std::string large(1024 * 1024 + 1, 'l');
    put("large.ZLT", large);
    put("site.ZLT", "old");
    FaultyFileSystem files;
    files.failAt(Step::Create, EACCES);
    EXPECT_EQ(replaceFile(path("site.ZLT"), "new", WhenFolderRefuses::Fail, files), systemError(EACCES));
    EXPECT_EQ(replaceFile(path("absent.ZLT"), "new", WhenFolderRefuses::WriteInPlace, files), systemError(EACCES));
    EXPECT_EQ(replaceFile(path("large.ZLT"), "new", WhenFolderRefuses::WriteInPlace, files), systemError(EACCES));
    EXPECT_EQ(files.calls(Step::Write), 0);
    EXPECT_EQ(contents(path("site.ZLT")), "old");
    EXPECT_EQ(contents(path("large.ZLT")), large);
}

TEST_F(FileWriterTest, StreamedWriterKeepsItsFirstFailureAndWritesNothingAfterIt)
{
    put("trace.txt", "an earlier run\n");
    FaultyFileSystem files;
    files.writePiece = 4;
    files.interruptionsPerCall = 1;
    StreamedFileWriter stream(path("trace.txt"), files);
    ASSERT_TRUE(stream.good()) << stream.error().message();
    EXPECT_TRUE(stream.write("first line\n"));
    EXPECT_EQ(contents(path("trace.txt")), "first line\n") << "written at once, the old contents gone";

    files.failAt(Step::Write, ENOSPC);
    EXPECT_FALSE(stream.write("second line\n"));
    const int writes = files.calls(Step::Write);
    EXPECT_FALSE(stream.write("third line\n"));
    EXPECT_EQ(files.calls(Step::Write), writes);
    EXPECT_EQ(stream.error(), systemError(ENOSPC));
    EXPECT_EQ(stream.close(), systemError(ENOSPC));
    EXPECT_EQ(contents(path("trace.txt")), "first line\n");

    // A failure that shows only at the end is kept the same way.
    FaultyFileSystem lateFailure;
    lateFailure.failAt(Step::Sync, EIO);
    StreamedFileWriter late(path("late.txt"), lateFailure);
    EXPECT_TRUE(late.write("line\n"));
    EXPECT_EQ(late.close(), systemError(EIO));
    EXPECT_EQ(late.error(), systemError(EIO));
}

// A real full file system, as the field met it: the old file stays whole, no new
// file is left behind, and the system says why.
TEST(FileWriterOnAFullDisk, ReplaceKeepsTheOldFileAndAStreamReportsTheFullDisk)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const fs::path site = disk.path(QStringLiteral("site.ZLT")).toStdString();
    ASSERT_FALSE(replaceFile(site, "the good file"));
    ASSERT_TRUE(disk.fill());

    EXPECT_EQ(replaceFile(site, std::string(104, 'n')), systemError(ENOSPC));
    std::ifstream in(site, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the good file");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(site.parent_path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".filler", "site.ZLT"}));

    StreamedFileWriter stream(disk.path(QStringLiteral("trace.txt")).toStdString());
    ASSERT_TRUE(stream.good());
    EXPECT_FALSE(stream.write("a line\n"));
    EXPECT_EQ(stream.error(), systemError(ENOSPC));
}

}  // namespace
}  // namespace korvane::test
