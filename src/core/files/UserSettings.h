#pragma once
// The user's own settings between runs: a few values by section and key (the
// folders of the file dialogs, and whatever else the program wants to find again
// next time), kept apart from the alignment files and UI.INI / SYSTEM.INI in one
// INI file, ~/.config/korvane-align/korvane-align.conf ($XDG_CONFIG_HOME).
//
// The file is read afresh for every value and written at once for every change,
// through IniFile and so through the safe writer: several objects on the same file
// (the window's parts, two windows) always see each other's latest values.
//
// Values are stored the way Qt's INI settings store them (backslash escapes,
// optional double quotes), so the files earlier versions of the program wrote
// through QSettings read unchanged, and a value with any characters reads back as
// written.
//
// Threading: no state beyond the file's name; any thread, one change at a time.

#include <QString>

#include <optional>
#include <string_view>

namespace korvane {

class UserSettings {
public:
    // file: the INI file to keep the settings in (tests); empty: the user's own.
    explicit UserSettings(const QString& file = QString());

    // The user's own file.
    static QString userFile();
    const QString& file() const { return file_; }

    // The value of key in section; nothing when it is missing or the file cannot
    // be read. Names match without regard to ASCII letter case.
    std::optional<QString> value(std::string_view section, std::string_view key) const;
    // Stores the value at once, creating the folder (for this user alone) and the
    // file as needed. False when it could not be stored; the file then keeps its
    // earlier contents.
    bool setValue(std::string_view section, std::string_view key, const QString& value);

private:
    QString file_;
};

// A value written as Qt's INI settings write it, and read back the same way.
QString escapeSettingsValue(const QString& value);
QString unescapeSettingsValue(const QString& stored);

}  // namespace korvane
