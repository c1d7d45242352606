#pragma once
// Writing and reading the files a test works on.

#include <QFile>
#include <QString>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvane::test {

// Writes bytes (any contiguous byte container) to path, replacing the file, and
// returns the path; throws when the file cannot be written.
template <typename Bytes>
QString writeTestFile(const QString& path, const Bytes& bytes)
{
    QFile file(path);
    const auto size = static_cast<qint64>(std::size(bytes));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(std::data(bytes)), size) != size)
        throw std::runtime_error("cannot write test file " + path.toStdString());
    return path;
}

// The whole file at path, or "<missing>" when it cannot be read.
inline std::string readTestFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

}  // namespace korvane::test
