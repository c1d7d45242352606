// The user's own settings: values stored the way Qt's INI settings store them, so
// a file QSettings wrote reads unchanged and any value reads back as written; a
// change written at once through the safe writer, keeping everything else.

#include "core/files/UserSettings.h"

#include "support/core/FifoGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::test {
namespace {

// Values that need each of the format's escapes and quotes.
const QStringList Values = {
    QStringLiteral("/home/user/alignments"),
    QStringLiteral("/media/usb stick/halle 3, wall=left; east"),
    QStringLiteral("C:\\Users\\installer\\\"quoted\""),
    QStringLiteral("  blanks at both ends  "),
    QStringLiteral("'single quotes'"),
    QString::fromUtf8("/srv/Ausrichtung/Säle/東京"),
    QStringLiteral("tab\tline\nreturn\rbell\a") + QChar(0x01) + QStringLiteral("after a control, a hex digit"),
    QString(),
};

// QSettings writes every entry of Values in its own INI encoding. Each entry must decode to the
// same QString here, the empty QString included. A key that was never written gives std::nullopt
// rather than an empty string.
TEST(UserSettings, AFileQtsSettingsWroteReadsUnchanged)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("korvane-align.conf"));
    {
        // The inner scope ends the QSettings object before UserSettings opens the file, since
        // QSettings writes out its pending changes when it is destroyed.
        QSettings qt(file, QSettings::IniFormat);
        for (int i = 0; i < Values.size(); ++i)
            qt.setValue(QStringLiteral("folders/value%1").arg(i), Values[i]);
    }
    const UserSettings settings(file);
    for (int i = 0; i < Values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings.value("folders", QStringLiteral("value%1").arg(i).toStdString()), Values[i]);
    }
    EXPECT_EQ(settings.value("folders", "missing"), std::nullopt);
}

// The path names a folder "new" that does not exist yet, so the first setValue must create that
// folder before the file can be written.
TEST(UserSettings, ValuesReadBackAsWrittenHereAndByQtsSettings)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("new/korvane-align.conf"));
    UserSettings settings(file);
    for (int i = 0; i < Values.size(); ++i)
        ASSERT_TRUE(settings.setValue("folders", QStringLiteral("value%1").arg(i).toStdString(), Values[i])) << i;

    // owner_all means read, write and search for the owner and no bits at all for group or others.
    EXPECT_EQ(std::filesystem::status(QFileInfo(file).absolutePath().toStdString()).permissions(),
              std::filesystem::perms::owner_all)
        << "a folder made for the file is the user's alone";
    QSettings qt(file, QSettings::IniFormat);
    for (int i = 0; i < Values.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh UserSettings for each key shows that every value was read back from the file,
        // not kept in the object that wrote it. QSettings on the next line must parse the same
        // bytes.
        EXPECT_EQ(UserSettings(file).value("folders", QStringLiteral("value%1").arg(i).toStdString()), Values[i]);
        EXPECT_EQ(qt.value(QStringLiteral("folders/value%1").arg(i)).toString(), Values[i]);
    }
}

// The expected bytes show the rules. The comment line and the order of sections stay. An existing
// key is rewritten where it stands, and a new key goes at the end of its own section, before the
// next header.
TEST(UserSettings, AChangeKeepsTheRestAndAFileThatCannotBeWrittenIsLeftAlone)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("korvane-align.conf"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("; kept\n[link]\nkind=tcp\n[folders]\nfirmware=/images\n");
    }
    UserSettings settings(file);
    ASSERT_TRUE(settings.setValue("folders", "firmware", QStringLiteral("/new images")));
    ASSERT_TRUE(settings.setValue("link", "address", QStringLiteral("127.0.0.1")));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("; kept\n[link]\nkind=tcp\naddress=127.0.0.1\n[folders]\nfirmware=/new images\n"));

    const QString fifo = folder.filePath(QStringLiteral("pipe.conf"));
    ASSERT_TRUE(makeFifo(fifo));
    bool stored = true;
    // The write goes to a FIFO with nothing on its other end. endsWithin bounds the call, so a
    // setValue that waited on the pipe would not pass.
    ASSERT_TRUE(endsWithin(fifo, [&] { stored = UserSettings(fifo).setValue("folders", "firmware", QStringLiteral("/x")); }));
    EXPECT_FALSE(stored);
    EXPECT_EQ(UserSettings(fifo).value("folders", "firmware"), std::nullopt);
    // The FIFO is still there and still not a regular file, so the refused write did not replace
    // it.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

}  // namespace
}  // namespace korvane::test
