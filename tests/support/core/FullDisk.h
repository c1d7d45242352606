#pragma once
// A real full disk: a tiny file system of its own (tmpfs, 64 KiB) mounted in a
// temporary folder, which fill() then fills to its last page, so that any new data
// fails with "No space left on device". Mounting needs root (and the right to
// mount, which some containers withhold); without it the test skips, saying why.
// CI runs the suite as root.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace korvane::test {

class FullDisk {
public:
    FullDisk()
    {
        if (::geteuid() != 0) {
            whyNot_ = "a full file system needs root to mount a tmpfs; this test runs without it";
            return;
        }
        mountPoint_ = folder_.filePath(QStringLiteral("disk"));
        QDir().mkpath(mountPoint_);
        if (::mount("tmpfs", QFile::encodeName(mountPoint_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0755") != 0) {
            whyNot_ = std::string("cannot mount a tmpfs for a full file system: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    QString path(const QString& name) const { return QDir(mountPoint_).filePath(name); }

    // Takes every free page with one filler file; true when the disk is then full.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(path(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string piece(4096, 'f');
        int error = 0;
        while (error == 0) {
            if (::write(fd, piece.data(), piece.size()) < 0)
                error = errno;
        }
        ::close(fd);
        return error == ENOSPC;
    }

private:
    QTemporaryDir folder_;
    QString mountPoint_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace korvane::test
