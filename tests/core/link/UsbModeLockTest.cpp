// The USB mode lock: one holder at a time across descriptors and processes, a test
// that takes nothing, gone when its holder dies, and kept out of folders and files
// that somebody else could have prepared.

#include "core/link/UsbModeLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/korvane-lock-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// The helper program, holding the lock in folder until its input closes.
class Holder {
public:
    explicit Holder(const std::string& folder)
    {
        int in[2], out[2];
        // Close-on-exec, so no helper keeps another's pipe (or its own input) open.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(USB_LOCK_HOLDER, USB_LOCK_HOLDER, folder.c_str(), "hold", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        char line[16] = {};
        const ssize_t n = ::read(out[0], line, sizeof line - 1);
        ::close(out[0]);
        answer = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    }
    ~Holder()
    {
        if (input >= 0)
            ::close(input);
        reap();
    }
    // Dies without giving anything back.
    void crash()
    {
        ::kill(pid, SIGKILL);
        reap();
    }

    std::string answer;

private:
    void reap()
    {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
    int input = -1;
};

TEST(UsbModeLock, OneHolderAtATimeAndTheTestTakesNothing)
{
    Folder folder;
    UsbModeLock first(folder.path), second(folder.path);
    EXPECT_FALSE(first.heldElsewhere());
    EXPECT_FALSE(first.held());  // testing took nothing
    ASSERT_TRUE(first.take());
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(first.heldElsewhere());

    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_FALSE(second.take());
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_FALSE(second.heldElsewhere());
    EXPECT_TRUE(second.take());
    EXPECT_TRUE(first.heldElsewhere());
}

TEST(UsbModeLock, AnotherProcessHoldsItUntilItEndsOrCrashes)
{
    Folder folder;
    UsbModeLock lock(folder.path);
    {
        Holder other(folder.path);
        ASSERT_EQ(other.answer, "held\n");
        EXPECT_TRUE(lock.heldElsewhere());
        EXPECT_FALSE(lock.take());
    }  // ends normally
    EXPECT_FALSE(lock.heldElsewhere());

    Holder crashing(folder.path);
    ASSERT_EQ(crashing.answer, "held\n");
    EXPECT_FALSE(lock.take());
    crashing.crash();
    EXPECT_TRUE(lock.take());

    Holder late(folder.path);
    EXPECT_EQ(late.answer, "refused\n");
}

TEST(UsbModeLock, PlantedLinkIsNotFollowed)
{
    Folder folder;
    const std::string target = folder.path + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (folder.path + "/UWM-12667599.lock").c_str()), 0);
    UsbModeLock lock(folder.path);
    lock.take();
    EXPECT_FALSE(lock.held());
    struct stat info {};
    EXPECT_NE(::stat(target.c_str(), &info), 0);  // nothing was created through the link
}

TEST(UsbModeLock, FolderOthersCanWriteIsNotUsed)
{
    Folder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    UsbModeLock lock(folder.path);
    EXPECT_TRUE(lock.path().empty());
    EXPECT_TRUE(lock.take());  // USB mode is then not guarded
    EXPECT_FALSE(lock.held());
}

TEST(UsbModeLock, RuntimeFolderOrAPrivateFolderInTmp)
{
    Folder runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";

    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    EXPECT_EQ(UsbModeLock().path(), runtime.path + "/UWM-12667599.lock");

    // Not private: the fallback folder of this user, made private.
    ASSERT_EQ(::chmod(runtime.path.c_str(), 0777), 0);
    const std::string fallback = "/tmp/korvane-" + std::to_string(::geteuid());
    EXPECT_EQ(UsbModeLock().path(), fallback + "/UWM-12667599.lock");
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace korvane
