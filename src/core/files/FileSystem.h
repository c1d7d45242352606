#pragma once
// The system calls the file reader and writer make (FileReader.h, FileWriter.h),
// behind an interface of our own: the program uses systemFileSystem() (POSIX, in
// platform/), tests inject failures at any step, and another platform supplies its
// own implementation without touching the reader or the writer.
//
// Every call reports the system's error as a std::error_code (none on success)
// and does one step only: retrying after an interruption and finishing a partial
// write are the caller's business, so that a test can inject both.
//
// Threading: the implementations hold no state; calls may come from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace korvane {

enum class NodeKind {
    Missing,  // nothing stands at the path
    Regular,
    Directory,
    SymbolicLink,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    Other,
};

struct NodeInfo {
    NodeKind kind = NodeKind::Missing;
    std::uint64_t size = 0;
    std::uint32_t permissions = 0;  // the permission bits (rwx for user, group and others, and the special bits)
};

// An open file of a FileSystem; only the FileSystem that opened it understands it.
struct FileHandle {
    std::intptr_t value = -1;
    bool isOpen() const { return value >= 0; }
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // What stands at path. followLinks: a final symbolic link is followed (a
    // dangling one reads as Missing); otherwise it is reported as SymbolicLink.
    // A missing path is no error.
    virtual std::error_code inspect(const std::filesystem::path& path, bool followLinks, NodeInfo& info) = 0;
    // The text of the symbolic link at path.
    virtual std::error_code readLink(const std::filesystem::path& path, std::filesystem::path& target) = 0;

    // Opens an existing file for reading without blocking, whatever stands there
    // (a FIFO without a writer, a device), and without making a terminal the
    // program's own.
    virtual std::error_code openForReading(const std::filesystem::path& path, FileHandle& handle) = 0;
    // Opens an existing file, or creates one, for writing, without cutting it short
    // and without blocking (a FIFO without a reader fails at once).
    virtual std::error_code openForWriting(const std::filesystem::path& path, FileHandle& handle) = 0;
    // Opens an existing file for reading and writing, without cutting it short and
    // without blocking.
    virtual std::error_code openForUpdate(const std::filesystem::path& path, FileHandle& handle) = 0;
    // Creates a new file that must not exist yet. permissions: the new file's bits;
    // none: the system's default for a new file (the umask applies).
    virtual std::error_code createExclusive(const std::filesystem::path& path,
                                            std::optional<std::uint32_t> permissions, FileHandle& handle) = 0;
    // The program's standard output, for writing; closing it is a no-op.
    virtual FileHandle standardOutput() = 0;

    // What the open file is.
    virtual std::error_code inspectOpen(FileHandle handle, NodeInfo& info) = 0;
    // One read from the current position: done is 0 at the end of the file.
    virtual std::error_code read(FileHandle handle, std::span<std::byte> into, std::size_t& done) = 0;
    // One write at the current position: done may be less than the bytes given.
    virtual std::error_code write(FileHandle handle, std::span<const std::byte> bytes, std::size_t& done) = 0;
    virtual std::error_code seek(FileHandle handle, std::uint64_t offset) = 0;
    virtual std::error_code truncate(FileHandle handle, std::uint64_t size) = 0;
    // Puts what was written onto the storage device.
    virtual std::error_code sync(FileHandle handle) = 0;
    // Closes the handle in every case; the error is what the close reported.
    virtual std::error_code close(FileHandle handle) = 0;

    // Renames from over to, replacing to when it is a file.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Puts the folder's entries (a rename into it) onto the storage device, where
    // the system can.
    virtual std::error_code syncFolder(const std::filesystem::path& folder) = 0;
};

// The running system's files.
FileSystem& systemFileSystem();

// The errors of our own that the reader and the writer report beside the
// system's: what stands where a file is read or replaced is no regular file.
enum class FileError {
    NamedPipe = 1,
    CharacterDevice,
    BlockDevice,
    Socket,
    SpecialFile,  // any other kind of node
};

const std::error_category& fileErrorCategory();
std::error_code make_error_code(FileError error);

// The error for a node that is no regular file: "Is a directory" (the system's
// words) for a folder, else our own words naming what stands there, e.g. "Not a
// regular file (named pipe)".
std::error_code notRegularFileError(NodeKind kind);

}  // namespace korvane

template <>
struct std::is_error_code_enum<korvane::FileError> : std::true_type {};
