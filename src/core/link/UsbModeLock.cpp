#include "core/link/UsbModeLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// A folder we may keep the lock in: a real folder (not a link), ours, and not
// writable by anybody else, so nobody can swap the lock file under us.
bool privateFolder(const std::string& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && privateFolder(runtime))
        return runtime;
    // Without a runtime folder: a folder of our own in /tmp, made private.
    const std::string folder = "/tmp/korvane-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return privateFolder(folder) ? folder : std::string{};
}

}  // namespace

UsbModeLock::UsbModeLock(std::string folder)
{
    if (folder.empty())
        folder = runtimeFolder();
    else if (!privateFolder(folder))
        folder.clear();
    if (!folder.empty())
        path_ = folder + "/" + UsbModeLockName + ".lock";
}

UsbModeLock::~UsbModeLock()
{
    release();
}

int UsbModeLock::openFile() const
{
    if (path_.empty())
        return -1;
    // Never through a link someone planted; the descriptor stays out of children.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool UsbModeLock::heldElsewhere()
{
    if (held())
        return false;
    const int fd = openFile();
    if (fd < 0)
        return false;
    // A shared lock is refused only while somebody holds the exclusive one; it is
    // given back at once.
    const bool refused = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
}

bool UsbModeLock::take()
{
    if (held())
        return true;
    const int fd = openFile();
    if (fd < 0)
        return true;  // no place for a lock: USB mode is not guarded
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool refused = errno == EWOULDBLOCK;
        ::close(fd);
        return !refused;
    }
    fd_ = fd;
    return true;
}

void UsbModeLock::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
}

}  // namespace korvane
