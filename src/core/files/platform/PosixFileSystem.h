#pragma once
// The files of a POSIX system (Linux): open(2) with O_NONBLOCK where a FIFO or a
// device might stand, fstat(2), write(2), fsync(2), rename(2). Each call is one
// system call; EINTR and partial writes go back to the caller as they come.

#include "core/files/FileSystem.h"

namespace korvane {

class PosixFileSystem final : public FileSystem {
public:
    std::error_code inspect(const std::filesystem::path& path, bool followLinks, NodeInfo& info) override;
    std::error_code readLink(const std::filesystem::path& path, std::filesystem::path& target) override;
    std::error_code openForReading(const std::filesystem::path& path, FileHandle& handle) override;
    std::error_code openForWriting(const std::filesystem::path& path, FileHandle& handle) override;
    std::error_code openForUpdate(const std::filesystem::path& path, FileHandle& handle) override;
    std::error_code createExclusive(const std::filesystem::path& path, std::optional<std::uint32_t> permissions,
                                    FileHandle& handle) override;
    FileHandle standardOutput() override;
    std::error_code inspectOpen(FileHandle handle, NodeInfo& info) override;
    std::error_code read(FileHandle handle, std::span<std::byte> into, std::size_t& done) override;
    std::error_code write(FileHandle handle, std::span<const std::byte> bytes, std::size_t& done) override;
    std::error_code seek(FileHandle handle, std::uint64_t offset) override;
    std::error_code truncate(FileHandle handle, std::uint64_t size) override;
    std::error_code sync(FileHandle handle) override;
    std::error_code close(FileHandle handle) override;
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code remove(const std::filesystem::path& path) override;
    std::error_code syncFolder(const std::filesystem::path& folder) override;
};

}  // namespace korvane
