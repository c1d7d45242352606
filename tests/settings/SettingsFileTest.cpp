#include "SettingsTestUtil.h"

#include "ui_TForm1.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::fileBytes;
using test::pathIn;
using test::positions;
using test::pressLoad;
using test::pressSave;
using test::startValues;
using test::writeFile;
using test::writeTestFile;

// A set of values unlike the start values, each inside its slider's design range.
SettingsValues fileValues()
{
    return {100, 50, 1700, 60, 200, 210, 1500, 220, 10, 20, 1800, 30, 5, 6, 1000, 7, 120, 80, 40, 60, 3, 300};
}

// Records, in order, which sliders changed and which shift-mode boxes toggled.
struct ChangeLog {
    std::vector<std::string> entries;
    void watch(test::TestWindow& w)
    {
        const auto all = test::sliders(w);
        for (int i = 0; i < ParamCount; ++i) {
            QObject::connect(all[i], &QScrollBar::valueChanged, [this, i](int value) {
                entries.push_back(std::string(Params[i].slider) + "=" + std::to_string(value));
            });
        }
        for (QCheckBox* box : {w.ui().TV1ShiftMode, w.ui().TV2ShiftMode, w.ui().TV3ShiftMode, w.ui().TV4ShiftMode}) {
            QObject::connect(box, &QCheckBox::toggled, [this, box](bool on) {
                entries.push_back(box->objectName().toStdString() + (on ? " on" : " off"));
            });
        }
    }
};

QString systemMessage(int error)
{
    return defaultErrorText(QString::fromLocal8Bit(std::strerror(error)));
}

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

class SettingsFile : public ::testing::Test {
protected:
    test::TestWindow w;
    QStringList filesInFolder() { return QDir(w.tempDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    QStringList filesBefore;
    // The files before the test plus one more, in the order the folder lists them.
    QStringList filesBeforeAnd(const QString& name)
    {
        QStringList files = filesBefore + QStringList{name};
        files.sort(Qt::CaseInsensitive);
        return files;
    }
    void SetUp() override { filesBefore = filesInFolder(); }
};

TEST_F(SettingsFile, SaveAtStartPositionsWritesTheHeaderAndTheValues)
{
    const QString path = pathIn(w, "start.ZLT");
    pressSave(w, path);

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

TEST_F(SettingsFile, SaveReplacesAnExistingFileWithoutLeavingATemporaryOne)
{
    const QString path = writeFile(w, "old.ZLT", QByteArray(300, 'x'));
    const auto all = test::sliders(w);
    all[0]->setPosition(321);
    all[21]->setPosition(599);
    pressSave(w, path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileBytes(positions(w)));
    EXPECT_EQ(filesInFolder(), filesBeforeAnd("old.ZLT"));
}

// Saving over a file the user may write: where the folder takes new files the file
// is replaced whole (a second name of the old file keeps the old bytes); where it
// does not, the file is written in place (the second name sees the new bytes).
TEST_F(SettingsFile, SaveOverAWritableFileReplacesItOrWritesItInPlaceWhenTheFolderRefusesNewFiles)
{
    const auto all = test::sliders(w);
    all[0]->setPosition(321);
    all[21]->setPosition(599);
    const QByteArray oldBytes(300, 'x');

    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "writable folder" : "folder without write permission");
        w.dialogs.messages.clear();
        const QString folder = pathIn(w, folderWritable ? "open" : "locked");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = writeTestFile(folder + "/settings.ZLT", oldBytes);
        const QString otherName = pathIn(w, folderWritable ? "open-link" : "locked-link");
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), folderWritable ? 0755 : 0555), 0);
        {
            FolderPermissionsBind permissions;
            ASSERT_TRUE(permissions.bound()) << "cannot make folder permissions bind this root process";
            ASSERT_EQ(QFile(folder + "/probe").open(QIODevice::WriteOnly), folderWritable);
            pressSave(w, path);
            if (!folderWritable)
                pressSave(w, folder + "/new.ZLT");  // no file to write in place
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);

        if (folderWritable)
            EXPECT_TRUE(w.dialogs.messages.empty());
        else
            EXPECT_EQ(w.dialogs.messages, (std::vector<test::ShownMessage>{
                                              {test::ShownMessage::DefaultError, systemMessage(EACCES)}}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), fileBytes(positions(w)));
        QFile other(otherName);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), folderWritable ? oldBytes : fileBytes(positions(w)));
        const QStringList expected = folderWritable ? QStringList{"probe", "settings.ZLT"} : QStringList{"settings.ZLT"};
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), expected);
    }
}

TEST_F(SettingsFile, SaveThenLoadChangesNothing)
{
    const auto all = test::sliders(w);
    all[param::corner(3, ParamKind::TopLeftY)]->setPosition(77);
    all[param::WPV]->setPosition(12);
    const auto before = positions(w);
    const QString path = pathIn(w, "same.ZLT");
    pressSave(w, path);

    ChangeLog log;
    log.watch(w);
    pressLoad(w, path);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(positions(w), before);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingsFile, LoadSetsTheSlidersInFileOrderClampingToTheirRanges)
{
    auto values = fileValues();
    values[param::corner(1, ParamKind::TopRightX)] = 2500;  // above 1920
    values[param::WRH] = 10;                                // below 25
    values[param::LT] = -5;                                 // below 0
    const QString path = writeFile(w, "load.ZLT", fileBytes(values));

    ChangeLog log;
    log.watch(w);
    pressLoad(w, path);

    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.fileRequests[0].filter, "Korvane Align Tool File (*.ZLT)");
    EXPECT_EQ(w.dialogs.fileRequests[0].defaultSuffix, "");
    EXPECT_EQ(w.dialogs.fileRequests[0].initialName, "ZLT");

    auto expected = values;
    expected[param::corner(1, ParamKind::TopRightX)] = 1920;
    expected[param::WRH] = 25;
    expected[param::LT] = 0;
    EXPECT_EQ(positions(w), expected);

    // Sliders already at the value raise nothing; the others change in file order.
    std::vector<std::string> order;
    for (int i = 0; i < ParamCount; ++i)
        if (expected[i] != startValues()[i])
            order.push_back(std::string(Params[i].slider) + "=" + std::to_string(expected[i]));
    EXPECT_EQ(log.entries, order);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(SettingsFile, LoadClearsShiftModesBeforeSettingCorners)
{
    setCheckedRaising(w.ui().TV2ShiftMode, true);
    setCheckedRaising(w.ui().TV4ShiftMode, true);
    // In shift mode, moving TV2's top-left X by 100 would need top-right X 2020 and be refused.
    auto values = startValues();
    values[param::corner(2, ParamKind::TopLeftX)] = 100;
    values[param::corner(2, ParamKind::TopLeftY)] = 50;
    values[param::corner(2, ParamKind::TopRightX)] = 1900;
    values[param::corner(2, ParamKind::TopRightY)] = 60;
    const QString path = writeFile(w, "shift.ZLT", fileBytes(values));

    ChangeLog log;
    log.watch(w);
    pressLoad(w, path);

    EXPECT_EQ(log.entries, (std::vector<std::string>{"TV2ShiftMode off", "TV4ShiftMode off", "TLX2Bar=100",
                                                     "TLY2Bar=50", "TRX2Bar=1900", "TRY2Bar=60"}));
    EXPECT_EQ(positions(w), values);
    EXPECT_TRUE(w.ui().TRX2Bar->isEnabled());
    EXPECT_TRUE(w.ui().TRY2Bar->isEnabled());
}

// A file shorter than 104 bytes sets the sliders whose values it holds completely
// and leaves the others; a longer file's extra bytes are ignored.
struct ShortFileCase {
    int length;
    int valuesSet;
};

class SettingsFileLength : public SettingsFile, public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(SettingsFileLength, SetsOnlyTheValuesTheFileHolds)
{
    const auto [length, valuesSet] = GetParam();
    setCheckedRaising(w.ui().TV1ShiftMode, true);
    QByteArray bytes = fileBytes(fileValues());
    bytes.resize(length, '\x55');
    const QString path = writeFile(w, "short.ZLT", bytes);

    pressLoad(w, path);

    auto expected = startValues();
    for (int i = 0; i < valuesSet; ++i)
        expected[i] = fileValues()[i];
    EXPECT_EQ(positions(w), expected);
    EXPECT_FALSE(w.ui().TV1ShiftMode->isChecked());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, SettingsFileLength,
                         ::testing::Values(ShortFileCase{0, 0}, ShortFileCase{12, 0}, ShortFileCase{16, 0},
                                           ShortFileCase{22, 1}, ShortFileCase{50, 8}, ShortFileCase{103, 21},
                                           ShortFileCase{200, 22}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

TEST_F(SettingsFile, UnreadableFileShowsTheSystemMessageAfterClearingShiftModes)
{
    setCheckedRaising(w.ui().TV3ShiftMode, true);
    ChangeLog log;
    log.watch(w);
    pressLoad(w, pathIn(w, "missing.ZLT"));

    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{{test::ShownMessage::DefaultError, systemMessage(ENOENT)}}));
    EXPECT_EQ(log.entries, std::vector<std::string>{"TV3ShiftMode off"});
    EXPECT_EQ(positions(w), startValues());

    w.dialogs.messages.clear();
    pressLoad(w, w.tempDir.path());
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{{test::ShownMessage::DefaultError, systemMessage(EISDIR)}}));
    EXPECT_EQ(positions(w), startValues());
}

TEST_F(SettingsFile, UnwritablePathShowsTheSystemMessageAndWritesNothing)
{
    // A file standing where a folder is needed cannot be written into, even as root.
    const QString notAFolder = writeFile(w, "plain", "x");
    pressSave(w, notAFolder + "/settings.ZLT");

    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{{test::ShownMessage::DefaultError, systemMessage(ENOTDIR)}}));
    EXPECT_EQ(filesInFolder(), filesBeforeAnd("plain"));

    // Saving onto a folder fails too and leaves the folder as it was.
    w.dialogs.messages.clear();
    ASSERT_TRUE(QDir(w.tempDir.path()).mkdir("folder.ZLT"));
    pressSave(w, pathIn(w, "folder.ZLT"));
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{{test::ShownMessage::DefaultError, systemMessage(EISDIR)}}));
    EXPECT_TRUE(QFileInfo(pathIn(w, "folder.ZLT")).isDir());
}

// A reply handled while the file dialog is open fails to send the next read request:
// that error belongs to the reply and shows at once; the load goes on.
TEST_F(SettingsFile, ErrorOfAReplyHandledWhileTheDialogIsOpenLeavesTheLoadAlone)
{
    w.ui().RBCOM->setChecked(true);
    w.ui().CNTBTN->click();  // the fake port opens; the model query goes out
    ASSERT_TRUE(w.state().LinkOpen);
    w.ui().ReadBtn->click();  // each reply of the read-back sends the next request
    w.serial().writeWhileClosed = false;
    w.serial().close();  // the port fails: every write now throws "Port Not Open"

    const QString path = writeFile(w, "values.ZLT", fileBytes(fileValues()));
    w.dialogs.whileNextDialogOpen = [&] { w.serial().receive("S00XAA0123\r\n"); };
    pressLoad(w, path);

    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{{test::ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}}));
    EXPECT_EQ(positions(w), fileValues());
}

TEST_F(SettingsFile, CancelledDialogsChangeNothing)
{
    setCheckedRaising(w.ui().TV1ShiftMode, true);
    ChangeLog log;
    log.watch(w);

    pressSave(w, std::nullopt);
    pressLoad(w, std::nullopt);

    EXPECT_EQ(w.dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(filesInFolder(), filesBefore);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(w.ui().TV1ShiftMode->isChecked());
    EXPECT_EQ(positions(w), startValues());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane
