/*
 * Keeps one folder per Kind in the "folders" section of UserSettings, under a fixed key for each
 * kind. folder drops a stored folder that is no longer a directory, and remember stores the folder
 * of a picked file.
 */
#include "core/files/RememberedFolders.h"

#include <QFileInfo>

namespace korvane {

namespace {

constexpr std::string_view Section = "folders";

std::string_view key(RememberedFolders::Kind kind)
{
    switch (kind) {
    case RememberedFolders::Kind::SettingFiles: return "settingFiles";
    case RememberedFolders::Kind::Firmware: return "firmware";
    }
    return {};
}

}  // namespace

RememberedFolders::RememberedFolders(const QString& settingsFile) : settings_(settingsFile) {}

QString RememberedFolders::folder(Kind kind) const
{
    const QString folder = settings_.value(Section, key(kind)).value_or(QString());
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberedFolders::remember(Kind kind, const QString& file)
{
    // The file's absolute folder: "/home/u/a/b.ZLT" gives "/home/u/a".
    const QString folder = QFileInfo(file).absolutePath();
    // An unchanged folder is not rewritten.
    if (settings_.value(Section, key(kind)) == folder)
        return;
    settings_.setValue(Section, key(kind), folder);
}

}  // namespace korvane
