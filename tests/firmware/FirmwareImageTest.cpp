// Choosing a firmware image and the checks made when Start is pressed.

#include "FirmwareFixture.h"

#include "ui/Dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace korvane::test {
namespace {

namespace code = firmware::code;
using Kind = ShownMessage::Kind;

// Tests for picking a firmware image with the load button and for the checks made when Start is
// pressed. Each test works through the fixture's window `w`: `choose` and `startWith` feed files
// through the stubbed dialogs, and the tests then read the labels, the firmware state, the
// recorded messages and the TCP packets sent. Files are written into the fixture's temporary
// folder `dir`. Some tests run a table of cases in one window, clearing the recorded messages and
// packets before each case and closing the link after it.
class ImageTest : public FirmwareFixture {};

TEST_F(ImageTest, ChoosingAFileShowsItsSizeAndChecksum)
{
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3});
    choose(path);

    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    // The file request carries no filter, default suffix or initial name, so the dialog offers
    // every file; the extension is checked only at Start.
    EXPECT_TRUE(w.dialogs.fileRequests[0].filter.isEmpty());
    EXPECT_TRUE(w.dialogs.fileRequests[0].defaultSuffix.isEmpty());
    EXPECT_TRUE(w.dialogs.fileRequests[0].initialName.isEmpty());
    EXPECT_EQ(w.ui().FileLabel->text(), path);
    EXPECT_EQ(w.ui().SizeLabel->text(), QStringLiteral("3"));
    // The checksum is the byte sum, 1 + 2 + 3 = 6, shown as two groups of four hex digits.
    EXPECT_EQ(w.ui().CksLabel->text(), QStringLiteral("0000 0006"));
    EXPECT_EQ(w.state().FirmwareImage, (Bytes{1, 2, 3}));
    EXPECT_FALSE(w.ui().DateLabel->text().isEmpty());
    // Choosing only reads the file; nothing goes out on the link until Start.
    EXPECT_TRUE(w.links.tcp->sent.empty());

    // Cancelling the dialog changes nothing.
    w.ui().BtnLoad->click();
    EXPECT_EQ(w.ui().FileLabel->text(), path);
    EXPECT_EQ(w.state().FirmwareImage.size(), 3u);
}

TEST_F(ImageTest, DateIsShownToTwoSecondsAndWithoutAMidnightTime)
{
    // Each case sets the file's modification time on this day and compares the label with text
    // built from the system locale, as the window builds it.
    const QDate day(2023, 5, 6);
    const struct {
        QTime written;
        QTime shown;  // invalid: the date alone
    } cases[] = {
        {QTime(13, 45, 27), QTime(13, 45, 26)},
        {QTime(13, 45, 26), QTime(13, 45, 26)},
        {QTime(0, 0, 2), QTime(0, 0, 2)},
        {QTime(0, 0, 1), QTime()},
        {QTime(0, 0, 0), QTime()},
    };
    const QLocale locale = QLocale::system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toString().toStdString());
        const QString path = writeFile(QStringLiteral("fw.bin"), Bytes(100, 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(day, c.written), QFileDevice::FileModificationTime));
        file.close();
        choose(path);

        QString expected = locale.toString(day, QLocale::ShortFormat);
        if (c.shown.isValid())
            expected += QLatin1Char(' ') + locale.toString(QDateTime(day, c.shown), locale.timeFormat(QLocale::LongFormat));
        EXPECT_EQ(w.ui().DateLabel->text(), expected);
    }
}

TEST_F(ImageTest, UnreadableChoiceEmptiesTheImageAndKeepsTheLabels)
{
    choose(writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3}));
    const QString date = w.ui().DateLabel->text();
    const QString file = w.ui().FileLabel->text();

    // A folder with a .bin name gets past any name check, so opening it fails with EISDIR rather
    // than a format error.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
    const struct {
        const char* name;
        int error;  // the system's message for it
    } cases[] = {
        {"missing.bin", ENOENT},
        {"folder.bin", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.dialogs.messages.clear();
        choose(dir.filePath(QString::fromLatin1(c.name)));
        // The error text is the system's message for the errno, which `defaultErrorText` wraps.
        EXPECT_EQ(w.dialogs.messages,
                  (std::vector<ShownMessage>{
                      {Kind::DefaultError, defaultErrorText(QString::fromLocal8Bit(std::strerror(c.error)))}}));
        EXPECT_TRUE(w.state().FirmwareImage.empty());
        // A failed choice empties the image but leaves every label showing the last good file.
        EXPECT_EQ(w.ui().FileLabel->text(), file);
        EXPECT_EQ(w.ui().DateLabel->text(), date);
        EXPECT_EQ(w.ui().SizeLabel->text(), QStringLiteral("3"));
        EXPECT_EQ(w.ui().CksLabel->text(), QStringLiteral("0000 0006"));
    }
}

TEST_F(ImageTest, StartChecksTheExtensionInAnyLetterCase)
{
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"fw.bin", true},
        {"fw.BIN", true},
        {"fw.Bin", true},
        {"fw.txt", false},
        {"fw.bin.txt", false},
        {"fw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.links.tcp->sent.clear();
        w.dialogs.messages.clear();
        w.ui().ProgBtn->setEnabled(true);
        // 1000 bytes is above the 64-byte minimum checked in SizeCheckAndProgressRange, so only
        // the name decides each case.
        startWith(QString::fromLatin1(c.name), patternImage(1000));
        if (c.accepted) {
            EXPECT_TRUE(w.dialogs.messages.empty());
            EXPECT_EQ(codes(), std::vector<std::uint32_t>{code::StandardStart});
        } else {
            EXPECT_EQ(w.dialogs.messages,
                      (std::vector<ShownMessage>{{Kind::Plain, QStringLiteral("File Format error !!!")}}));
            EXPECT_TRUE(w.links.tcp->sent.empty());
            // On refusal, Start stays enabled and no packet is sent.
            EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
        }
        w.ctx().firmware->LinkClosed(false);
    }
}

TEST_F(ImageTest, StartWithoutAChosenFileIsAFormatError)
{
    // With no file chosen, Start gives the same message as a wrong extension.
    pressStart();
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::Plain, QStringLiteral("File Format error !!!")}}));
}

TEST_F(ImageTest, SizeCheckAndProgressRange)
{
    const struct {
        std::size_t size;
        bool accepted;
        int minimum, maximum;
    } cases[] = {
        {63, false, -6, 69},
        {64, true, -6, 70},
        {1000, true, -100, 1100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        w.links.tcp->sent.clear();
        w.dialogs.messages.clear();
        w.ui().ProgBtn->setEnabled(true);
        startWith(QStringLiteral("fw.bin"), patternImage(c.size));

        // The range is set whether or not the size passes.
        EXPECT_EQ(w.ui().ProgressBar2->minimum(), c.minimum);
        EXPECT_EQ(w.ui().ProgressBar2->maximum(), c.maximum);
        EXPECT_EQ(w.ui().ProgressBar2->value(), 0);
        EXPECT_EQ(w.state().FirmwareImage.size(), c.size);
        if (c.accepted) {
            EXPECT_TRUE(w.dialogs.messages.empty());
            EXPECT_EQ(codes(), std::vector<std::uint32_t>{code::StandardStart});
        } else {
            EXPECT_EQ(w.dialogs.messages,
                      (std::vector<ShownMessage>{{Kind::Plain, QStringLiteral("File not correct!!!")}}));
            EXPECT_TRUE(w.links.tcp->sent.empty());
            EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
            // A refused size leaves the download state at 0.
            EXPECT_EQ(downloadState(), 0);
        }
        w.ctx().firmware->LinkClosed(false);
    }
}

TEST_F(ImageTest, StartSendsTheFileAsItIsOnDiskNow)
{
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3});
    choose(path);
    EXPECT_EQ(w.ui().CksLabel->text(), QStringLiteral("0000 0006"));

    // The file is rewritten after it was chosen, so this checks that Start reads the file again.
    writeFile(QStringLiteral("fw.bin"), Bytes(70000, 0xFF));
    pressStart();
    // 70000 bytes of 0xFF sum to 70000 × 255 = 17850000 = 0x01105E90, which Start shows again
    // along with the new size.
    EXPECT_EQ(w.ui().CksLabel->text(), QStringLiteral("0110 5E90"));
    EXPECT_EQ(w.ui().SizeLabel->text(), QStringLiteral("70000"));
    EXPECT_EQ(w.ctx().firmware->imageChecksum(), 0x01105E90u);
    ASSERT_EQ(packets().size(), 1u);
    // The first packet's value field holds the image size.
    EXPECT_EQ(packets()[0].value(), 70000u);
    answer();
    // Once the first packet is answered, the second packet carries the image data: 256 bytes from
    // offset 12.
    EXPECT_EQ(packets()[1].range(12, 256), Bytes(256, 0xFF));
}

// The packets carry the image size in 32 bits: a larger image is refused, by "..."
// and by Start, with a message that names its size, and it is not read. The file is
// sparse: it takes no room on disk.
TEST_F(ImageTest, ImageLargerThanThePacketsCarryIsRefusedWithItsSize)
{
    // A good image is chosen first, so the test can see that the refusal keeps its size label of
    // "3".
    choose(writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3}));
    const QString path = dir.filePath(QStringLiteral("huge.bin"));
    {
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // The size is widened to qint64 before adding 1, giving 4294967296 as the refusal text
        // states.
        ASSERT_TRUE(huge.resize(qint64(firmware::MaximumImageSize) + 1));
    }
    const QString refusal =
        QStringLiteral("Firmware image too large: 4294967296 bytes (at most 4294967295 bytes can be downloaded)");

    choose(path);
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::DefaultError, refusal}}));
    EXPECT_TRUE(w.state().FirmwareImage.empty());
    EXPECT_EQ(w.ui().SizeLabel->text(), QStringLiteral("3"));

    w.dialogs.messages.clear();
    pressStart();
    // Start refuses with the same text, shown as a plain message, and sends nothing.
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::Plain, refusal}}));
    EXPECT_TRUE(w.state().FirmwareImage.empty());
    EXPECT_TRUE(w.links.tcp->sent.empty());
    EXPECT_EQ(downloadState(), 0);
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
}

// The image is read once, straight into the buffer the download sends from: loading
// it takes its own size in memory, not twice that.
TEST_F(ImageTest, LoadingTakesTheImageSizeInMemoryOnce)
{
    // 128 MiB, written as a sparse file, so it uses memory only once it is read.
    constexpr qint64 Size = 128 * 1024 * 1024;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(Size));  // sparse
    }
    const auto residentKb = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return qint64(-1);
        // The second field of /proc/self/statm is the resident size in pages; multiplying by the
        // page size in KiB gives KiB.
        return statm.readAll().split(' ').value(1).toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    const qint64 before = residentKb();
    // A value of 0 or less means statm could not be read, and without it there is nothing to
    // compare against.
    ASSERT_GT(before, 0);

    choose(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    ASSERT_EQ(w.state().FirmwareImage.size(), std::size_t(Size));
    EXPECT_EQ(w.ui().SizeLabel->text(), QString::number(Size));
    // On Linux ru_maxrss is the peak resident size in KiB. Growth must stay below 1.5 times the
    // image, 196608 KiB for 131072 KiB, which one copy fits and two do not.
    EXPECT_LT(usage.ru_maxrss - before, Size / 1024 * 3 / 2) << "peak growth in KiB";
}

TEST_F(ImageTest, StartFailsWhenTheFileIsGone)
{
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes(100, 7));
    choose(path);
    const QString size = w.ui().SizeLabel->text();
    // The file is removed after it was chosen, so the failure comes from the read that Start
    // makes.
    ASSERT_TRUE(QFile::remove(path));

    pressStart();
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Plain, QStringLiteral("Failed to load  File !!!")}}));
    EXPECT_TRUE(w.state().FirmwareImage.empty());
    // As with a failed choice, the image is emptied but the size label keeps the earlier value.
    EXPECT_EQ(w.ui().SizeLabel->text(), size);
    EXPECT_TRUE(w.links.tcp->sent.empty());
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
}

}  // namespace
}  // namespace korvane::test
