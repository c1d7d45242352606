#pragma once
// The folders the user last picked files in, one per kind of file, kept between
// runs in the user's own settings (UserSettings.h: section "folders" of
// ~/.config/korvane-align/korvane-align.conf), apart from the alignment files and
// the INI files. A file dialog opens in the folder of its kind; a folder that no
// longer exists is not offered.

#include "core/files/UserSettings.h"

#include <QString>

namespace korvane {

class RememberedFolders {
public:
    enum class Kind {
        SettingFiles,  // the alignment files saved and loaded
        Firmware,      // the firmware images
    };

    // settingsFile: an INI file to keep the folders in (tests); empty: the user's settings.
    explicit RememberedFolders(const QString& settingsFile = QString());

    // The folder to open a dialog of kind in; empty when none is remembered or it is gone.
    QString folder(Kind kind) const;
    // The user picked file: its folder is the one of kind from now on, also in later
    // runs. A folder that cannot be stored is only not remembered.
    void remember(Kind kind, const QString& file);

private:
    UserSettings settings_;
};

}  // namespace korvane
