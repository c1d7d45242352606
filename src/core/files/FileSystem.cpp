/*
 * Gives FileError values a std::error_category of their own with fixed English messages. It also
 * maps each NodeKind to the error reported when a node at a path is no regular file: the system's
 * codes for a missing path or a folder, FileError codes for the rest.
 */
#include "core/files/FileSystem.h"

#include <string>

namespace korvane {

namespace {

class FileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "korvane.files"; }
    std::string message(int value) const override
    {
        switch (static_cast<FileError>(value)) {
        case FileError::NamedPipe: return "Not a regular file (named pipe)";
        case FileError::CharacterDevice: return "Not a regular file (character device)";
        case FileError::BlockDevice: return "Not a regular file (block device)";
        case FileError::Socket: return "Not a regular file (socket)";
        case FileError::SpecialFile: return "Not a regular file";
        }
        // Reached by any integer outside FileError, since the switch covers only its enumerators.
        return "Unknown file error";
    }
};

}  // namespace

const std::error_category& fileErrorCategory()
{
    // A single function-local instance, so codes from this category compare equal by the
    // category's address; its construction is thread-safe in C++11 and later.
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError error)
{
    return {static_cast<int>(error), fileErrorCategory()};
}

std::error_code notRegularFileError(NodeKind kind)
{
    switch (kind) {
    // Regular yields an empty code, so a caller can treat the result as "no error".
    case NodeKind::Regular: return {};
    case NodeKind::Missing: return std::make_error_code(std::errc::no_such_file_or_directory);
    case NodeKind::Directory: return std::make_error_code(std::errc::is_a_directory);
    // The FileError becomes a std::error_code through the is_error_code_enum specialization and
    // this file's make_error_code.
    case NodeKind::Fifo: return FileError::NamedPipe;
    case NodeKind::CharacterDevice: return FileError::CharacterDevice;
    case NodeKind::BlockDevice: return FileError::BlockDevice;
    case NodeKind::Socket: return FileError::Socket;
    // A symbolic link, which only an unfollowed inspect reports, and any other node both get the
    // generic message.
    case NodeKind::SymbolicLink:
    case NodeKind::Other: break;
    }
    return FileError::SpecialFile;
}

}  // namespace korvane
