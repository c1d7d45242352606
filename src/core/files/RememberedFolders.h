#pragma once
// The folders the user last picked files in, one per kind of file, kept between
// runs in the user's own settings (QSettings under the program's organisation and
// application name: ~/.config/korvane-align/korvane-align.conf on Linux), apart from
// the alignment files and the INI files. A file dialog opens in the folder of its
// kind; a folder that no longer exists is not offered.

#include <QString>

#include <memory>

class QSettings;

namespace korvane {

class RememberedFolders {
public:
    enum class Kind {
        SettingFiles,  // the alignment files saved and loaded
        Firmware,      // the firmware images
    };

    // settingsFile: an INI file to keep the folders in (tests); empty: the user's settings.
    explicit RememberedFolders(const QString& settingsFile = QString());
    ~RememberedFolders();
    RememberedFolders(const RememberedFolders&) = delete;
    RememberedFolders& operator=(const RememberedFolders&) = delete;

    // The folder to open a dialog of kind in; empty when none is remembered or it is gone.
    QString folder(Kind kind) const;
    // The user picked file: its folder is the one of kind from now on, also in later runs.
    void remember(Kind kind, const QString& file);

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace korvane
