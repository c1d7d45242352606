/*
 * Decides where UI.INI and SYSTEM.INI live. ProgramIniSearch gathers the facts: the program
 * folder, whether it is portable, the user's config folder and the candidate data folders in
 * order. ChooseIniFiles turns those facts into paths, checking only which UI.INI files exist.
 * LocateIniFiles runs both and creates the config folder first when the files go there.
 */
#include "core/files/FileLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvane {

namespace {

QString programFolderName()
{
    return QString::fromLatin1(ProgramFolderName);
}

}  // namespace

bool MakeUserFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // An existing folder counts as success and is left with its own permissions.
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    // At the root the parent is the path itself, which ends the recursion. Otherwise parents are
    // made first, e.g. for /a/b/c: /a, then /a/b, then /a/b/c, each with owner-only bits.
    if (parent == info.absoluteFilePath() || !MakeUserFolder(parent))
        return false;
    return QDir().mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString UserConfigFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(programFolderName());
}

IniFiles IniFiles::inFolder(const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath(QString::fromLatin1(UiIniName)), dir.filePath(QString::fromLatin1(SystemIniName))};
}

IniFiles ChooseIniFiles(const IniSearch& search)
{
    if (search.portable)
        return IniFiles::inFolder(search.programFolder);
    IniFiles files = IniFiles::inFolder(search.configFolder);
    // The user's own UI.INI wins. SYSTEM.INI stays in the config folder whichever UI.INI is
    // chosen.
    if (QFileInfo(files.uiIni).isFile())
        return files;
    // Only the first existing UI.INI in dataFolders order is taken. When none exists, uiIni keeps
    // pointing into the config folder.
    for (const QString& folder : search.dataFolders) {
        const QString installed = QDir(folder).filePath(QString::fromLatin1(UiIniName));
        if (QFileInfo(installed).isFile()) {
            files.uiIni = installed;
            break;
        }
    }
    return files;
}

bool IsWritableFolder(const QString& folder)
{
    // Qt asks the system whether this user may write (access() on Unix), which
    // also says no for a read-only file system.
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

bool IsInstalledLayout(const QString& programFolder)
{
    // Cleaned and made absolute so that "bin/" or "bin/." still reads as a folder named "bin".
    const QDir bin(QDir::cleanPath(QDir(programFolder).absolutePath()));
    return bin.dirName() == QLatin1String("bin") &&
           QFileInfo(bin.filePath(QStringLiteral("../share/") + programFolderName())).isDir();
}

IniSearch ProgramIniSearch(const QString& programFolder)
{
    IniSearch search;
    search.programFolder = QDir::cleanPath(QDir(programFolder).absolutePath());
    // Writable alone is not enough: a writable bin folder of an installed layout still uses the
    // XDG layout.
    search.portable = IsWritableFolder(search.programFolder) && !IsInstalledLayout(search.programFolder);
    search.configFolder = UserConfigFolder();
    // Beside the executable, the prefix the program was installed into, then the
    // system's data folders.
    QStringList data{search.programFolder,
                     QDir::cleanPath(search.programFolder + QStringLiteral("/../share/") + programFolderName())};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        data.append(QDir::cleanPath(QDir(folder).filePath(programFolderName())));
    // removeDuplicates keeps the first occurrence, so search order is unchanged when, for example,
    // the install prefix's share folder is also an XDG data folder.
    data.removeDuplicates();
    search.dataFolders = data;
    return search;
}

IniFiles LocateIniFiles(const QString& programFolder)
{
    const IniSearch search = ProgramIniSearch(programFolder);
    if (!search.portable)
        MakeUserFolder(search.configFolder);  // a failure leaves the English defaults in use
    return ChooseIniFiles(search);
}

}  // namespace korvane
