#include "core/firmware/FirmwareImage.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace {

ImageLoad refused(ImageProblem problem, QString error)
{
    return {problem, std::move(error), nullptr};
}

ImageLoad tooLarge(std::uint64_t size)
{
    return refused(ImageProblem::TooLarge, QStringLiteral("Firmware image too large: %1 bytes (at most %2 bytes can be downloaded)")
                                               .arg(size)
                                               .arg(MaximumImageSize));
}

// Reads what is left of an open file into bytes, from `filled` on; bytes already
// holds room for what the file's size promised, so a regular file is read straight
// into its final place. A file that grows meanwhile, or has no size (a pipe), is
// read on in pieces.
bool readRest(QFile& file, std::vector<std::uint8_t>& bytes, std::uint64_t& size)
{
    std::uint64_t filled = 0;
    while (filled < bytes.size()) {
        const qint64 got =
            file.read(reinterpret_cast<char*>(bytes.data() + filled), static_cast<qint64>(bytes.size() - filled));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::uint64_t>(got);
    }
    bytes.resize(filled);
    std::array<char, 65536> piece;
    for (;;) {
        const qint64 got = file.read(piece.data(), static_cast<qint64>(piece.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::uint64_t>(got);
        if (filled > MaximumImageSize)
            break;  // refused by the caller, naming the bytes read so far
        bytes.insert(bytes.end(), piece.data(), piece.data() + got);
    }
    size = filled;
    return true;
}

}  // namespace

FirmwareImage::FirmwareImage(QString fileName, std::vector<std::uint8_t> bytes)
    : fileName_(std::move(fileName)), bytes_(std::move(bytes)), checksum_(firmware::imageChecksum(bytes_))
{
}

firmware::DownloadFlow FirmwareImage::flow() const
{
    return firmware::chooseFlow(bytes_.size(), fileName_.toStdString());
}

QString ImageLoad::text() const
{
    switch (problem) {
    case ImageProblem::None:
        break;
    case ImageProblem::WrongExtension:
        return QStringLiteral("File Format error !!!");
    case ImageProblem::Unreadable:
        return QStringLiteral("Failed to load  File !!!");
    case ImageProblem::TooLarge:
        return error;
    case ImageProblem::TooSmall:
        return QStringLiteral("File not correct!!!");
    }
    return QString();
}

ImageLoad loadFirmwareImage(const QString& path)
{
    // Qt words the failure to open a folder its own way; the user sees the
    // system's message for every other failure, so use it here too.
    if (QFileInfo(path).isDir())
        return refused(ImageProblem::Unreadable, QString::fromLocal8Bit(std::strerror(EISDIR)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return refused(ImageProblem::Unreadable, file.errorString());
    const auto promised = static_cast<std::uint64_t>(file.isSequential() ? 0 : file.size());
    if (promised > MaximumImageSize)
        return tooLarge(promised);

    std::vector<std::uint8_t> bytes(promised);
    std::uint64_t size = 0;
    if (!readRest(file, bytes, size))
        return refused(ImageProblem::Unreadable, file.errorString());
    if (size > MaximumImageSize)
        return tooLarge(size);
    return {ImageProblem::None, {}, std::make_shared<const FirmwareImage>(QFileInfo(path).fileName(), std::move(bytes))};
}

ImageLoad loadImageForDownload(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.mid(dot).toUpper() != QLatin1String(".BIN"))
        return refused(ImageProblem::WrongExtension, {});

    ImageLoad load = loadFirmwareImage(path);
    if (load.problem == ImageProblem::None && load.image->bytes().size() < firmware::MinimumImageSize)
        load.problem = ImageProblem::TooSmall;
    return load;
}

}  // namespace korvane
