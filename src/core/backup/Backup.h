#pragma once
// A backup of one processor: the values of its ten memory slots and the manifest
// that says where they came from. On disk (BackupFolder.h) each slot is a settings
// file "slot01.ZLT" .. "slot10.ZLT" and the manifest is "manifest.json".

#include "core/params/ParameterSet.h"
#include "core/sequences/DeviceModel.h"

#include <QString>

#include <array>

namespace korvane {

constexpr int BackupSlotCount = 10;

using SlotValues = std::array<ParameterValues, BackupSlotCount>;

// What the model query found on the processor a backup was read from.
struct BackupDevice {
    QString modelName;       // "Vela2", "Vela8"
    int modelValue = -1;     // the number the processor answered
    QString resolutionText;  // "1920 x 1080"
    bool operator==(const BackupDevice&) const = default;
};

struct BackupManifest {
    QString toolVersion;
    QString created;  // date and time, ISO 8601 in UTC: "2024-05-01T09:30:00Z"
    QString link;     // the link the slots were read over: "tcp 127.0.0.1:7"
    BackupDevice device;
    // Lower-case hex SHA-256 of each slot's file, slot 1 first.
    std::array<QString, BackupSlotCount> sha256;
};

struct Backup {
    BackupManifest manifest;
    SlotValues slotValues{};
};

// "slot01.ZLT" for slot 1 .. "slot10.ZLT" for slot 10: fixed names that sort in slot order.
QString slotFileName(int slot);
inline const QString ManifestFileName = QStringLiteral("manifest.json");

// The device as the model query found it.
BackupDevice backupDevice(const DeviceInfo& info);
// "Vela8 (model 403), 1920 x 1080": how messages name a device.
QString describeBackupDevice(const BackupDevice& device);
// Empty when a processor found as found may take the backup's values as they are:
// the same model value and the same resolution (a single-output processor keeps the
// resolution it reports, and the corner values are held to it). Otherwise what
// differs, in words.
QString deviceMismatch(const BackupDevice& backup, const BackupDevice& found);

}  // namespace korvane
