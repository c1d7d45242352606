#pragma once
// The one way the tool reads a file it is given (a settings file, a firmware
// image, an INI file): only a regular file is read, and never more of it than its
// format allows.
//
// What stands at the path is looked at before it is opened, so a FIFO, a device
// or a folder is refused without being opened; it is then opened without blocking
// and looked at again on the open file, so that a FIFO put in its place between
// the look and the open is refused too instead of hanging the program. A symbolic
// link to a regular file is read as that file.
//
// Threading: no state; any thread.

#include "core/files/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <vector>
#include <system_error>

namespace korvane {

struct FileRead {
    std::error_code error;  // none: bytes holds what was read
    std::vector<std::uint8_t> bytes;
    // The file's size when it was opened, or the bytes found so far when it grew
    // past the limit while it was read.
    std::uint64_t size = 0;
    // Whether bytes is the whole file (false: cut at the limit).
    bool whole = true;
};

// What to do with a file that holds more than the limit.
enum class BeyondLimit {
    Cut,     // read its first limit bytes; whole is false
    Refuse,  // read nothing; the error is "File too large" (EFBIG)
};

FileRead readRegularFile(const std::filesystem::path& path, std::uint64_t limit, BeyondLimit beyond,
                         FileSystem& files = systemFileSystem());

}  // namespace korvane
