#include "core/files/FileReader.h"

#include <algorithm>
#include <array>

namespace korvane {

namespace {

FileRead failed(std::error_code error, std::uint64_t size = 0)
{
    FileRead read;
    read.error = error;
    read.size = size;
    read.whole = false;
    return read;
}

std::error_code tooLarge()
{
    return std::make_error_code(std::errc::file_too_large);
}

// Reads from handle until the end of the file or until `limit` bytes are in
// `bytes`, retrying reads that a signal interrupted. Sets `more` when the file
// holds at least one byte past the limit.
std::error_code readUpTo(FileSystem& files, FileHandle handle, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                          bool& more)
{
    std::array<std::byte, 65536> piece;
    more = false;
    for (;;) {
        // One byte past the limit tells a file that ends there from a longer one.
        const std::uint64_t wanted = std::min<std::uint64_t>(piece.size(), limit + 1 - bytes.size());
        std::size_t got = 0;
        const std::error_code error = files.read(handle, std::span(piece.data(), wanted), got);
        if (error == std::errc::interrupted)
            continue;
        if (error)
            return error;
        if (got == 0)
            return {};
        const std::size_t kept = std::min<std::uint64_t>(got, limit - bytes.size());
        const auto* first = reinterpret_cast<const std::uint8_t*>(piece.data());
        bytes.insert(bytes.end(), first, first + kept);
        if (kept < got) {
            more = true;
            return {};
        }
    }
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::uint64_t limit, BeyondLimit beyond,
                         FileSystem& files)
{
    NodeInfo info;
    if (const std::error_code error = files.inspect(path, true, info))
        return failed(error);
    if (info.kind != NodeKind::Regular)
        return failed(notRegularFileError(info.kind));

    FileHandle handle;
    if (const std::error_code error = files.openForReading(path, handle))
        return failed(error);
    FileRead read;
    read.error = files.inspectOpen(handle, info);
    if (!read.error && info.kind != NodeKind::Regular)
        read.error = notRegularFileError(info.kind);
    read.size = info.size;
    if (!read.error && beyond == BeyondLimit::Refuse && info.size > limit)
        read.error = tooLarge();
    if (!read.error) {
        // Room for what the size promises, so that a large image is read straight
        // into its place.
        read.bytes.reserve(static_cast<std::size_t>(std::min(info.size, limit)));
        bool more = false;
        read.error = readUpTo(files, handle, limit, read.bytes, more);
        if (!read.error && more) {
            read.whole = false;
            read.size = std::max<std::uint64_t>(read.size, limit + 1);
            if (beyond == BeyondLimit::Refuse)
                read.error = tooLarge();
        }
    }
    files.close(handle);  // nothing was written: a failing close loses nothing
    if (read.error)
        return failed(read.error, read.size);
    return read;
}

}  // namespace korvane
