#include "core/files/FileWriter.h"

#include <cstdio>
#include <random>
#include <string>

namespace korvane {

namespace {

// As many links as the system itself follows before it gives up (Linux: 40).
constexpr int MaximumLinkHops = 40;
// Names tried for the new file before giving up on a folder full of them.
constexpr int TemporaryNameAttempts = 100;
// The target's name in the new file's name is cut to this many bytes, so that the
// new name stays within the system's limit for a name.
constexpr std::size_t TemporaryStemBytes = 200;

// The largest file written in place (WhenFolderRefuses::WriteInPlace): all of its
// old contents are kept in memory meanwhile.
constexpr std::uint64_t InPlaceSizeLimit = 1024 * 1024;

// What a symbolic link at path, and any links it leads to, name in the end.
std::error_code resolveLinks(std::filesystem::path path, FileSystem& files, std::filesystem::path& resolved,
                             NodeInfo& info)
{
    for (int hop = 0;; ++hop) {
        if (const std::error_code error = files.inspect(path, false, info))
            return error;
        if (info.kind != NodeKind::SymbolicLink) {
            resolved = path;
            return {};
        }
        if (hop == MaximumLinkHops)
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        std::filesystem::path target;
        if (const std::error_code error = files.readLink(path, target))
            return error;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

// The file replaceFile or StreamedFileWriter writes for path: missing or regular.
std::error_code writableTarget(const std::filesystem::path& path, FileSystem& files, std::filesystem::path& target,
                               NodeInfo& info)
{
    if (const std::error_code error = resolveLinks(path, files, target, info))
        return error;
    if (info.kind != NodeKind::Missing && info.kind != NodeKind::Regular)
        return notRegularFileError(info.kind);
    return {};
}

std::error_code writeAll(FileSystem& files, FileHandle handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        std::size_t done = 0;
        const std::error_code error =
            files.write(handle, std::as_bytes(std::span(bytes.data(), bytes.size())), done);
        if (error == std::errc::interrupted)
            continue;
        if (error)
            return error;
        if (done == 0)  // no progress and no reason: never loop on it
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(done);
    }
    return {};
}

std::error_code readAll(FileSystem& files, FileHandle handle, std::size_t count, std::string& bytes)
{
    bytes.resize(count);
    std::size_t filled = 0;
    while (filled < count) {
        std::size_t done = 0;
        const std::error_code error =
            files.read(handle, std::as_writable_bytes(std::span(bytes.data() + filled, count - filled)), done);
        if (error == std::errc::interrupted)
            continue;
        if (error)
            return error;
        if (done == 0)
            break;
        filled += done;
    }
    bytes.resize(filled);
    return {};
}

std::filesystem::path temporaryPath(const std::filesystem::path& target)
{
    thread_local std::mt19937 random{std::random_device{}()};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
    auto name = target.filename().native();
    name.resize(std::min(name.size(), TemporaryStemBytes));
    name.insert(name.begin(), '.');
    return target.parent_path() / (name + std::filesystem::path(suffix).native());
}

bool folderRefused(std::error_code error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// Keeps the first error of a sequence of steps.
struct FirstError {
    std::error_code error;
    void operator()(std::error_code next)
    {
        if (!error)
            error = next;
    }
};

// Writes bytes over the regular file at target without a new file beside it, as
// the answer to the folder's refusal of a new file.
std::error_code writeInPlace(const std::filesystem::path& target, std::string_view bytes, FileSystem& files,
                             std::error_code refusal)
{
    FileHandle handle;
    if (const std::error_code error = files.openForUpdate(target, handle))
        return error;
    NodeInfo info;
    FirstError first;
    first(files.inspectOpen(handle, info));
    if (!first.error && info.kind != NodeKind::Regular)
        first(notRegularFileError(info.kind));
    // A file too large to keep in memory cannot be put back: the refusal stands.
    if (!first.error && info.size > InPlaceSizeLimit)
        first(refusal);
    // The old contents, to put back if the write fails.
    std::string old;
    if (!first.error)
        first(readAll(files, handle, info.size, old));
    if (first.error) {
        files.close(handle);
        return first.error;
    }

    first(files.seek(handle, 0));
    if (!first.error)
        first(writeAll(files, handle, bytes));
    if (!first.error && info.size > bytes.size())
        first(files.truncate(handle, bytes.size()));
    if (!first.error)
        first(files.sync(handle));
    if (first.error) {
        // Every byte put back lies where the file had room before, so this needs
        // no space the file system may lack.
        if (!files.seek(handle, 0))
            writeAll(files, handle, old);
        files.truncate(handle, info.size);
        files.sync(handle);
        files.close(handle);
        return first.error;
    }
    return files.close(handle);
}

}  // namespace

std::error_code replaceFile(const std::filesystem::path& path, std::string_view bytes, WhenFolderRefuses whenRefused,
                            FileSystem& files)
{
    std::filesystem::path target;
    NodeInfo info;
    if (const std::error_code error = writableTarget(path, files, target, info))
        return error;
    const bool exists = info.kind == NodeKind::Regular;
    // The old file's permission bits, without set-user and set-group bits.
    const std::optional<std::uint32_t> permissions =
        exists ? std::optional<std::uint32_t>(info.permissions & 0777) : std::nullopt;

    std::filesystem::path temporary;
    FileHandle handle;
    std::error_code created;
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        temporary = temporaryPath(target);
        created = files.createExclusive(temporary, permissions, handle);
        if (created != std::errc::file_exists)
            break;
    }
    if (created) {
        if (exists && whenRefused == WhenFolderRefuses::WriteInPlace && folderRefused(created))
            return writeInPlace(target, bytes, files, created);
        return created;
    }

    FirstError first;
    first(writeAll(files, handle, bytes));
    if (!first.error)
        first(files.sync(handle));
    first(files.close(handle));
    if (!first.error)
        first(files.rename(temporary, target));
    if (first.error) {
        files.remove(temporary);
        return first.error;
    }
    // The rename is done and the old file gone: a folder that cannot be synced
    // (some file systems cannot) changes nothing about the result.
    files.syncFolder(target.parent_path());
    return {};
}

std::error_code checkReplaceable(const std::filesystem::path& path, FileSystem& files)
{
    std::filesystem::path target;
    NodeInfo info;
    return writableTarget(path, files, target, info);
}

std::error_code writeStandardOutput(std::string_view bytes, FileSystem& files)
{
    return writeAll(files, files.standardOutput(), bytes);
}

// ---- StreamedFileWriter

StreamedFileWriter::StreamedFileWriter(const std::filesystem::path& path, FileSystem& files) : files_(files)
{
    std::filesystem::path target;
    NodeInfo info;
    if (const std::error_code error = writableTarget(path, files_, target, info)) {
        error_ = error;
        return;
    }
    if (const std::error_code error = files_.openForWriting(target, handle_)) {
        error_ = error;
        return;
    }
    // Looked at again on the open file: something else may have taken its place.
    FirstError first;
    first(files_.inspectOpen(handle_, info));
    if (!first.error && info.kind != NodeKind::Regular)
        first(notRegularFileError(info.kind));
    if (!first.error)
        first(files_.truncate(handle_, 0));
    if (first.error) {
        files_.close(handle_);
        handle_ = {};
        error_ = first.error;
    }
}

StreamedFileWriter::~StreamedFileWriter()
{
    close();
}

void StreamedFileWriter::fail(std::error_code error)
{
    if (!error_)
        error_ = error;
}

bool StreamedFileWriter::write(std::string_view bytes)
{
    if (!good())
        return false;
    fail(writeAll(files_, handle_, bytes));
    return good();
}

std::error_code StreamedFileWriter::close()
{
    if (!handle_.isOpen())
        return error_;
    if (!error_)
        fail(files_.sync(handle_));
    fail(files_.close(handle_));
    handle_ = {};
    return error_;
}

}  // namespace korvane
