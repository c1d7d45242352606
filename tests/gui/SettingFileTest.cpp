// Save Setting and Load Setting on the window: the file written for the values, the
// values a file sets (in file order, clamped, shift modes ended first), failures
// with the system's message, the in-place save where the folder refuses new files,
// live commands for the values a file changes, and the folders the file dialogs
// open in, remembered between runs.

#include "WindowTestSupport.h"

#include "core/files/SettingsCodec.h"
#include "support/core/FifoGuard.h"
#include "support/core/FullDisk.h"
#include "support/core/TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvane::test {
namespace {

// A set of values unlike the start values, each inside its design range.
SettingsValues fileValues()
{
    return {100, 50, 1700, 60, 200, 210, 1500, 220, 10, 20, 1800, 30, 5, 6, 1000, 7, 120, 80, 40, 60, 3, 300};
}

SettingsValues startValues()
{
    SettingsValues values{};
    for (int i = 0; i < ParamCount; ++i)
        values[i] = Params[i].start;
    return values;
}

QByteArray fileBytes(const SettingsValues& values)
{
    const auto bytes = encodeSettings(values);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString systemMessage(int error)
{
    return defaultErrorText(QString::fromLocal8Bit(std::strerror(error)));
}

// Records, in order, which values changed and which outputs' shift modes switched.
struct ChangeLog {
    std::vector<std::string> entries;
    explicit ChangeLog(ParameterSet& parameters)
    {
        QObject::connect(&parameters, &ParameterSet::valueChanged, [this](int p, int value) {
            entries.push_back(std::string(Params[p].name) + "=" + std::to_string(value));
        });
        QObject::connect(&parameters, &ParameterSet::shiftModeChanged, [this](int output, bool on) {
            entries.push_back("TV" + std::to_string(output) + (on ? " shift on" : " shift off"));
        });
    }
};

// Makes folder permission bits bind the calling thread even when it runs as root,
// by lowering CAP_DAC_OVERRIDE from the thread's effective capabilities for the
// lifetime of the object (it stays permitted and is raised again afterwards).
// Another user is bound by the bits anyway.
class FolderPermissionsBind {
public:
    FolderPermissionsBind()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FolderPermissionsBind()
    {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    FolderPermissionsBind(const FolderPermissionsBind&) = delete;
    FolderPermissionsBind& operator=(const FolderPermissionsBind&) = delete;

    bool bound() const { return ::geteuid() != 0 || lowered_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

class SettingFile : public ::testing::Test {
protected:
    void SetUp() override { filesBefore = filesInFolder(); }

    ParameterSet& parameters() { return w.processor().parameters(); }
    SettingsValues values() { return parameters().values(); }
    QString pathIn(const QString& name) { return QDir(w.tempDir.path()).filePath(name); }
    QString writeFile(const QString& name, const QByteArray& bytes) { return writeTestFile(pathIn(name), bytes); }
    void pressSave(std::optional<QString> answer)
    {
        w.dialogs.fileAnswers.push_back(std::move(answer));
        w.ui().saveSettingButton->click();
    }
    void pressLoad(std::optional<QString> answer)
    {
        w.dialogs.fileAnswers.push_back(std::move(answer));
        w.ui().loadSettingButton->click();
    }
    QStringList filesInFolder() { return QDir(w.tempDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    // The files before the test plus one more, in the order the folder lists them.
    QStringList filesBeforeAnd(const QString& name)
    {
        QStringList files = filesBefore + QStringList{name};
        files.sort(Qt::CaseInsensitive);
        return files;
    }

    TestWindow w;
    QStringList filesBefore;
};

TEST_F(SettingFile, SaveAtStartValuesWritesTheHeaderAndTheValues)
{
    const QString path = pathIn("start.ZLT");
    pressSave(path);

    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.fileRequests[0].filter, "Korvane Align Tool File (*.ZLT)");
    EXPECT_EQ(w.dialogs.fileRequests[0].defaultSuffix, "ZLT");
    EXPECT_EQ(w.dialogs.fileRequests[0].initialName, "");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 104);
    EXPECT_EQ(bytes.left(16), QByteArray("QRMZLT\0\0\1\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(bytes.mid(24, 4), QByteArray("\x80\x07\0\0", 4));
    EXPECT_EQ(bytes, fileBytes(startValues()));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingFile, SaveReplacesAnExistingFileWithoutLeavingATemporaryOne)
{
    const QString path = writeFile("old.ZLT", QByteArray(300, 'x'));
    w.ui().topLeftX1Slider->setValue(321);
    w.ui().loopTimeSlider->setValue(599);
    pressSave(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileBytes(values()));
    EXPECT_EQ(values()[0], 321);
    EXPECT_EQ(filesInFolder(), filesBeforeAnd("old.ZLT"));
}

// Saving over a file the user may write: where the folder takes new files the file
// is replaced whole (a second name of the old file keeps the old bytes); where it
// does not, the file is written in place (the second name sees the new bytes).
TEST_F(SettingFile, SaveOverAWritableFileReplacesItOrWritesItInPlaceWhenTheFolderRefusesNewFiles)
{
    w.ui().topLeftX1Slider->setValue(321);
    w.ui().loopTimeSlider->setValue(599);
    const QByteArray oldBytes(300, 'x');

    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "writable folder" : "folder without write permission");
        w.dialogs.messages.clear();
        const QString folder = pathIn(folderWritable ? "open" : "locked");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = writeTestFile(folder + "/settings.ZLT", oldBytes);
        const QString otherName = pathIn(folderWritable ? "open-link" : "locked-link");
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), folderWritable ? 0755 : 0555), 0);
        {
            FolderPermissionsBind permissions;
            ASSERT_TRUE(permissions.bound()) << "cannot make folder permissions bind this root process";
            ASSERT_EQ(QFile(folder + "/probe").open(QIODevice::WriteOnly), folderWritable);
            pressSave(path);
            if (!folderWritable)
                pressSave(folder + "/new.ZLT");  // no file to write in place
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);

        if (folderWritable)
            EXPECT_TRUE(w.dialogs.messages.empty());
        else
            EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(EACCES)}}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), fileBytes(values()));
        QFile other(otherName);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), folderWritable ? oldBytes : fileBytes(values()));
        const QStringList expected = folderWritable ? QStringList{"probe", "settings.ZLT"} : QStringList{"settings.ZLT"};
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), expected);
    }
}

TEST_F(SettingFile, SaveThenLoadChangesNothing)
{
    w.ui().topLeftY3Slider->setValue(77);
    w.ui().warpPositionVSlider->setValue(12);
    const auto before = values();
    const QString path = pathIn("same.ZLT");
    pressSave(path);

    ChangeLog log(parameters());
    pressLoad(path);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingFile, LoadSetsTheValuesInFileOrderClampingThemToTheirRanges)
{
    auto file = fileValues();
    file[param::corner(1, ParamKind::TopRightX)] = 2500;  // above 1920
    file[param::WRH] = 10;                                // below 25
    file[param::LT] = -5;                                 // below 0
    const QString path = writeFile("load.ZLT", fileBytes(file));

    ChangeLog log(parameters());
    pressLoad(path);

    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.fileRequests[0].filter, "Korvane Align Tool File (*.ZLT)");
    EXPECT_EQ(w.dialogs.fileRequests[0].defaultSuffix, "");
    EXPECT_EQ(w.dialogs.fileRequests[0].initialName, "ZLT");

    auto expected = file;
    expected[param::corner(1, ParamKind::TopRightX)] = 1920;
    expected[param::WRH] = 25;
    expected[param::LT] = 0;
    EXPECT_EQ(values(), expected);
    EXPECT_EQ(w.ui().topLeftX1Slider->value(), expected[0]);
    EXPECT_EQ(w.ui().loopTimeEdit->text(), "0");

    // Values already held change nothing; the others change in file order.
    std::vector<std::string> order;
    for (int i = 0; i < ParamCount; ++i)
        if (expected[i] != startValues()[i])
            order.push_back(std::string(Params[i].name) + "=" + std::to_string(expected[i]));
    EXPECT_EQ(log.entries, order);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// With a single-output processor connected, a file's TV2..TV4 values are held: a
// save right after the load writes the bytes loaded, and the sliders show them
// once four outputs are shown again.
TEST_F(SettingFile, OnASingleOutputProcessorALoadedFileIsSavedAsLoaded)
{
    AnsweringDevice device(w);
    device.memory["OPM"] = 1;
    device.memory["MDN"] = 105;
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    ASSERT_TRUE(parameters().singleOutputMode());
    const QByteArray loaded = fileBytes(fileValues());
    pressLoad(writeFile("loaded.ZLT", loaded));
    const QString saved = pathIn("saved.ZLT");
    pressSave(saved);

    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), loaded);
    EXPECT_TRUE(w.dialogs.messages.empty());
    EXPECT_TRUE(port.written.empty());  // nothing goes out for a load with Real Time off

    w.ui().connectButton->click();  // four outputs again
    ASSERT_FALSE(parameters().singleOutputMode());
    EXPECT_EQ(values(), fileValues());
    EXPECT_EQ(w.ui().topLeftX2Slider->value(), fileValues()[param::corner(2, ParamKind::TopLeftX)]);
    EXPECT_EQ(w.ui().topRightY4Slider->value(), fileValues()[param::corner(4, ParamKind::TopRightY)]);
    EXPECT_EQ(w.ui().topRightX3Edit->text(), QString::number(fileValues()[param::corner(3, ParamKind::TopRightX)]));
}

TEST_F(SettingFile, LoadEndsShiftModesBeforeSettingCorners)
{
    w.ui().tv2ShiftModeBox->click();
    w.ui().tv4ShiftModeBox->click();
    // In shift mode, moving TV2's top-left X by 100 would need top-right X 2020 and be refused.
    auto file = startValues();
    file[param::corner(2, ParamKind::TopLeftX)] = 100;
    file[param::corner(2, ParamKind::TopLeftY)] = 50;
    file[param::corner(2, ParamKind::TopRightX)] = 1900;
    file[param::corner(2, ParamKind::TopRightY)] = 60;
    const QString path = writeFile("shift.ZLT", fileBytes(file));

    ChangeLog log(parameters());
    pressLoad(path);

    EXPECT_EQ(log.entries, (std::vector<std::string>{"TV2 shift off", "TV4 shift off", "TLX2=100", "TLY2=50",
                                                     "TRX2=1900", "TRY2=60"}));
    EXPECT_EQ(values(), file);
    EXPECT_FALSE(w.ui().tv2ShiftModeBox->isChecked());
    EXPECT_TRUE(w.ui().topRightX2Slider->isEnabled());
    EXPECT_TRUE(w.ui().topRightY2Edit->isEnabled());
}

// A file shorter than 104 bytes sets the values it holds completely and leaves the
// others; a longer file's extra bytes are ignored.
TEST_F(SettingFile, SetsOnlyTheValuesTheFileHolds)
{
    struct Case {
        int length;
        int valuesSet;
    };
    for (const Case& c : {Case{0, 0}, Case{12, 0}, Case{16, 0}, Case{22, 1}, Case{50, 8}, Case{103, 21},
                          Case{200, 22}}) {
        SCOPED_TRACE(c.length);
        parameters().setValues(startValues());
        w.ui().tv1ShiftModeBox->setChecked(true);
        QByteArray bytes = fileBytes(fileValues());
        bytes.resize(c.length, '\x55');
        pressLoad(writeFile("short.ZLT", bytes));

        auto expected = startValues();
        for (int i = 0; i < c.valuesSet; ++i)
            expected[i] = fileValues()[i];
        EXPECT_EQ(values(), expected);
        EXPECT_FALSE(w.ui().tv1ShiftModeBox->isChecked());
        EXPECT_TRUE(w.dialogs.messages.empty());
    }
}

TEST_F(SettingFile, AnUnreadableFileShowsTheSystemsMessageAfterShiftModesEnded)
{
    w.ui().tv3ShiftModeBox->click();
    ChangeLog log(parameters());
    pressLoad(pathIn("missing.ZLT"));

    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(ENOENT)}}));
    EXPECT_EQ(log.entries, std::vector<std::string>{"TV3 shift off"});
    EXPECT_EQ(values(), startValues());

    w.dialogs.messages.clear();
    pressLoad(w.tempDir.path());
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(EISDIR)}}));
    EXPECT_EQ(values(), startValues());

    // A FIFO is refused by what it is, without the window waiting for a writer.
    w.dialogs.messages.clear();
    const QString fifo = pathIn("pipe.ZLT");
    ASSERT_TRUE(makeFifo(fifo));
    ASSERT_TRUE(endsWithin(fifo, [&] { pressLoad(fifo); }));
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError,
                                                               defaultErrorText("Not a regular file (named pipe)")}}));
    EXPECT_EQ(values(), startValues());
}

TEST_F(SettingFile, AnUnwritablePathShowsTheSystemsMessageAndWritesNothing)
{
    // A file standing where a folder is needed cannot be written into, even as root.
    const QString notAFolder = writeFile("plain", "x");
    pressSave(notAFolder + "/settings.ZLT");

    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(ENOTDIR)}}));
    EXPECT_EQ(filesInFolder(), filesBeforeAnd("plain"));

    // Saving onto a folder fails too and leaves the folder as it was.
    w.dialogs.messages.clear();
    ASSERT_TRUE(QDir(w.tempDir.path()).mkdir("folder.ZLT"));
    pressSave(pathIn("folder.ZLT"));
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(EISDIR)}}));
    EXPECT_TRUE(QFileInfo(pathIn("folder.ZLT")).isDir());
}

// Save Setting onto a real full disk: the old file stays whole and the window shows
// the system's message.
TEST_F(SettingFile, SaveOntoAFullDiskKeepsTheOldFileAndShowsTheSystemsMessage)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const QString path = writeTestFile(disk.path("site.ZLT"), fileBytes(fileValues()));
    ASSERT_TRUE(disk.fill());
    w.ui().topLeftX1Slider->setValue(321);

    pressSave(path);
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, systemMessage(ENOSPC)}}));
    EXPECT_EQ(QByteArray::fromStdString(readTestFile(path)), fileBytes(fileValues()));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".filler", "site.ZLT"}));
}

// A reply handled while the file dialog is open fails to send the next read request:
// that failure belongs to the read-back and shows at once; the load goes on.
TEST_F(SettingFile, AFailureOfAReplyHandledWhileTheDialogIsOpenLeavesTheLoadAlone)
{
    AnsweringDevice device(w);
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    w.ui().readButton->click();  // each reply of the read-back sends the next request
    port.close();                // the port fails: every write now reports "Port Not Open"

    const QString path = writeFile("values.ZLT", fileBytes(fileValues()));
    w.dialogs.whileNextDialogOpen = [&] { port.receive("S00XAA0123\r\n"); };
    pressLoad(path);

    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}}));
    EXPECT_EQ(values(), fileValues());
    EXPECT_TRUE(w.ui().waitPanel->isHidden()) << "the read-back has ended";
}

TEST_F(SettingFile, CancelledDialogsChangeNothing)
{
    w.ui().tv1ShiftModeBox->click();
    ChangeLog log(parameters());

    pressSave(std::nullopt);
    pressLoad(std::nullopt);

    EXPECT_EQ(w.dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(filesInFolder(), filesBefore);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(w.ui().tv1ShiftModeBox->isChecked());
    EXPECT_EQ(values(), startValues());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// ---- With a link open ----

class SettingFileLive : public SettingFile {
protected:
    QString fileWithChanges()
    {
        auto file = startValues();
        file[param::corner(1, ParamKind::TopLeftX)] = 100;
        file[param::corner(2, ParamKind::TopLeftY)] = 30;
        file[param::corner(3, ParamKind::TopRightX)] = 1920;  // unchanged: nothing sent
        file[param::WRH] = 120;
        file[param::LR] = 10;
        file[param::LT] = 300;
        return writeFile("live.ZLT", fileBytes(file));
    }
    AnsweringDevice device{w};
};

TEST_F(SettingFileLive, RealTimeSendsOneLiveCommandPerChangedValueInFileOrder)
{
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    w.ui().realTimeBox->click();
    const QString path = fileWithChanges();

    pressLoad(path);
    w.clock.advance(200);  // the waits after each command

    EXPECT_EQ(framesOn(port), (std::vector<std::string>{"S00XAA0100", "S00YAB0030", "S00HRA+120", "S00MLR+00:",
                                                         "S00MLT+300"}));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingFileLive, WithRealTimeOffNothingIsSent)
{
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    pressLoad(fileWithChanges());
    w.clock.advance(200);

    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(w.ui().topLeftX1Slider->value(), 100);
}

// The alignment files' dialogs and the firmware file's dialog each open in the
// folder last picked in one of them, also in the next run; nothing of it goes into
// the INI files.
TEST(RememberedFolders, FileDialogsOpenInTheFolderLastUsedForTheirKindInTheNextRunToo)
{
    QTemporaryDir files;
    QTemporaryDir user;
    QDir(files.path()).mkpath(QStringLiteral("alignments"));
    QDir(files.path()).mkpath(QStringLiteral("images"));
    const QString alignments = files.filePath(QStringLiteral("alignments"));
    const QString images = files.filePath(QStringLiteral("images"));
    TestWindow::Options options;
    options.userSettingsFile = user.filePath(QStringLiteral("settings.ini"));

    {
        TestWindow first(options);
        first.dialogs.fileAnswers = {alignments + QStringLiteral("/wall.ZLT"), images + QStringLiteral("/missing.BIN"),
                                     std::nullopt};
        first.ui().saveSettingButton->click();
        first.ui().chooseFirmwareButton->click();  // the folder counts even when the file does not load
        first.ui().loadSettingButton->click();     // cancelled
        ASSERT_EQ(first.dialogs.fileRequests.size(), 3u);
        EXPECT_EQ(first.dialogs.fileRequests[0].folder, QString()) << "nothing remembered yet";
        EXPECT_EQ(first.dialogs.fileRequests[1].folder, QString());
        EXPECT_EQ(first.dialogs.fileRequests[2].folder, alignments);
        for (const char* ini : {"UI.INI", "SYSTEM.INI"})
            EXPECT_FALSE(QString::fromStdString(readTestFile(first.tempDir.filePath(QLatin1String(ini))))
                             .contains(QStringLiteral("alignments")))
                << ini;
    }

    TestWindow second(options);
    second.ui().loadSettingButton->click();
    second.ui().chooseFirmwareButton->click();
    second.ui().saveSettingButton->click();
    ASSERT_EQ(second.dialogs.fileRequests.size(), 3u);
    EXPECT_EQ(second.dialogs.fileRequests[0].folder, alignments);
    EXPECT_EQ(second.dialogs.fileRequests[1].folder, images);
    EXPECT_EQ(second.dialogs.fileRequests[2].folder, alignments);

    // A folder that has gone is not offered.
    QDir(images).removeRecursively();
    TestWindow third(options);
    third.ui().chooseFirmwareButton->click();
    ASSERT_EQ(third.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(third.dialogs.fileRequests[0].folder, QString());
}

}  // namespace
}  // namespace korvane::test
