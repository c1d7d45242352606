#pragma once
// The system's files with failures put in: a chosen call of a chosen step fails
// with a chosen error (ENOSPC at the second write, EIO at the sync...), writes take
// only a few bytes at a time, and reads and writes report an interruption first.
// Everything else goes to the real files, so a test sees what really stayed on disk.

#include "core/files/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace korvane::test {

class FaultyFileSystem final : public FileSystem {
public:
    enum class Step {
        Inspect, ReadLink, OpenForReading, OpenForWriting, OpenForUpdate, Create, InspectOpen,
        Read, Write, Seek, Truncate, Sync, Close, Rename, Remove, SyncFolder,
    };

    // The call'th call of step (counted from 1) fails with error; 0: every call.
    void failAt(Step step, int error, int call = 0) { faults_[step] = {std::error_code(error, std::generic_category()), call}; }
    // How often step was called.
    int calls(Step step) const
    {
        const auto found = calls_.find(step);
        return found == calls_.end() ? 0 : found->second;
    }

    // At most this many bytes go out per write.
    std::size_t writePiece = static_cast<std::size_t>(-1);
    // Each read and write first reports this many interruptions (EINTR).
    int interruptionsPerCall = 0;
    // Whatever stands at a path looks like a regular file until it is opened, as
    // if it had been put there between the look and the open.
    bool swappedAfterLook = false;
    // The bytes all reads returned.
    std::size_t bytesRead = 0;

    std::error_code inspect(const std::filesystem::path& path, bool followLinks, NodeInfo& info) override
    {
        const std::error_code error = step(Step::Inspect, [&] { return real().inspect(path, followLinks, info); });
        if (!error && swappedAfterLook && info.kind != NodeKind::Missing)
            info.kind = NodeKind::Regular;
        return error;
    }
    std::error_code readLink(const std::filesystem::path& path, std::filesystem::path& target) override
    {
        return step(Step::ReadLink, [&] { return real().readLink(path, target); });
    }
    std::error_code openForReading(const std::filesystem::path& path, FileHandle& handle) override
    {
        return step(Step::OpenForReading, [&] { return real().openForReading(path, handle); });
    }
    std::error_code openForWriting(const std::filesystem::path& path, FileHandle& handle) override
    {
        return step(Step::OpenForWriting, [&] { return real().openForWriting(path, handle); });
    }
    std::error_code openForUpdate(const std::filesystem::path& path, FileHandle& handle) override
    {
        return step(Step::OpenForUpdate, [&] { return real().openForUpdate(path, handle); });
    }
    std::error_code createExclusive(const std::filesystem::path& path, std::optional<std::uint32_t> permissions,
                                    FileHandle& handle) override
    {
        return step(Step::Create, [&] { return real().createExclusive(path, permissions, handle); });
    }
    FileHandle standardOutput() override { return real().standardOutput(); }
    std::error_code inspectOpen(FileHandle handle, NodeInfo& info) override
    {
        return step(Step::InspectOpen, [&] { return real().inspectOpen(handle, info); });
    }
    std::error_code read(FileHandle handle, std::span<std::byte> into, std::size_t& done) override
    {
        done = 0;
        if (interrupt())
            return std::make_error_code(std::errc::interrupted);
        const std::error_code error = step(Step::Read, [&] { return real().read(handle, into, done); });
        bytesRead += done;
        return error;
    }
    std::error_code write(FileHandle handle, std::span<const std::byte> bytes, std::size_t& done) override
    {
        done = 0;
        if (interrupt())
            return std::make_error_code(std::errc::interrupted);
        return step(Step::Write,
                    [&] { return real().write(handle, bytes.first(std::min(bytes.size(), writePiece)), done); });
    }
    std::error_code seek(FileHandle handle, std::uint64_t offset) override
    {
        return step(Step::Seek, [&] { return real().seek(handle, offset); });
    }
    std::error_code truncate(FileHandle handle, std::uint64_t size) override
    {
        return step(Step::Truncate, [&] { return real().truncate(handle, size); });
    }
    std::error_code sync(FileHandle handle) override
    {
        return step(Step::Sync, [&] { return real().sync(handle); });
    }
    std::error_code close(FileHandle handle) override
    {
        // The handle goes whatever the close reports, as the system's does.
        const std::error_code closed = real().close(handle);
        return step(Step::Close, [&] { return closed; });
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return step(Step::Rename, [&] { return real().rename(from, to); });
    }
    std::error_code remove(const std::filesystem::path& path) override
    {
        return step(Step::Remove, [&] { return real().remove(path); });
    }
    std::error_code syncFolder(const std::filesystem::path& folder) override
    {
        return step(Step::SyncFolder, [&] { return real().syncFolder(folder); });
    }

private:
    struct Fault {
        std::error_code error;
        int call = 0;
    };

    static FileSystem& real() { return systemFileSystem(); }

    template <typename Call>
    std::error_code step(Step which, Call call)
    {
        const int number = ++calls_[which];
        const auto fault = faults_.find(which);
        if (fault != faults_.end() && (fault->second.call == 0 || fault->second.call == number))
            return fault->second.error;
        return call();
    }

    bool interrupt()
    {
        if (interrupted_ < interruptionsPerCall) {
            ++interrupted_;
            return true;
        }
        interrupted_ = 0;
        return false;
    }

    std::map<Step, Fault> faults_;
    std::map<Step, int> calls_;
    int interrupted_ = 0;
};

}  // namespace korvane::test
