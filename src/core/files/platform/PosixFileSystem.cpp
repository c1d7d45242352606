/*
 * Implements FileSystem over POSIX calls; each FileHandle carries a raw descriptor. Each method
 * returns an error_code built from errno, empty on success, and hands results back through
 * out-parameters. Files are opened through openWith, so they share one set of flags. inspect
 * counts a missing path as success with a default NodeInfo. systemFileSystem returns one shared
 * instance.
 */
#include "core/files/platform/PosixFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// errno must be read straight after the failing call, before another call can change it.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// The POSIX calls wrapped here return -1 on failure.
std::error_code result(int returned)
{
    return returned < 0 ? lastError() : std::error_code();
}

NodeKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return NodeKind::Regular;
    if (S_ISDIR(mode))
        return NodeKind::Directory;
    if (S_ISLNK(mode))
        return NodeKind::SymbolicLink;
    if (S_ISFIFO(mode))
        return NodeKind::Fifo;
    if (S_ISCHR(mode))
        return NodeKind::CharacterDevice;
    if (S_ISBLK(mode))
        return NodeKind::BlockDevice;
    if (S_ISSOCK(mode))
        return NodeKind::Socket;
    return NodeKind::Other;
}

NodeInfo infoOf(const struct stat& status)
{
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    return {kindOf(status.st_mode), static_cast<std::uint64_t>(status.st_size),
            static_cast<std::uint32_t>(status.st_mode & 07777)};
}

int fd(FileHandle handle)
{
    return static_cast<int>(handle.value);
}

// Every descriptor opened here: closed on exec, never the controlling terminal,
// never a wait for the other end of a FIFO.
constexpr int CommonFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::error_code openWith(const std::filesystem::path& path, int flags, mode_t mode, FileHandle& handle)
{
    const int opened = ::open(path.c_str(), flags | CommonFlags, mode);
    if (opened < 0)
        return lastError();
    handle.value = opened;
    return {};
}

}  // namespace

std::error_code PosixFileSystem::inspect(const std::filesystem::path& path, bool followLinks, NodeInfo& info)
{
    struct stat status {};
    // Without following links, lstat reports a link itself as SymbolicLink.
    const int returned = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (returned < 0) {
        // A missing path is not an error: info is reset to its default value.
        if (errno == ENOENT) {
            info = {};
            return {};
        }
        return lastError();
    }
    info = infoOf(status);
    return {};
}

std::error_code PosixFileSystem::readLink(const std::filesystem::path& path, std::filesystem::path& target)
{
    std::error_code error;
    target = std::filesystem::read_symlink(path, error);
    return error;
}

std::error_code PosixFileSystem::openForReading(const std::filesystem::path& path, FileHandle& handle)
{
    return openWith(path, O_RDONLY, 0, handle);
}

std::error_code PosixFileSystem::openForWriting(const std::filesystem::path& path, FileHandle& handle)
{
    // There is no O_TRUNC, so an existing file keeps any bytes beyond those written unless
    // truncate is called. New files get 0666 less the umask.
    return openWith(path, O_WRONLY | O_CREAT, 0666, handle);
}

std::error_code PosixFileSystem::openForUpdate(const std::filesystem::path& path, FileHandle& handle)
{
    // Without O_CREAT, the file must already exist.
    return openWith(path, O_RDWR, 0, handle);
}

std::error_code PosixFileSystem::createExclusive(const std::filesystem::path& path,
                                                 std::optional<std::uint32_t> permissions, FileHandle& handle)
{
    // Created for the owner alone and opened up afterwards, so that the bits asked
    // for hold whatever the umask says, as they did on the file being replaced.
    if (const std::error_code error = openWith(path, O_WRONLY | O_CREAT | O_EXCL, permissions ? 0600 : 0666, handle))
        return error;
    // With permissions 0644 and umask 077, the file is created as 0600, and fchmod then sets
    // exactly 0644.
    if (permissions && ::fchmod(fd(handle), static_cast<mode_t>(*permissions)) < 0) {
        // Taken before close and unlink can overwrite errno.
        const std::error_code error = lastError();
        ::close(fd(handle));
        ::unlink(path.c_str());
        // A cleared handle keeps the caller from using the closed descriptor.
        handle = {};
        return error;
    }
    return {};
}

FileHandle PosixFileSystem::standardOutput()
{
    // This handle is never closed; close skips it.
    return {STDOUT_FILENO};
}

std::error_code PosixFileSystem::inspectOpen(FileHandle handle, NodeInfo& info)
{
    struct stat status {};
    if (::fstat(fd(handle), &status) < 0)
        return lastError();
    info = infoOf(status);
    return {};
}

std::error_code PosixFileSystem::read(FileHandle handle, std::span<std::byte> into, std::size_t& done)
{
    done = 0;
    // A single read can return fewer bytes than asked, and returns 0 at end of file.
    const ssize_t got = ::read(fd(handle), into.data(), into.size());
    if (got < 0)
        return lastError();
    done = static_cast<std::size_t>(got);
    return {};
}

std::error_code PosixFileSystem::write(FileHandle handle, std::span<const std::byte> bytes, std::size_t& done)
{
    done = 0;
    // A single write can put fewer bytes than asked.
    const ssize_t put = ::write(fd(handle), bytes.data(), bytes.size());
    if (put < 0)
        return lastError();
    done = static_cast<std::size_t>(put);
    return {};
}

std::error_code PosixFileSystem::seek(FileHandle handle, std::uint64_t offset)
{
    // lseek returns the new offset as off_t, which may not fit in the int that result takes, so it
    // is tested here.
    return ::lseek(fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0 ? lastError() : std::error_code();
}

std::error_code PosixFileSystem::truncate(FileHandle handle, std::uint64_t size)
{
    return result(::ftruncate(fd(handle), static_cast<off_t>(size)));
}

std::error_code PosixFileSystem::sync(FileHandle handle)
{
    return result(::fsync(fd(handle)));
}

std::error_code PosixFileSystem::close(FileHandle handle)
{
    // Standard output stays open for the rest of the process.
    if (fd(handle) == STDOUT_FILENO)
        return {};
    // Linux frees the descriptor even when close reports an error, so it is never
    // retried; the error (EIO, ENOSPC on some file systems) is the caller's news.
    return result(::close(fd(handle)));
}

std::error_code PosixFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return result(::rename(from.c_str(), to.c_str()));
}

std::error_code PosixFileSystem::remove(const std::filesystem::path& path)
{
    return result(::unlink(path.c_str()));
}

std::error_code PosixFileSystem::syncFolder(const std::filesystem::path& folder)
{
    // An empty folder means the current directory. O_DIRECTORY makes the open fail on a
    // non-directory. The fsync on the folder makes its entries, such as a finished rename,
    // durable.
    const int opened = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return lastError();
    const std::error_code error = result(::fsync(opened));
    ::close(opened);
    // The fsync result is returned; the close result is not.
    return error;
}

FileSystem& systemFileSystem()
{
    // Created on the first call; C++ makes this initialisation safe across threads.
    static PosixFileSystem files;  // holds no state
    return files;
}

}  // namespace korvane
