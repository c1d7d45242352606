/*
 * Builds firmware images from files and decides whether one may be downloaded. loadFirmwareImage
 * reads a regular file whole, maps a file-too-large error to TooLarge, and maps any other error to
 * Unreadable. loadImageForDownload first checks the name's extension, then reads, then checks the
 * minimum size. A FirmwareImage computes its byte sum once at construction and derives its flow on
 * each call from its size and name.
 */
#include "core/firmware/FirmwareImage.h"

#include "core/files/FileReader.h"
#include "core/files/QtFileNames.h"

#include <QFileInfo>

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
        // Only TooLarge shows its stored message. The system text stored for Unreadable is not
        // part of text().
        return error;
    case ImageProblem::TooSmall:
        return QStringLiteral("File not correct!!!");
    }
    return QString();
}

ImageLoad loadFirmwareImage(const QString& path)
{
    FileRead read = readRegularFile(toFilePath(path), MaximumImageSize, BeyondLimit::Refuse);
    // Too large is tested before the general error, so it gets the message naming the size, which
    // is read.size.
    if (read.error == std::errc::file_too_large)
        return tooLarge(read.size);
    if (read.error)
        return refused(ImageProblem::Unreadable, errorText(read.error));
    // The image keeps only the file name, without the folder, which chooseFlow matches against the
    // prefix.
    return {ImageProblem::None, {}, std::make_shared<const FirmwareImage>(QFileInfo(path).fileName(), std::move(read.bytes))};
}

ImageLoad loadImageForDownload(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // mid(dot) includes the dot: "fw.bin" passes, while "bin" (no dot) and "fw.bin.bak" are
    // refused before any read.
    if (dot < 0 || name.mid(dot).toUpper() != QLatin1String(".BIN"))
        return refused(ImageProblem::WrongExtension, {});

    ImageLoad load = loadFirmwareImage(path);
    // A too-small image keeps its loaded image while the problem is set.
    if (load.problem == ImageProblem::None && load.image->bytes().size() < firmware::MinimumImageSize)
        load.problem = ImageProblem::TooSmall;
    return load;
}

}  // namespace korvane
