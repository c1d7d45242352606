#pragma once
// Where the program keeps UI.INI (the interface texts) and SYSTEM.INI (the chosen
// language).
//
// A program run from a folder it may write (a build tree, a portable copy) keeps
// both files beside its executable. An installed program cannot write there, so it
// follows the XDG layout instead:
//   - SYSTEM.INI lives in the user's config folder, $XDG_CONFIG_HOME/korvane-align
//     (~/.config/korvane-align when the variable is unset).
//   - UI.INI is the first that exists of: the user's own in that config folder, one
//     beside the executable, the installed one in <prefix>/share/korvane-align
//     beside the executable's bin folder, one in korvane-align under each XDG data
//     folder ($XDG_DATA_HOME, then $XDG_DATA_DIRS). When none exists, the user's
//     config folder gets one with the default texts at the first start.
// An executable in an installed layout (a folder named "bin" with
// ../share/korvane-align beside it) counts as installed even when its folder is
// writable, so root running the installed program writes nothing into /usr/bin.

#include <QString>
#include <QStringList>

namespace korvane {

// The folder of the program's own files under the config and data folders.
inline constexpr const char* ProgramFolderName = "korvane-align";
inline constexpr const char* UiIniName = "UI.INI";
inline constexpr const char* SystemIniName = "SYSTEM.INI";

// The two INI files the interface texts read and write.
struct IniFiles {
    QString uiIni;
    QString systemIni;

    // Both files in one folder.
    static IniFiles inFolder(const QString& folder);

    friend bool operator==(const IniFiles&, const IniFiles&) = default;
};

// What the choice of IniFiles depends on; LocateIniFiles fills it for the running
// program, tests fill it by hand.
struct IniSearch {
    // The executable's folder, and whether it keeps the files (writable and not part
    // of an installed layout).
    QString programFolder;
    bool portable = false;
    // The user's config folder for this program.
    QString configFolder;
    // Folders that may hold an installed UI.INI, the first one found wins.
    QStringList dataFolders;
};

// The files for search: the program's folder when portable, else the XDG layout
// described above. Looks only at which UI.INI files exist; creates nothing.
IniFiles ChooseIniFiles(const IniSearch& search);

// The search for an executable in programFolder under this user's environment.
IniSearch ProgramIniSearch(const QString& programFolder);

// The files for the running program whose executable is in programFolder. Creates
// the user's config folder when the files go there, so that they can be written.
IniFiles LocateIniFiles(const QString& programFolder);

// The user's config folder for this program: $XDG_CONFIG_HOME/korvane-align
// (~/.config/korvane-align when the variable is unset).
QString UserConfigFolder();

// Creates folder and its missing parents for this user alone (0700), as the XDG
// layout asks of folders made on a file's way; true when the folder exists.
bool MakeUserFolder(const QString& folder);

// Whether this user may create files in folder (false for a missing folder or a
// read-only file system).
bool IsWritableFolder(const QString& folder);

// Whether programFolder is the bin folder of an installed layout: named "bin", with
// share/korvane-align beside it.
bool IsInstalledLayout(const QString& programFolder);

}  // namespace korvane
