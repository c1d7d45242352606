// backup, restore and compare as the tool runs them, against simulators on
// 127.0.0.1 and pseudo-terminals, in real time (a slot takes about 1.2 s to read
// and 2.3 s to write and verify): the whole round on both links, a fleet in which
// one processor stops answering in slot 6, and the backups refused before
// anything is sent. The passes themselves, slot by slot, are tested in the core.

#include "CliFixture.h"

#include "core/backup/BackupFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace korvane::test {
namespace {

using procsim::Simulator;

// Every slot a values set of its own, each value in range.
void fillSlots(Simulator& sim, int seed)
{
    // Gives each slot (letters A to J for slots 1 to 10) distinct values, so a mix-up of slots
    // fails. With seed 1, slot 1, parameter 0: (31 + 17 + 0) % 1000 = 48. Parameters past the
    // corners keep SetA, except WRH = 40 + slot + seed, e.g. 52 for slot 10 with seed 2.
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        ParameterValues values = SetA;
        for (int p = 0; p < CornerParamCount; ++p)
            values[std::size_t(p)] = (seed * 31 + slot * 17 + p * 7) % 1000;
        values[param::WRH] = 40 + slot + seed;
        storeValues(sim, char('A' + slot - 1), values);
    }
}

// Sorted by name and including hidden entries, so a leftover temporary file in a folder would
// change the list.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Builds the JSON form of a slot list for comparison with the slotsDone and slotsNotDone arrays of
// a result.
QJsonArray slotArray(std::initializer_list<int> list)
{
    QJsonArray array;
    for (int slot : list)
        array.append(slot);
    return array;
}

class CliBackup : public CliFixture {};

TEST_F(CliBackup, BackupRestoreAndCompareOverTcpAndAPseudoTerminal)
{
    Simulator original;
    Simulator originalOnPty;
    fillSlots(original, 1);
    fillSlots(originalOnPty, 2);
    const std::uint16_t originalPort = original.listenTcp(0, "127.0.0.1");
    const QString originalPty = QString::fromStdString(originalOnPty.openPty());
    const QString tcpTag = QStringLiteral("127.0.0.1_%1").arg(originalPort);
    const QString ptyTag = QStringLiteral("pts_") + QFileInfo(originalPty).fileName();

    // One run backs up both targets into site; the 60 s budget covers ten slots at about 1.2 s
    // each per target.
    const CliRun backup =
        runCli({"--tcp", tcpArgument(originalPort), "--serial", originalPty, "backup", "site"}, 60000);
    ASSERT_EQ(backup.exitCode, 0) << backup.out.toStdString();
    QStringList expected{tcpTag, ptyTag};
    // folderEntries sorts by name, so the expected pair is sorted too.
    expected.sort();
    EXPECT_EQ(folderEntries(path("site")), expected);
    EXPECT_EQ(folderEntries(path("site/") + tcpTag).size(), 11);
    const BackupFolderRead fromTcp = readBackupFolder(path("site/") + tcpTag);
    ASSERT_TRUE(fromTcp.backup) << fromTcp.error.toStdString();
    EXPECT_EQ(fromTcp.backup->manifest.link, tcpName(originalPort));
    // slotValues is zero-based: index 6 is slot 7, letter G; index 9 below is slot 10, letter J.
    EXPECT_EQ(fromTcp.backup->slotValues[6], storedValues(original, 'G'));
    const BackupFolderRead fromPty = readBackupFolder(path("site/") + ptyTag);
    ASSERT_TRUE(fromPty.backup) << fromPty.error.toStdString();
    EXPECT_EQ(fromPty.backup->slotValues[9], storedValues(originalOnPty, 'J'));

    // Replacements have other addresses: one backup serves both.
    Simulator replacement;
    Simulator replacementOnPty;
    const std::uint16_t replacementPort = replacement.listenTcp(0, "127.0.0.1");
    const QString replacementPty = QString::fromStdString(replacementOnPty.openPty());
    const QStringList both = {"--tcp", tcpArgument(replacementPort), "--serial", replacementPty};
    // The longer budget allows about 2.3 s per slot to write and verify. The TCP backup is
    // restored to both replacements, so every slot of each must equal the first simulator's
    // values.
    const CliRun restore = runCli(both + QStringList{"restore", "site/" + tcpTag}, 90000);
    ASSERT_EQ(restore.exitCode, 0) << restore.out.toStdString();
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const char letter = char('A' + slot - 1);
        EXPECT_EQ(storedValues(replacement, letter), storedValues(original, letter)) << "slot " << slot;
        EXPECT_EQ(storedValues(replacementOnPty, letter), storedValues(original, letter)) << "slot " << slot;
    }

    // Changes one value in slot C on the pseudo-terminal replacement only. Compare then exits 1
    // for that target while the TCP one reports ok; the difference names slot 3, the new value 5
    // and the backup's value, element 7 of slot C.
    replacementOnPty.setCorner('C', 'B', 'V', 5);
    const CliRun compare = runCli(both + QStringList{"--json", "compare", "site/" + tcpTag}, 60000);
    EXPECT_EQ(compare.exitCode, 1);
    const QJsonObject equal = compare.result(tcpName(replacementPort));
    EXPECT_TRUE(equal.value("ok").toBool()) << equal.value("message").toString().toStdString();
    const QJsonObject differs = compare.result(QStringLiteral("serial ") + replacementPty);
    EXPECT_EQ(differs.value("error").toString(), "differs");
    EXPECT_EQ(differs.value("message").toString(),
              QStringLiteral("differs from the backup: slot 3: TRY2 5 (backup %1)")
                  .arg(storedValues(original, 'C')[7]));
    EXPECT_EQ(differs.value("differences").toArray(),
              (QJsonArray{QJsonObject{{"slot", 3}, {"value", "TRY2"}, {"processor", 5},
                                      {"backup", storedValues(original, 'C')[7]}}}));
}

TEST_F(CliBackup, AFleetWithAProcessorSilentInSlot6KeepsItsOldBackupAndWritesTheOthers)
{
    Simulator good;
    Simulator silent;
    fillSlots(good, 3);
    // The model query's two frames, five slots of 22 read requests, then three more.
    silent.setSilentAfter(2 + 5 * 22 + 3);
    const std::uint16_t goodPort = good.listenTcp(0, "127.0.0.1");
    const std::uint16_t silentPort = silent.listenTcp(0, "127.0.0.1");
    const QString silentFolder = path(QStringLiteral("site/127.0.0.1_%1").arg(silentPort));
    Backup older;
    older.manifest.device = {"Vela8", 403, "1920 x 1080"};
    ASSERT_TRUE(QDir().mkpath(path("site")));
    ASSERT_TRUE(writeBackupFolder(silentFolder, older, false).ok());
    // The old manifest's bytes are kept to prove the failed target left its folder untouched.
    const QByteArray olderManifest = fileBytes(QStringLiteral("site/127.0.0.1_%1/manifest.json").arg(silentPort));

    const CliRun run =
        runCli({"--json", "--tcp", tcpArgument(goodPort), "--tcp", tcpArgument(silentPort), "backup", "site", "--force"},
               60000);
    // One failed target makes the whole run exit with 1, while the good target is still backed up.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.result(tcpName(goodPort)).value("ok").toBool());
    EXPECT_TRUE(readBackupFolder(path(QStringLiteral("site/127.0.0.1_%1").arg(goodPort))).backup);
    const QJsonObject failed = run.result(tcpName(silentPort));
    EXPECT_EQ(failed.value("error").toString(), "no-answer");
    EXPECT_EQ(failed.value("message").toString(),
              QStringLiteral("Communication Error !! (slots 1-5 read; slots 6-10 not: no answer within 2 s while "
                             "reading slot 6; nothing was written to site/127.0.0.1_%1)")
                  .arg(silentPort));
    EXPECT_EQ(failed.value("slotsDone").toArray(), slotArray({1, 2, 3, 4, 5}));
    EXPECT_EQ(failed.value("slotsNotDone").toArray(), slotArray({6, 7, 8, 9, 10}));
    // No half backup: the old one is as it was, and nothing else is left in the site folder.
    EXPECT_EQ(fileBytes(QStringLiteral("site/127.0.0.1_%1/manifest.json").arg(silentPort)), olderManifest);
    // Exactly two entries, the two target folders: no temporary folder of the failed backup
    // remains.
    EXPECT_EQ(folderEntries(path("site")).size(), 2);
}

TEST_F(CliBackup, ABackupThatDoesNotMatchIsRefusedBeforeAnythingIsSent)
{
    Backup backup;
    backup.manifest.device = {"Vela8", 403, "1920 x 1080"};
    backup.slotValues.fill(SetB);
    ASSERT_TRUE(writeBackupFolder(path("good"), backup, false).ok());
    ASSERT_TRUE(writeBackupFolder(path("tampered"), backup, false).ok());
    // Overwrites one byte at offset 30 of slot 4, so its SHA-256 no longer matches the manifest
    // while the manifest itself stays intact.
    QFile slot4(path("tampered/slot04.ZLT"));
    ASSERT_TRUE(slot4.open(QIODevice::ReadWrite));
    slot4.seek(30);
    slot4.write("\x07", 1);
    slot4.close();

    // framesSent is what the simulator received: 0 when the input is refused before anything goes
    // out, 2 when only the model query's two frames were sent.
    struct Case {
        const char* name;
        int model;
        QStringList arguments;
        const char* error;
        const char* words;
        std::size_t framesSent;
    };
    // "." is the test folder, which holds the good and tampered backups but none named for this
    // target.
    const Case cases[] = {
        {"a changed file", 403, {"restore", "tampered"}, "input-refused",
         "slot04.ZLT does not match the manifest (its SHA-256 differs)", 0},
        {"a folder that holds no backup for the target", 403, {"restore", "."}, "input-refused", "holds no backup for", 0},
        {"another model", 105, {"restore", "good"}, "model-mismatch",
         "the backup was made from a Vela8 (model 403), 1920 x 1080; this processor is a Vela2 (model 105), 1920 x 1080: "
         "nothing was written (--force restores it all the same)",
         2},
    };
    for (const Case& c : cases) {
        procsim::Config config;
        config.model = c.model;
        Simulator sim(config);
        const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
        const CliRun run = runCli(QStringList{"--json", "--tcp", tcpArgument(port)} + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        const QJsonObject result = run.result(tcpName(port));
        EXPECT_EQ(result.value("error").toString(), c.error) << c.name;
        EXPECT_TRUE(result.value("message").toString().contains(QLatin1String(c.words)))
            << c.name << ": " << result.value("message").toString().toStdString();
        // Whatever the refusal, nothing beyond the model query may reach the processor.
        EXPECT_EQ(sim.frames().size(), c.framesSent) << c.name << ": only the model query may go out";
    }
}

}  // namespace
}  // namespace korvane::test
