#pragma once
// A firmware image in memory: the bytes of one file, read once, with the sum of its
// bytes and the download flow its size and name call for; and the checks Start
// makes before a download.

#include "core/firmware/DownloadPackets.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace korvane {

// The download packets carry the image size in 32 bits.
constexpr std::uint64_t MaximumImageSize = 0xFFFFFFFFu;

class FirmwareImage {
public:
    FirmwareImage(QString fileName, std::vector<std::uint8_t> bytes);

    // The name of the file without its folder.
    const QString& fileName() const { return fileName_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    // The 32-bit sum of all bytes, wrapping.
    std::uint32_t checksum() const { return checksum_; }
    firmware::DownloadFlow flow() const;

private:
    QString fileName_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t checksum_;
};

// Why an image is not downloaded, in the order Start checks.
enum class ImageProblem {
    None,
    WrongExtension,  // the file name does not end in ".BIN" (any letter case)
    Unreadable,      // the file cannot be read
    TooLarge,        // more bytes than the packets can carry
    TooSmall,        // fewer than 64 bytes
};

struct ImageLoad {
    ImageProblem problem = ImageProblem::None;
    // Unreadable: the system's message; TooLarge: a message that names the size.
    QString error;
    // The image, whenever the file was read (also when it is too small).
    std::shared_ptr<const FirmwareImage> image;

    // The words Start shows for the problem: "File Format error !!!", "Failed to
    // load  File !!!", the size message, "File not correct!!!"; empty for None.
    QString text() const;
};

// Reads the file at path whole, once, into memory (files/FileReader.h: only a
// regular file). A file larger than the packets can carry is refused before
// anything is read.
ImageLoad loadFirmwareImage(const QString& path);

// The checks of Start, in their order: the extension, then the file read afresh,
// then the size. Each ends the checks with its problem.
ImageLoad loadImageForDownload(const QString& path);

}  // namespace korvane
