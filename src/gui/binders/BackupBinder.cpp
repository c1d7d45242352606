/*
 * Drives the backup and restore buttons. Each one opens a dialog, checks the chosen folder or
 * manifest, stores the folder in folder_ and starts a SlotSweep through run(). The sweep's
 * progress moves the bar, and finished() reports the result; the backup folder is written only
 * after a complete backup pass. updateEnabled() runs on each change of the processor's
 * availability or device info and around each pass, so the buttons stay off while a sweep runs.
 */
#include "gui/binders/BackupBinder.h"

#include "core/backup/BackupFolder.h"
#include "core/device/Processor.h"
#include "core/files/RememberedFolders.h"
#include "core/texts/ProgramVersion.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

#include <QFileInfo>

namespace korvane {

namespace {
const QString BackupFilter = QStringLiteral("Backup folder (*)");
const QString ManifestFilter = QStringLiteral("Backup manifest (manifest.json)");
constexpr auto FolderKind = RememberedFolders::Kind::SettingFiles;
}  // namespace

BackupBinder::BackupBinder(BindingContext& context) : context_(context)
{
    auto& ui = context.ui;
    // The bar counts slots, from 0 to BackupSlotCount, not percent.
    ui.backupBar->setRange(0, BackupSlotCount);
    ui.backupBar->setValue(0);
    onEvent(ui.backupButton, &QAbstractButton::clicked, this, context.dialogs, [this] { backUp(); });
    onEvent(ui.restoreButton, &QAbstractButton::clicked, this, context.dialogs, [this] { restore(); });
    Processor& processor = context.processor;
    connect(&processor, &Processor::availabilityChanged, this, &BackupBinder::updateEnabled);
    connect(&processor.runner(), &SequenceRunner::deviceInfoChanged, this, &BackupBinder::updateEnabled);
    updateEnabled();
}

BackupBinder::~BackupBinder() = default;

void BackupBinder::updateEnabled()
{
    using Operation = Processor::Operation;
    const Processor& processor = context_.processor;
    // The manifest records the model the query found, and a restore checks it.
    const bool enabled = !(sweep_ && sweep_->isRunning()) && !processor.deviceInfo().modelName.isEmpty() &&
                         processor.canStart(Operation::ReadBack) && processor.canStart(Operation::Write);
    // Both buttons share one condition, because either pass needs a read-back and a write that can
    // start.
    context_.ui.backupButton->setEnabled(enabled);
    context_.ui.restoreButton->setEnabled(enabled);
}

void BackupBinder::backUp()
{
    // The name chosen in the save dialog becomes the new backup folder. Its place is remembered
    // even if the check below then refuses it.
    const auto folder = context_.dialogs.saveFile(
        {BackupFilter, QString(), QStringLiteral("backup"), context_.folders.folder(FolderKind)});
    if (!folder)
        return;
    context_.folders.remember(FolderKind, *folder);
    const BackupFolderWrite check = checkBackupTarget(*folder, false);
    if (!check.ok()) {
        context_.dialogs.errorBox(check.error + QStringLiteral(": choose another name"));
        return;
    }
    // folder_ is set only after the checks pass; finished() and writeBackup() use it to name and
    // write the backup.
    folder_ = *folder;
    run(SlotSweep::Kind::Backup, {});
}

void BackupBinder::restore()
{
    const auto manifest = context_.dialogs.openFile(
        {ManifestFilter, QString(), ManifestFileName, context_.folders.folder(FolderKind)});
    if (!manifest)
        return;
    context_.folders.remember(FolderKind, *manifest);
    // The backup folder is the directory that holds the chosen manifest.
    const QString folder = QFileInfo(*manifest).absolutePath();
    const BackupFolderRead read = readBackupFolder(folder);
    if (!read.backup) {
        context_.dialogs.errorBox(read.error);
        return;
    }
    // Compares the device recorded in the manifest with what the open processor reported. Any
    // difference stops the restore before a sweep starts.
    const QString mismatch =
        deviceMismatch(read.backup->manifest.device, backupDevice(context_.processor.deviceInfo()));
    if (!mismatch.isEmpty()) {
        context_.dialogs.errorBox(mismatch + QStringLiteral(": nothing was written"));
        return;
    }
    folder_ = folder;
    run(SlotSweep::Kind::Restore, read.backup->slotValues);
}

void BackupBinder::run(SlotSweep::Kind kind, const SlotValues& reference)
{
    // A new sweep replaces any earlier one. For a restore the reference is the backup's slot
    // values; a backup passes none.
    sweep_ = std::make_unique<SlotSweep>(context_.processor, kind, reference);
    connect(sweep_.get(), &SlotSweep::slotStarted, this,
            [this](int, int slotsDone) { context_.ui.backupBar->setValue(slotsDone); });
    connect(sweep_.get(), &SlotSweep::finished, this, guarded(context_.dialogs, [this](const SlotSweep::Result& r) {
                finished(r);
            }));
    context_.ui.backupBar->setValue(0);
    // If the processor refuses to start, the sweep is dropped at once, so updateEnabled() sees no
    // pass and the buttons come back.
    if (sweep_->start() != Processor::Start::Started)
        sweep_.reset();
    updateEnabled();
}

void BackupBinder::finished(const SlotSweep::Result& result)
{
    context_.ui.backupBar->setValue(result.slotsDone());
    // The pass is over: the buttons follow the processor again.
    sweep_.reset();
    updateEnabled();
    // After every restore pass, complete or not, the selected slot is read back so the controls
    // match the processor.
    if (result.kind == SlotSweep::Kind::Restore)
        context_.processor.readBack();
    if (!result.completed()) {
        // Only a failed backup adds that its folder stayed unwritten.
        const QString nothingWritten = result.kind == SlotSweep::Kind::Backup
                                           ? QStringLiteral("; nothing was written to %1").arg(folder_)
                                           : QString();
        context_.dialogs.errorBox(result.text() + nothingWritten);
        return;
    }
    if (result.kind == SlotSweep::Kind::Backup) {
        writeBackup(result);
        return;
    }
    context_.dialogs.informationBox(QStringLiteral("%1 from %2").arg(result.text(), folder_));
}

void BackupBinder::writeBackup(const SlotSweep::Result& result)
{
    // The backup is built from the processor and the sweep's slot values, stamped with the program
    // version.
    const Backup backup = backupFrom(context_.processor, result, QLatin1String(ProgramVersionText));
    // A write error is shown alone; on success the message names the folder.
    const BackupFolderWrite written = writeBackupFolder(folder_, backup, false);
    if (!written.ok()) {
        context_.dialogs.errorBox(written.error);
        return;
    }
    context_.dialogs.informationBox(QStringLiteral("%1 into %2").arg(result.text(), folder_));
}

}  // namespace korvane
