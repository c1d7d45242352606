// The one reader of the files the tool is given: a regular file only, looked at
// before it is opened and again once open (so a FIFO never blocks the program), and
// never more of it than its format allows.

#include "core/files/FileReader.h"

#include "support/core/FaultyFileSystem.h"
#include "support/core/FifoGuard.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using Step = FaultyFileSystem::Step;

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

std::string text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class FileReaderTest : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }
    QString qpath(const std::string& name) const { return QString::fromStdString(path(name).string()); }
    fs::path put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    QTemporaryDir folder;
};

TEST_F(FileReaderTest, ReadsWithinTheLimitCuttingOrRefusingWhatLiesBeyond)
{
    const struct {
        const char* what;
        std::size_t size;
        BeyondLimit beyond;
        std::error_code error;
        std::size_t read;
        bool whole;
    } cases[] = {
        {"shorter than the limit", 50, BeyondLimit::Cut, {}, 50, true},
        {"exactly the limit", 104, BeyondLimit::Refuse, {}, 104, true},
        {"longer, cut", 300, BeyondLimit::Cut, {}, 104, false},
        {"longer, refused", 300, BeyondLimit::Refuse, std::make_error_code(std::errc::file_too_large), 0, false},
        {"empty", 0, BeyondLimit::Refuse, {}, 0, true},
    };
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>('a' + i % 26);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFileSystem files;
        files.interruptionsPerCall = 1;
        const FileRead read = readRegularFile(put("file", bytes.substr(0, c.size)), 104, c.beyond, files);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(text(read.bytes), bytes.substr(0, c.read));
        EXPECT_EQ(read.whole, c.whole);
        EXPECT_EQ(read.size, c.size);
        EXPECT_LE(files.bytesRead, 105u) << "one byte past the limit at most";
    }
}

// A huge file (sparse: it takes no room) given as a 104-byte file costs 105 bytes
// of reading, and one beyond the limit is refused by its size without a read.
TEST_F(FileReaderTest, AHugeFileIsNeverReadWhole)
{
    const fs::path huge = put("huge", "");
    fs::resize_file(huge, std::uint64_t(3) << 30);
    FaultyFileSystem files;
    const FileRead cut = readRegularFile(huge, 104, BeyondLimit::Cut, files);
    EXPECT_FALSE(cut.error);
    EXPECT_EQ(cut.bytes.size(), 104u);
    EXPECT_LE(files.bytesRead, 105u);

    const FileRead refused = readRegularFile(huge, 1 << 20, BeyondLimit::Refuse, files);
    EXPECT_EQ(refused.error, std::errc::file_too_large);
    EXPECT_EQ(refused.size, std::uint64_t(3) << 30);
    EXPECT_LE(files.bytesRead, 105u);
}

// A FIFO, a device or a folder is refused by what it is, before it is opened; a
// FIFO that takes a regular file's place after the look is refused once open,
// without waiting for a writer.
TEST_F(FileReaderTest, OnlyARegularFileIsRead)
{
    ASSERT_TRUE(makeFifo(qpath("pipe")));
    fs::create_directory(path("folder"));
    fs::create_symlink("pipe", path("link-to-pipe"));
    struct Case {
        const char* name;
        bool swapped;
        std::error_code error;
    };
    std::vector<Case> cases = {
        {"pipe", false, FileError::NamedPipe},
        {"link-to-pipe", false, FileError::NamedPipe},
        {"pipe", true, FileError::NamedPipe},
        {"folder", false, systemError(EISDIR)},
        {"missing", false, systemError(ENOENT)},
    };
    // Root can make a device of its own: a copy of the null device, which would read
    // as an empty file if it were read.
    if (::mknod(path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({"device", false, FileError::CharacterDevice});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.swapped ? ", swapped in after the look" : ""));
        FaultyFileSystem files;
        files.swappedAfterLook = c.swapped;
        FileRead read;
        ASSERT_TRUE(endsWithin(qpath("pipe"), [&] { read = readRegularFile(path(c.name), 104, BeyondLimit::Cut, files); }));
        EXPECT_EQ(read.error, c.error);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_EQ(files.calls(Step::OpenForReading), c.swapped ? 1 : 0);
        EXPECT_EQ(files.calls(Step::Read), 0);
    }
}

TEST_F(FileReaderTest, AReadErrorIsReported)
{
    FaultyFileSystem files;
    files.failAt(Step::Read, EIO);
    const FileRead read = readRegularFile(put("file", "bytes"), 104, BeyondLimit::Cut, files);
    EXPECT_EQ(read.error, systemError(EIO));
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(files.calls(Step::Close), 1);
}

}  // namespace
}  // namespace korvane::test
