/*
 * Helpers that name slot files, take the device fields a backup records and compare and describe
 * them.
 */
#include "core/backup/Backup.h"

namespace korvane {

QString slotFileName(int slot)
{
    // The number is zero-padded to two digits: slot 3 gives slot03.ZLT and slot 10 gives
    // slot10.ZLT.
    return QStringLiteral("slot%1.ZLT").arg(slot, 2, 10, QLatin1Char('0'));
}

BackupDevice backupDevice(const DeviceInfo& info)
{
    return {info.modelName, info.modelValue, info.resolutionText};
}

QString deviceMismatch(const BackupDevice& backup, const BackupDevice& found)
{
    // Model names are not compared; only the model value and the resolution text decide.
    if (backup.modelValue == found.modelValue && backup.resolutionText == found.resolutionText)
        return {};
    return QStringLiteral("the backup was made from a %1; this processor is a %2")
        .arg(describeBackupDevice(backup), describeBackupDevice(found));
}

QString describeBackupDevice(const BackupDevice& device)
{
    return QStringLiteral("%1 (model %2), %3").arg(device.modelName).arg(device.modelValue).arg(device.resolutionText);
}

}  // namespace korvane
