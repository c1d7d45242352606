// The firmware page: choosing an image and what the page shows of it, the checks
// Start makes, and downloads over a fake TCP link (and a fake USB device) as the
// page shows them: the bar's colour and range, the percentage, Start's caption and
// state, the messages, and the link closed after a success over TCP.

#include "WindowTestSupport.h"

#include "core/firmware/DownloadPackets.h"
#include "gui/binders/FirmwareBinder.h"
#include "support/core/FifoGuard.h"
#include "support/core/FirmwareAnswerer.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QDateTime>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace korvane::test {
namespace {

namespace code = firmware::code;
using Bytes = std::vector<std::uint8_t>;
using Kind = ShownMessage::Kind;

// A window with a TCP link open to a fake socket and the model query answered;
// image files in a temporary folder; answers injected as received envelopes.
class FirmwarePage : public ::testing::Test {
protected:
    FirmwarePage()
    {
        QObject::connect(&w.processor().link(), &DeviceLink::received, [this] { ++receptions; });
    }

    void openTcpLink()
    {
        w.fakes.nextConnect = TcpSocket::ConnectState::Connected;
        w.ui().tcpRadio->click();
        w.ui().addressBox->setText("127.0.0.1");
        w.ui().connectButton->click();
        ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
        receive(envelopeWith("S00OPM+001\r\n"));
        w.clock.advance(30);
        receive(envelopeWith("S00MDN+403\r\n"));
        ASSERT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::None);
        ASSERT_TRUE(w.processor().canStart(Processor::Operation::Download));
        sentBefore = w.fakes.tcpSent.size();
    }
    // A USB link to a fake processor instead; the packets are the output reports
    // written to it, cut to its report length.
    void openUsbLink()
    {
        usb = &w.fakes.hid.plugInProcessor();
        ASSERT_NO_FATAL_FAILURE(test::openUsbLink(w));
        ASSERT_TRUE(w.processor().canStart(Processor::Operation::Download));
        usbSentBefore = usb->written().size();
    }
    // Delivers bytes as one receive (TCP) or one input report (USB) and waits until
    // the window has taken them.
    void receive(const std::string& bytes)
    {
        const int before = receptions;
        if (usb) {
            const std::string report = std::string(1, '\0') + bytes;
            usb->feed(std::vector<std::uint8_t>(report.begin(), report.begin() + 65));
        } else {
            w.fakes.tcp->arrive(bytes);
        }
        ASSERT_TRUE(processEventsUntil([&] { return receptions > before; }));
    }
    // The processor's answer to the last packet, with these words from offset 8.
    void answer(const AnswerWords& words = {}) { processorSide.answer(words); }
    // Empty answers until a packet with this code has been sent.
    void answerUntil(std::uint32_t packetCode) { processorSide.answerUntil(packetCode); }

    // The packets sent since the link opened (TCP: whole; USB: the reports without
    // their id).
    std::vector<std::string> packets() const
    {
        std::vector<std::string> result;
        if (usb) {
            const auto written = usb->written();
            for (std::size_t i = usbSentBefore; i < written.size(); ++i)
                result.push_back(written[i].substr(1));
            return result;
        }
        const std::string& sent = w.fakes.tcpSent;
        for (std::size_t at = sentBefore; at + 512 <= sent.size(); at += 512)
            result.push_back(sent.substr(at, 512));
        return result;
    }
    static std::uint32_t codeOf(const std::string& packet)
    {
        return firmware::getU32(reinterpret_cast<const std::uint8_t*>(packet.data()), firmware::CodeOffset);
    }
    std::vector<std::uint32_t> codes() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& p : packets())
            result.push_back(codeOf(p));
        return result;
    }
    std::uint32_t lastCode() const
    {
        const auto all = packets();
        return all.empty() ? 0 : codeOf(all.back());
    }

    QString writeFile(const QString& name, const Bytes& bytes) { return writeTestFile(dir.filePath(name), bytes); }
    void choose(const QString& path)
    {
        w.dialogs.fileAnswers.push_back(path);
        w.ui().chooseFirmwareButton->click();
    }
    void startWith(const QString& name, const Bytes& image)
    {
        choose(writeFile(name, image));
        w.ui().startButton->click();
    }
    QColor barColour() { return w.ui().downloadBar->palette().color(QPalette::Highlight); }
    bool downloading() { return w.processor().download().isRunning(); }
    // Start either began a standard download (its first packet has gone out; it is
    // ended again here) or was refused with `refusal`, sending nothing.
    void expectStartedOrRefused(bool started, const char* refusal)
    {
        if (started) {
            EXPECT_TRUE(w.dialogs.messages.empty());
            EXPECT_EQ(codes(), std::vector<std::uint32_t>{code::StandardStart});
            w.processor().download().cancel();
            return;
        }
        EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::Plain, QString::fromLatin1(refusal)}}));
        EXPECT_TRUE(packets().empty());
        EXPECT_TRUE(w.ui().startButton->isEnabled());
        EXPECT_FALSE(downloading());
    }
    // The download has ended with this message; the link stays open and Start can
    // be pressed again.
    void expectEndedAndStartUsable(Kind kind, const QString& text)
    {
        EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{kind, text}}));
        EXPECT_FALSE(downloading());
        EXPECT_TRUE(w.ui().startButton->isEnabled());
        EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Start"));
        EXPECT_TRUE(w.processor().isOpen());
    }

    TestWindow w;
    QTemporaryDir dir;
    int receptions = 0;
    std::size_t sentBefore = 0;
    FakeHidEntry* usb = nullptr;
    std::size_t usbSentBefore = 0;
    FirmwareAnswerer processorSide{[this](const AnswerEnvelope& e) { receive(std::string(e.begin(), e.end())); },
                                   [this] { return lastCode(); }};
};

// ---- Choosing an image ----

TEST_F(FirmwarePage, ChoosingAFileShowsItsSizeAndChecksum)
{
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3});
    choose(path);

    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(w.dialogs.fileRequests[0].filter.isEmpty());
    EXPECT_TRUE(w.dialogs.fileRequests[0].defaultSuffix.isEmpty());
    EXPECT_TRUE(w.dialogs.fileRequests[0].initialName.isEmpty());
    EXPECT_EQ(w.ui().firmwareFileLabel->text(), path);
    EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QStringLiteral("3"));
    EXPECT_EQ(w.ui().firmwareChecksumLabel->text(), QStringLiteral("0000 0006"));
    EXPECT_FALSE(w.ui().firmwareDateLabel->text().isEmpty());

    // Cancelling the dialog changes nothing.
    w.ui().chooseFirmwareButton->click();
    EXPECT_EQ(w.ui().firmwareFileLabel->text(), path);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// Each of the image's facts has its caption on its left, on the same line; every
// control of the page explains itself in a tooltip.
TEST_F(FirmwarePage, DateSizeAndChecksumHaveCaptionsAndEveryControlATooltip)
{
    auto& ui = w.ui();
    const struct {
        QLabel* caption;
        QLabel* value;
        const char* text;
    } facts[] = {
        {ui.firmwareDateCaption, ui.firmwareDateLabel, "Date:"},
        {ui.firmwareSizeCaption, ui.firmwareSizeLabel, "Size (bytes):"},
        {ui.firmwareChecksumCaption, ui.firmwareChecksumLabel, "Checksum:"},
    };
    for (const auto& fact : facts) {
        EXPECT_EQ(fact.caption->text(), QString::fromLatin1(fact.text));
        EXPECT_EQ(fact.caption->parentWidget(), fact.value->parentWidget());
        EXPECT_EQ(fact.caption->y(), fact.value->y()) << fact.text;
        EXPECT_LE(fact.caption->x() + fact.caption->sizeHint().width(), fact.value->x()) << fact.text;
        EXPECT_FALSE(fact.value->toolTip().isEmpty()) << fact.text;
    }
    for (QWidget* control : std::initializer_list<QWidget*>{ui.firmwareFileLabel, ui.chooseFirmwareButton,
                                                            ui.downloadBar, ui.startButton})
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
}

// The file box cannot be typed into and does not look as if it could: its
// background is the page's, not an edit box's.
TEST_F(FirmwarePage, FileBoxIsReadOnlyInLookAndInFact)
{
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3});
    choose(path);
    QLineEdit& box = *w.ui().firmwareFileLabel;
    w.ui().pages->setCurrentWidget(w.ui().firmwarePage);
    w.window().show();

    box.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&box, &press);
    EXPECT_EQ(box.text(), path);

    const QImage picture = box.grab().toImage();
    const QColor background = picture.pixelColor(picture.width() - 4, picture.height() / 2);
    EXPECT_EQ(background, w.ui().firmwarePage->palette().color(QPalette::Window));
    EXPECT_NE(background, QLineEdit().palette().color(QPalette::Base));
}

TEST_F(FirmwarePage, DateIsShownToTwoSecondsAndWithoutAMidnightTime)
{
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
        EXPECT_EQ(w.ui().firmwareDateLabel->text(), expected);
    }
}

TEST_F(FirmwarePage, AnUnreadableChoiceShowsTheSystemsMessageAndKeepsTheLabels)
{
    choose(writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3}));
    const QString date = w.ui().firmwareDateLabel->text();
    const QString file = w.ui().firmwareFileLabel->text();

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
    // A FIFO is refused by what it is, without the window waiting for a writer.
    const QString fifo = dir.filePath(QStringLiteral("pipe.bin"));
    ASSERT_TRUE(makeFifo(fifo));
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"missing.bin", QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"folder.bin", QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"pipe.bin", QStringLiteral("Not a regular file (named pipe)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.dialogs.messages.clear();
        ASSERT_TRUE(endsWithin(fifo, [&] { choose(dir.filePath(QString::fromLatin1(c.name))); }));
        EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::DefaultError, defaultErrorText(c.message)}}));
        EXPECT_EQ(w.ui().firmwareFileLabel->text(), file);
        EXPECT_EQ(w.ui().firmwareDateLabel->text(), date);
        EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QStringLiteral("3"));
        EXPECT_EQ(w.ui().firmwareChecksumLabel->text(), QStringLiteral("0000 0006"));
    }
}

// The image is read once, straight into the memory the download sends from: loading
// it takes its own size in memory, not twice that.
TEST_F(FirmwarePage, ChoosingAnImageTakesItsSizeInMemoryOnce)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's shadow of the image counts as resident memory";
#endif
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
        return statm.readAll().split(' ').value(1).toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    const qint64 before = residentKb();
    ASSERT_GT(before, 0);

    choose(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QString::number(Size));
    EXPECT_LT(usage.ru_maxrss - before, Size / 1024 * 3 / 2) << "peak growth in KiB";
}

// ---- The checks of Start ----

TEST_F(FirmwarePage, StartChecksTheExtensionInAnyLetterCase)
{
    openTcpLink();
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"fw.bin", true}, {"fw.BIN", true}, {"fw.Bin", true}, {"fw.txt", false}, {"fw.bin.txt", false}, {"fw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sentBefore = w.fakes.tcpSent.size();
        w.dialogs.messages.clear();
        startWith(QString::fromLatin1(c.name), patternImage(1000));
        expectStartedOrRefused(c.accepted, "File Format error !!!");
    }
}

TEST_F(FirmwarePage, StartIsOfferedOnlyOnceAnImageHasBeenChosen)
{
    openTcpLink();
    EXPECT_FALSE(w.ui().startButton->isEnabled()) << "it could only say \"File Format error !!!\"";
    w.ui().chooseFirmwareButton->click();  // cancelled: still none chosen
    EXPECT_FALSE(w.ui().startButton->isEnabled());

    choose(writeFile(QStringLiteral("fw.bin"), patternImage(1000)));
    EXPECT_TRUE(w.ui().startButton->isEnabled());
    w.ui().startButton->click();
    EXPECT_TRUE(downloading());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(FirmwarePage, SizeCheckAndProgressRange)
{
    openTcpLink();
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
        sentBefore = w.fakes.tcpSent.size();
        w.dialogs.messages.clear();
        startWith(QStringLiteral("fw.bin"), patternImage(c.size));

        // The range is set whether or not the size passes.
        EXPECT_EQ(w.ui().downloadBar->minimum(), c.minimum);
        EXPECT_EQ(w.ui().downloadBar->maximum(), c.maximum);
        EXPECT_EQ(w.ui().downloadBar->value(), 0);
        EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QString::number(c.size));
        expectStartedOrRefused(c.accepted, "File not correct!!!");
    }
}

TEST_F(FirmwarePage, StartSendsTheFileAsItIsOnDiskNow)
{
    openTcpLink();
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3});
    choose(path);
    EXPECT_EQ(w.ui().firmwareChecksumLabel->text(), QStringLiteral("0000 0006"));

    writeFile(QStringLiteral("fw.bin"), Bytes(70000, 0xFF));
    w.ui().startButton->click();
    EXPECT_EQ(w.ui().firmwareChecksumLabel->text(), QStringLiteral("0110 5E90"));
    EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QStringLiteral("70000"));
    ASSERT_EQ(packets().size(), 1u);
    EXPECT_EQ(firmware::getU32(reinterpret_cast<const std::uint8_t*>(packets()[0].data()), firmware::ValueOffset),
              70000u);
}

// The packets carry the image size in 32 bits: a larger image is refused, by "..."
// and by Start, with a message that names its size, and it is not read. The file is
// sparse: it takes no room on disk.
TEST_F(FirmwarePage, ImageLargerThanThePacketsCarryIsRefusedWithItsSize)
{
    openTcpLink();
    choose(writeFile(QStringLiteral("fw.bin"), Bytes{1, 2, 3}));
    const QString path = dir.filePath(QStringLiteral("huge.bin"));
    {
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(firmware::MaximumImageSize) + 1));
    }
    const QString refusal =
        QStringLiteral("Firmware image too large: 4294967296 bytes (at most 4294967295 bytes can be downloaded)");

    choose(path);
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::DefaultError, refusal}}));
    EXPECT_EQ(w.ui().firmwareSizeLabel->text(), QStringLiteral("3"));

    w.dialogs.messages.clear();
    w.ui().startButton->click();
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::Plain, refusal}}));
    EXPECT_TRUE(packets().empty());
    EXPECT_FALSE(downloading());
    EXPECT_TRUE(w.ui().startButton->isEnabled());
}

TEST_F(FirmwarePage, StartFailsWhenTheFileIsGone)
{
    openTcpLink();
    const QString path = writeFile(QStringLiteral("fw.bin"), Bytes(100, 7));
    choose(path);
    const QString size = w.ui().firmwareSizeLabel->text();
    ASSERT_TRUE(QFile::remove(path));

    w.ui().startButton->click();
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Plain, QStringLiteral("Failed to load  File !!!")}}));
    EXPECT_EQ(w.ui().firmwareSizeLabel->text(), size);
    EXPECT_TRUE(packets().empty());
    EXPECT_TRUE(w.ui().startButton->isEnabled());
}

TEST_F(FirmwarePage, StartTakesInputOnlyWhileALinkThatCarriesDownloadsIsOpen)
{
    EXPECT_FALSE(w.ui().startButton->isEnabled());
    AnsweringDevice device(w);
    openSerialLinkAndQuery(w, device);
    EXPECT_FALSE(w.ui().startButton->isEnabled()) << "the serial link carries no download";
    w.ui().connectButton->click();
    choose(writeFile(QStringLiteral("fw.bin"), patternImage(1000)));
    EXPECT_FALSE(w.ui().startButton->isEnabled()) << "no link is open";
    openTcpLink();
    EXPECT_TRUE(w.ui().startButton->isEnabled());
    w.ui().readButton->click();
    EXPECT_FALSE(w.ui().startButton->isEnabled()) << "not while a read-back runs";
}

// ---- Downloads as the page shows them ----

TEST_F(FirmwarePage, StandardDownloadShowsItsProgressAndItsSuccessAndClosesTheTcpLink)
{
    openTcpLink();
    const Bytes image = patternImage(1000);
    const std::uint32_t sum = byteSum(image);

    startWith(QStringLiteral("main.bin"), image);
    EXPECT_TRUE(downloading());
    EXPECT_EQ(barColour(), QColor(0, 0, 255));
    EXPECT_FALSE(w.ui().startButton->isEnabled());
    EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.ui().downloadPercentLabel->text(), QStringLiteral("8 %"));
    EXPECT_FALSE(w.ui().readButton->isEnabled()) << "no other operation while the download runs";

    for (int block = 0; block < 4; ++block)
        answer();
    // Shown by the end of the progress frame at the latest.
    EXPECT_TRUE(processEventsUntil([&] { return w.ui().downloadBar->value() == 1000; }));
    EXPECT_EQ(w.ui().downloadPercentLabel->text(), QStringLiteral("91 %"));
    answer();              // -> end packet
    answer({sum & 0xFFFF});  // -> commit packet
    EXPECT_TRUE(processEventsUntil([&] { return w.ui().downloadPercentLabel->text() == QStringLiteral("100 %"); }));
    EXPECT_TRUE(w.dialogs.messages.empty());
    w.clock.advance(29000);  // the commit packet waits up to 30 s for its answer
    answer();                // -> finish

    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{code::StandardStart, code::StandardData, code::StandardData,
                                                   code::StandardData, code::StandardData, code::StandardEnd,
                                                   code::StandardCommit, code::Finish}));
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 29s ]")}}));
    EXPECT_FALSE(downloading());
    EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_EQ(w.ui().downloadBar->value(), w.ui().downloadBar->maximum());
    // A TCP link is closed once the download has succeeded; Start waits for a link.
    EXPECT_FALSE(w.processor().isOpen());
    EXPECT_FALSE(w.ui().startButton->isEnabled());
    EXPECT_EQ(w.ui().connectButton->text(), QStringLiteral("Connect"));
}

// Progress comes with every answer; the page shows the first at once and the
// newest once per frame, so a fast download is not held up by paints, and shows
// where the download ended before its message.
TEST_F(FirmwarePage, ProgressIsShownOncePerFrameAndTheEndAtOnce)
{
    openTcpLink();
    const Bytes image = patternImage(1000);
    startWith(QStringLiteral("main.bin"), image);
    QProgressBar& bar = *w.ui().downloadBar;
    int shown = 0;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&] { ++shown; });
    QElapsedTimer frame;
    frame.start();

    for (int block = 0; block < 4; ++block)
        answer();
    // The start packet's progress showed at once and began a frame; the answers'
    // progress waits for its end. (A machine too slow to answer within one frame
    // shows more, which says nothing about the pacing.)
    if (frame.elapsed() < FirmwareBinder::ProgressFrameMs) {
        EXPECT_EQ(shown, 0);
        EXPECT_NE(bar.value(), 1000);
    }
    ASSERT_TRUE(processEventsUntil([&] { return bar.value() == 1000; }));

    answer();  // -> end packet
    answer({byteSum(image) & 0xFFFF});  // -> commit packet
    w.clock.advance(1000);
    w.dialogs.whileNextDialogOpen = [&] {
        EXPECT_EQ(bar.value(), bar.maximum()) << "the end is shown before the message";
        EXPECT_EQ(w.ui().downloadPercentLabel->text(), QStringLiteral("100 %"));
    };
    answer();  // -> finish
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
}

TEST_F(FirmwarePage, PrefixDownloadIsYellowAndAfterItsSuccessStartWaitsForTheNextLink)
{
    openUsbLink();
    const Bytes image = patternImage(1000);
    startWith(QStringLiteral("kt5vbl_main.bin"), image);
    EXPECT_EQ(barColour(), QColor(255, 255, 0));
    answerUntil(code::PrefixEnd);
    answer({byteSum(image) & 0xFFFF});

    EXPECT_EQ(lastCode(), code::Finish);
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 0s ]")}}));
    EXPECT_TRUE(w.processor().isOpen()) << "a USB link stays open";
    EXPECT_FALSE(w.ui().startButton->isEnabled());
    EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Start"));

    w.ui().connectButton->click();
    w.ui().connectButton->click();
    ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
    EXPECT_TRUE(w.ui().startButton->isEnabled());
}

TEST_F(FirmwarePage, AChecksumErrorShowsTheReportedChecksumAndStartCanBePressedAgain)
{
    openTcpLink();
    startWith(QStringLiteral("main.bin"), Bytes(70000, 0xFF));
    answerUntil(code::StandardEnd);
    answer({6699});

    EXPECT_EQ(lastCode(), code::StandardEnd);
    expectEndedAndStartUsable(Kind::Error, QStringLiteral("Process Error!!1A2B"));
}

TEST_F(FirmwarePage, LargeImageProbesTheBoardsAndShowsWhenNoneIsFound)
{
    openTcpLink();
    startWith(QStringLiteral("kt5vbl_big.bin"), patternImage(LargeImageSize));
    EXPECT_EQ(barColour(), QColor(255, 0, 0));
    const std::size_t starts = w.clock.starts.size();
    for (int zero = 0; zero < 6; ++zero) {
        answer({0});
        w.clock.advance(300);
    }
    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, code::BoardProbe));
    EXPECT_EQ(waitsOf(w.clock, starts, 300), std::vector<int>(5, 300));
    expectEndedAndStartUsable(Kind::Error, QStringLiteral("Board not found!!"));
    EXPECT_EQ(w.ui().downloadBar->value(), w.ui().downloadBar->minimum());
}

TEST_F(FirmwarePage, LargeImageSuccessOverUsbKeepsTheLinkOpenAndStartInUse)
{
    openUsbLink();
    const Bytes image = patternImage(LargeImageSize);
    const std::uint32_t sum = byteSum(image);
    startWith(QStringLiteral("big.bin"), image);
    answer({1});
    EXPECT_EQ(w.ui().downloadPercentLabel->text(), QStringLiteral("8 %"));
    answerUntil(code::LargeEnd);
    answer({sum, 0, 0, 0});

    EXPECT_EQ(lastCode(), code::Finish);
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 0s ]")}}));
    EXPECT_TRUE(w.processor().isOpen());
    EXPECT_TRUE(w.ui().startButton->isEnabled());
    EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_EQ(w.ui().downloadPercentLabel->text(), QStringLiteral("100 %"));
}

// Once the start packet has gone out the processor may have changed its flash: the
// error says its firmware state is unknown. The start packet is given 30 s (the
// processor may erase its flash first), a data packet 5 s.
TEST_F(FirmwarePage, AnUnansweredPacketShowsTheCommunicationErrorAndStartCanBePressedAgain)
{
    const QString unknown = QStringLiteral(
        "Communication Error !!\nThe processor's firmware state is unknown; the download can be started again.");
    openTcpLink();
    startWith(QStringLiteral("main.bin"), patternImage(1000));
    w.clock.advance(29999);
    EXPECT_TRUE(downloading());
    w.clock.advance(1);
    expectEndedAndStartUsable(Kind::Error, unknown);

    w.dialogs.messages.clear();
    w.ui().startButton->click();
    answer();
    w.clock.advance(5000);
    expectEndedAndStartUsable(Kind::Error, unknown);
}

TEST_F(FirmwarePage, ClosingTheLinkEndsTheDownloadWithoutAMessage)
{
    openTcpLink();
    startWith(QStringLiteral("main.bin"), patternImage(1000));
    answer();
    w.ui().connectButton->click();

    EXPECT_FALSE(downloading());
    EXPECT_EQ(w.ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w.ui().startButton->isEnabled());
    EXPECT_EQ(w.clock.activeTimers(), 0);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// A USB processor may restart once it has its new firmware, while "Process Done!!" is
// still open. That changes no outcome: the success stands and the finish packet has
// gone out.
TEST_F(FirmwarePage, AProcessorRestartingUnderTheSuccessBoxLeavesTheSuccess)
{
    struct Case {
        const char* fileName;
        std::size_t size;
        std::uint32_t endCode;
    };
    const Case cases[] = {
        {"main.bin", 1000, code::StandardEnd},
        {"kt5vbl_main.bin", 1000, code::PrefixEnd},
        {"big.bin", LargeImageSize, code::LargeEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        TestWindow window;
        FakeHidEntry& device = window.fakes.hid.plugInProcessor();
        ASSERT_NO_FATAL_FAILURE(test::openUsbLink(window));
        int received = 0;
        QObject::connect(&window.processor().link(), &DeviceLink::received, [&] { ++received; });
        // The answers go as input reports of 65 bytes: the report id, then the
        // envelope's first 64 bytes.
        auto lastCode = [&] {
            const auto written = device.written();
            return firmware::getU32(reinterpret_cast<const std::uint8_t*>(written.back().data()) + 1, 4);
        };
        FirmwareAnswerer processorSide(
            [&](const AnswerEnvelope& e) {
                std::vector<std::uint8_t> report{0};
                report.insert(report.end(), e.begin(), e.begin() + 64);
                const int before = received;
                device.feed(std::move(report));
                ASSERT_TRUE(processEventsUntil([&] { return received > before; }));
            },
            lastCode);

        const Bytes image = patternImage(c.size);
        const std::uint32_t sum = byteSum(image);
        window.dialogs.fileAnswers.push_back(writeTestFile(dir.filePath(QString::fromLatin1(c.fileName)), image));
        window.ui().chooseFirmwareButton->click();
        window.ui().startButton->click();
        if (c.endCode == code::LargeEnd)
            processorSide.answerAsProcessor(sum, 0x01);  // the board probe
        processorSide.answerUntil(c.endCode);
        if (c.endCode == code::StandardEnd) {
            processorSide.answerAsProcessor(sum);  // -> commit; any answer to it is the success
            ASSERT_EQ(lastCode(), code::StandardCommit);
        }

        bool finishBeforeRestart = false;
        window.dialogs.whileNextDialogOpen = [&] {
            finishBeforeRestart = lastCode() == code::Finish;
            device.unplug();
            window.fakes.hid.deviceChanged();
        };
        processorSide.answerAsProcessor(sum);

        EXPECT_TRUE(finishBeforeRestart);
        EXPECT_EQ(window.dialogs.messages,
                  (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 0s ]")}}));
        EXPECT_FALSE(window.processor().download().isRunning());
        EXPECT_FALSE(window.processor().isOpen());
        EXPECT_FALSE(window.ui().startButton->isEnabled());
        EXPECT_EQ(window.ui().startButton->text(), QStringLiteral("Start"));
    }
}

}  // namespace
}  // namespace korvane::test
