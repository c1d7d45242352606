#pragma once
// Between Qt's file names and messages and those of the reader and the writer.

#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

namespace korvane {

// The path of a file named in Qt, as the system spells it.
inline std::filesystem::path toFilePath(const QString& name)
{
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

// The system's words for an error, as the user sees them.
inline QString errorText(std::error_code error)
{
    return QString::fromLocal8Bit(error.message());
}

}  // namespace korvane
