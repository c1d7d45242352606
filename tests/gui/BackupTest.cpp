// The window's "Back up processor..." and "Restore processor..." buttons through the
// serial link to a stand-in processor: when they are offered, a backup and a
// restore with the bar over the ten slots and the selected slot read back after,
// the backups refused before anything is sent, and a link closed in the middle.

#include "WindowTestSupport.h"

#include "core/backup/BackupFolder.h"
#include "core/params/ParameterTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace korvane::test {
namespace {

// What a slot of the stand-in processor holds: every value in range, each slot its own.
ParameterValues slotSample(int slot)
{
    ParameterValues values{};
    for (int p = 0; p < ParamCount; ++p)
        values[std::size_t(p)] = Params[std::size_t(p)].minimum + (slot * 7 + p * 3) % 20;
    return values;
}

void storeSlot(ProcessorMemory& memory, int slot, const ParameterValues& values)
{
    // Slot 1 maps to 'A' and slot 10 maps to 'J'; this letter is the middle character of each
    // corner key.
    const char index = char('A' + slot - 1);
    for (int p = 0; p < CornerParamCount; ++p) {
        const ParamInfo& info = Params[std::size_t(p)];
        // Each corner parameter is stored under three letters: its kind's corner letter, the slot
        // letter, then the output letter ('A' for output 1).
        memory[std::string{cornerLetter(info.kind), index, char('A' + info.output - 1)}] = values[std::size_t(p)];
    }
    const char* warps[] = {"HR", "VR", "HP", "VP"};
    for (int i = 0; i < 4; ++i)
        memory[std::string(warps[i]) + index] = values[std::size_t(param::WRH + i)];
    // MLR and MLT carry no slot letter, so every slot shares them and the last storeSlot call
    // decides their values.
    memory["MLR"] = values[param::LR];
    memory["MLT"] = values[param::LT];
}

class BackupButtons : public ::testing::Test {
protected:
    // openSerialLinkAndQuery runs in the initializer of port, which is declared after w and
    // device, so both are already constructed when it runs; moving port above them in the class
    // would hand it unconstructed objects.
    BackupButtons() : port(openSerialLinkAndQuery(w, device)) {}

    // Answers the stand-in's frames until the window shows a message.
    void answerUntilMessage()
    {
        // Each round answers every pending frame and then processes events, so the replies the
        // window sends next are queued for the following round; after 100 rounds with no message
        // the assertion below fails the test.
        for (int round = 0; round < 100 && w.dialogs.messages.empty(); ++round) {
            device.answerAll();
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(w.dialogs.messages.empty());
    }
    QString path(const QString& name) const { return w.tempDir.filePath(name); }

    TestWindow w;
    AnsweringDevice device{w};
    FakeSerialPort& port;
};

TEST_F(BackupButtons, AreOfferedOnlyWhileALinkIsOpenAndNothingElseRuns)
{
    EXPECT_TRUE(w.ui().backupButton->isEnabled());
    EXPECT_TRUE(w.ui().restoreButton->isEnabled());
    w.ui().readButton->click();
    EXPECT_FALSE(w.ui().backupButton->isEnabled()) << "a read-back runs";
    EXPECT_FALSE(w.ui().restoreButton->isEnabled());
    device.answerAll();
    EXPECT_TRUE(w.ui().backupButton->isEnabled());
    w.ui().connectButton->click();  // Close
    EXPECT_FALSE(w.ui().backupButton->isEnabled()) << "no link";
    EXPECT_FALSE(w.ui().restoreButton->isEnabled());
}

TEST_F(BackupButtons, BackUpAndRestoreAllTenSlotsThenReadTheSelectedSlotBack)
{
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        storeSlot(device.memory, slot, slotSample(slot));
    storeSlot(device.memory, 10, slotSample(10));  // the loop values are the last slot's
    // Slot 4 is selected before the backup so the test can check that the selection survives the
    // backup and that the restore reads this slot back (slotValues[3]).
    w.ui().slot4Radio->click();

    w.dialogs.fileAnswers.push_back(path("site"));
    w.ui().backupButton->click();
    EXPECT_FALSE(w.ui().backupButton->isEnabled()) << "while the backup runs";
    ASSERT_NO_FATAL_FAILURE(answerUntilMessage());
    EXPECT_EQ(w.dialogs.messages.back().text, "all 10 slots read into " + path("site"));
    EXPECT_EQ(w.ui().backupBar->value(), 10);
    // The backup reads ten slots of 22 frames each, so 220 frames in all.
    EXPECT_EQ(framesOn(port).size(), 10u * 22u);
    const BackupFolderRead read = readBackupFolder(path("site"));
    ASSERT_TRUE(read.backup) << read.error.toStdString();
    ParameterValues slot2 = slotSample(2);
    // Slot 2 keeps its own sample except for LR and LT, which hold slot 10's values because those
    // keys are shared and slot 10 was stored last.
    slot2[param::LR] = slotSample(10)[param::LR];
    slot2[param::LT] = slotSample(10)[param::LT];
    EXPECT_EQ(read.backup->slotValues[1], slot2);
    EXPECT_EQ(read.backup->manifest.device.modelValue, 403);
    EXPECT_TRUE(w.ui().slot4Radio->isChecked());
    EXPECT_EQ(w.processor().memorySlots().slot(), 4);

    // A replacement: a processor whose slots hold nothing yet.
    device.memory = ProcessorMemory();
    device.memory["OPM"] = 1;
    device.memory["MDN"] = 403;
    // The sent frames are cleared and skipped so that the counts below start at the restore.
    port.written.clear();
    device.skipSent();
    w.dialogs.messages.clear();
    w.dialogs.fileAnswers.push_back(path("site/manifest.json"));
    w.ui().restoreButton->click();
    ASSERT_NO_FATAL_FAILURE(answerUntilMessage());
    EXPECT_EQ(w.dialogs.messages.back().text, "all 10 slots written and verified from " + path("site"));
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const char index = char('A' + slot - 1);
        // This key for each slot is compared with parameter 8 of that slot's values in the backup.
        const std::string tlx3 = {'X', index, 'C'};
        EXPECT_EQ(device.memory[tlx3], read.backup->slotValues[std::size_t(slot - 1)][8]) << "slot " << slot;
    }
    // Ten writes and read-backs, then the selected slot read back for the controls.
    device.answerAll();
    const std::vector<std::string> frames = framesOn(port);
    // Each slot takes 24 written frames and 22 read-back frames, so 46 per slot. Ten slots make
    // 460, plus 22 frames for the selected slot's read-back, giving 482.
    ASSERT_EQ(frames.size(), 10u * (24u + 22u) + 22u);
    // Index 460 is the first frame after the ten slots, which opens the read-back of the selected
    // slot.
    EXPECT_EQ(frames[10 * 46], "S00XDAR000");
    EXPECT_EQ(w.processor().parameters().values(), read.backup->slotValues[3]);
    EXPECT_TRUE(w.ui().restoreButton->isEnabled());
}

TEST_F(BackupButtons, ABackupThatCannotBeUsedOrWrittenIsRefusedBeforeAnythingIsSent)
{
    Backup backup;
    backup.manifest.device = {"Vela8", 403, "1920 x 1080"};
    backup.slotValues.fill(slotSample(1));
    // The folder is first written intact; then one byte at offset 40 of slot07.ZLT is changed so
    // that file no longer matches its manifest.
    ASSERT_TRUE(writeBackupFolder(path("tampered"), backup, false).ok());
    QFile slot7(path("tampered/slot07.ZLT"));
    ASSERT_TRUE(slot7.open(QIODevice::ReadWrite));
    slot7.seek(40);
    slot7.write("\x01", 1);
    slot7.close();
    // The "single" folder carries a different device identity, so restoring it fails the model
    // check. It also already exists, so backing up into it is refused.
    backup.manifest.device = {"Vela2", 105, "1280 x 720"};
    ASSERT_TRUE(writeBackupFolder(path("single"), backup, false).ok());

    struct Case {
        QPushButton* button;
        QString answer;
        QString words;
    };
    const Case cases[] = {
        {w.ui().restoreButton, path("tampered/manifest.json"), "slot07.ZLT does not match the manifest"},
        {w.ui().restoreButton, path("single/manifest.json"),
         "the backup was made from a Vela2 (model 105), 1280 x 720; this processor is a Vela8 (model 403), 1920 x "
         "1080: nothing was written"},
        {w.ui().backupButton, path("single"), "exists already: choose another name"},
    };
    for (const Case& c : cases) {
        w.dialogs.messages.clear();
        w.dialogs.fileAnswers.push_back(c.answer);
        c.button->click();
        // Each refusal must show exactly one message and put no frame on the port.
        ASSERT_EQ(w.dialogs.messages.size(), 1u) << c.words.toStdString();
        EXPECT_TRUE(w.dialogs.messages[0].text.contains(c.words)) << w.dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(framesOn(port).empty()) << c.words.toStdString();
    }
}

TEST_F(BackupButtons, ClosingTheLinkEndsARestoreAndSaysWhichSlotsAreDone)
{
    Backup backup;
    backup.manifest.device = {"Vela8", 403, "1920 x 1080"};
    backup.slotValues.fill(slotSample(3));
    ASSERT_TRUE(writeBackupFolder(path("site"), backup, false).ok());
    w.dialogs.fileAnswers.push_back(path("site/manifest.json"));
    w.ui().restoreButton->click();
    // Two slots written and verified, and part of the third.
    for (int frame = 0; frame < 2 * 46 + 5; ++frame) {
        device.answerOne();
        w.clock.advance(500);
    }
    // The bar counts finished slots, so it reads 2 here.
    EXPECT_EQ(w.ui().backupBar->value(), 2);
    w.ui().connectButton->click();  // Close
    QCoreApplication::processEvents();
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].text,
              "slots 1-2 written and verified; slots 3-10 not: the link closed while writing slot 3");
    // Closing the link mid-restore must leave the runner idle and no timer running.
    EXPECT_FALSE(w.processor().runner().isBusy());
    EXPECT_EQ(w.clock.activeTimers(), 0);
}

}  // namespace
}  // namespace korvane::test
