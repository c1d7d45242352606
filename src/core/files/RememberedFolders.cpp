#include "core/files/RememberedFolders.h"

#include "core/files/FileLocations.h"

#include <QFileInfo>
#include <QSettings>

namespace korvane {

namespace {
QString key(RememberedFolders::Kind kind)
{
    switch (kind) {
    case RememberedFolders::Kind::SettingFiles: return QStringLiteral("folders/settingFiles");
    case RememberedFolders::Kind::Firmware: return QStringLiteral("folders/firmware");
    }
    return QString();
}
}  // namespace

RememberedFolders::RememberedFolders(const QString& settingsFile)
    : settings_(settingsFile.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QString::fromLatin1(ProgramFolderName),
                                                  QString::fromLatin1(ProgramFolderName))
                    : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{
}

RememberedFolders::~RememberedFolders() = default;

QString RememberedFolders::folder(Kind kind) const
{
    const QString folder = settings_->value(key(kind)).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberedFolders::remember(Kind kind, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (folder == settings_->value(key(kind)).toString())
        return;
    settings_->setValue(key(kind), folder);
    settings_->sync();  // kept even if the program ends abruptly
}

}  // namespace korvane
