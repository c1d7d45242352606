// Loading a firmware image and the checks Start makes: their order, what each
// refuses with, the flow an image takes, and an image too large for the packets.

#include "core/firmware/FirmwareImage.h"

#include "support/core/FifoGuard.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using firmware::DownloadFlow;

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class FirmwareImageTest : public ::testing::Test {
protected:
    QString write(const QString& name, const Bytes& bytes) { return test::writeTestFile(dir.filePath(name), bytes); }

    QTemporaryDir dir;
};

TEST_F(FirmwareImageTest, StartChecksExtensionThenReadThenSize)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
    const struct {
        const char* name;
        std::optional<std::size_t> size;  // no file when empty
        ImageProblem problem;
        QString text;
        std::optional<DownloadFlow> flow;  // when the image was read
    } cases[] = {
        {"fw.bin", 1000, ImageProblem::None, {}, DownloadFlow::Standard},
        {"fw.BIN", 1000, ImageProblem::None, {}, DownloadFlow::Standard},
        {"fw.Bin", 64, ImageProblem::None, {}, DownloadFlow::Standard},
        {"fw.bin", 63, ImageProblem::TooSmall, "File not correct!!!", DownloadFlow::Standard},
        {"kt5vbl_main.bin", 100000, ImageProblem::None, {}, DownloadFlow::Prefix},
        {"KT5VBL_X.BIN", 393215, ImageProblem::None, {}, DownloadFlow::Prefix},
        {"KT5VBL.bin", 100000, ImageProblem::None, {}, DownloadFlow::Standard},
        {"kt5vbl_big.bin", 393216, ImageProblem::None, {}, DownloadFlow::LargeImage},
        // The extension is checked first: a wrong one is refused even when the file is missing or short.
        {"fw.txt", 1000, ImageProblem::WrongExtension, "File Format error !!!", std::nullopt},
        {"fw.bin.txt", 10, ImageProblem::WrongExtension, "File Format error !!!", std::nullopt},
        {"fw", std::nullopt, ImageProblem::WrongExtension, "File Format error !!!", std::nullopt},
        {"missing.bin", std::nullopt, ImageProblem::Unreadable, "Failed to load  File !!!", std::nullopt},
        {"folder.bin", std::nullopt, ImageProblem::Unreadable, "Failed to load  File !!!", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.size) {
            bytes = test::patternImage(*c.size);
            path = write(QString::fromLatin1(c.name), bytes);
        }

        const ImageLoad load = loadImageForDownload(path);
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_EQ(load.text(), c.text);
        ASSERT_EQ(load.image != nullptr, c.flow.has_value());
        if (load.image) {
            EXPECT_EQ(load.image->bytes(), bytes);
            EXPECT_EQ(load.image->size(), bytes.size());
            EXPECT_EQ(load.image->checksum(), test::byteSum(bytes));
            EXPECT_EQ(load.image->fileName(), QString::fromLatin1(c.name));
            EXPECT_EQ(load.image->flow(), *c.flow);
        }
    }
    // A file never chosen has no extension.
    EXPECT_EQ(loadImageForDownload(QString()).problem, ImageProblem::WrongExtension);
}

TEST_F(FirmwareImageTest, UnreadableFileGivesTheSystemMessage)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
    // A FIFO is refused by what it is, without waiting for a writer.
    const QString fifo = dir.filePath(QStringLiteral("pipe.bin"));
    ASSERT_TRUE(test::makeFifo(fifo));
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"missing.bin", systemMessage(ENOENT)},
        {"folder.bin", systemMessage(EISDIR)},
        {"pipe.bin", QStringLiteral("Not a regular file (named pipe)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto load : {&loadFirmwareImage, &loadImageForDownload}) {
            ImageLoad loaded;
            ASSERT_TRUE(test::endsWithin(fifo, [&] { loaded = load(dir.filePath(QString::fromLatin1(c.name))); }));
            EXPECT_EQ(loaded.problem, ImageProblem::Unreadable);
            EXPECT_EQ(loaded.error, c.message);
            EXPECT_EQ(loaded.image, nullptr);
        }
    }
}

TEST_F(FirmwareImageTest, ChecksumIsTheWrappingSumOfAllBytes)
{
    EXPECT_EQ(loadFirmwareImage(write(QStringLiteral("a.bin"), Bytes{1, 2, 3})).image->checksum(), 6u);
    EXPECT_EQ(loadFirmwareImage(write(QStringLiteral("b.bin"), Bytes(70000, 0xFF))).image->checksum(), 0x01105E90u);
}

// An image the 32-bit size fields cannot describe is refused by its size alone: the
// file (sparse, so it takes no room) is never read.
TEST_F(FirmwareImageTest, ImageBeyondFourGibibytesIsRefusedNamingItsSize)
{
    const QString path = dir.filePath(QStringLiteral("huge.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(0x100000000)));
    file.close();

    for (const ImageLoad& load : {loadFirmwareImage(path), loadImageForDownload(path)}) {
        EXPECT_EQ(load.problem, ImageProblem::TooLarge);
        EXPECT_EQ(load.image, nullptr);
        EXPECT_EQ(load.error, QStringLiteral("Firmware image too large: 4294967296 bytes (at most 4294967295 bytes "
                                             "can be downloaded)"));
        EXPECT_EQ(load.text(), load.error);
    }
}

}  // namespace
}  // namespace korvane
