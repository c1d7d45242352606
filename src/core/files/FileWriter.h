#pragma once
// The one way the tool writes a file: alignment files, UI.INI and SYSTEM.INI, the
// user's settings, traces. Every write, sync and close is checked, and a failure
// comes back as the system's error; only a regular file is ever replaced or
// written (a FIFO, a device or a folder at the path is refused, so writing to
// "/dev/null" can never replace the device with a file).
//
// A symbolic link at the path is followed to the file it names, so the link stays
// a link and its file gets the new contents (a dangling link gets its file made).
//
// Threading: no state beyond the objects'; a StreamedFileWriter belongs to one
// thread at a time.

#include "core/files/FileSystem.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvane {

// What replaceFile does when the folder refuses new files (no permission to create
// the file beside the target).
enum class WhenFolderRefuses {
    Fail,
    // Write an existing target in place. The bytes it held are kept in memory
    // first and written back when the write fails, so that a failure leaves the
    // old contents (a crash in the middle of the write can still tear them). A
    // target larger than 1 MiB is not written in place; the refusal stands.
    WriteInPlace,
};

// Replaces the whole file at path with bytes, or creates it: the bytes go into a
// new file beside it (created exclusively, with the old file's permission bits),
// which is synced, closed and renamed over the target; the folder is synced
// afterwards where the system can. On any failure the new file is removed, the old
// file is left as it was, and the system's error is returned.
std::error_code replaceFile(const std::filesystem::path& path, std::string_view bytes,
                            WhenFolderRefuses whenRefused = WhenFolderRefuses::Fail,
                            FileSystem& files = systemFileSystem());

// Whether replaceFile may write path: nothing stands there, or a regular file does
// (through symbolic links); else the error it would report. For checks before any
// work starts; replaceFile checks again itself.
std::error_code checkReplaceable(const std::filesystem::path& path, FileSystem& files = systemFileSystem());

// Writes bytes to the program's standard output, all of them, checked.
std::error_code writeStandardOutput(std::string_view bytes, FileSystem& files = systemFileSystem());

// A file written piece by piece as things happen (a trace): it is created or
// emptied when opened and written in place, never renamed, so it holds everything
// written up to the moment the program ends, however it ends. Every write is
// checked; the first failure is kept, and nothing is written after it, so the file
// stays whole up to that point.
class StreamedFileWriter {
public:
    // Opens the file at path (error() says why when it cannot be).
    explicit StreamedFileWriter(const std::filesystem::path& path, FileSystem& files = systemFileSystem());
    ~StreamedFileWriter();
    StreamedFileWriter(const StreamedFileWriter&) = delete;
    StreamedFileWriter& operator=(const StreamedFileWriter&) = delete;

    // Whether the file was opened and nothing has failed.
    bool good() const { return handle_.isOpen() && !error_; }
    // The first failure: of the open, a write, the sync or the close.
    std::error_code error() const { return error_; }

    // Writes bytes whole; false when this or an earlier step failed.
    bool write(std::string_view bytes);
    // Syncs and closes the file; the first failure of all. Idempotent.
    std::error_code close();

private:
    void fail(std::error_code error);

    FileSystem& files_;
    FileHandle handle_;
    std::error_code error_;
};

}  // namespace korvane
