// A serial port the user lacks the rights to: the failure says which group gives
// them; a port in use or missing gets no such hint.

#include "core/link/platform/SerialAccess.h"
#include "support/core/AsNobody.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

TEST(SerialAccess, PortNamesFromTheListLiveInDev)
{
    // Bare names get a /dev/ prefix; a name that holds a slash, absolute or relative, is kept as
    // given.
    const std::pair<std::string, std::string> cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyS1", "/dev/ttyS1"},
        {"/tmp/ttyKORVANE", "/tmp/ttyKORVANE"},
        {"./port", "./port"},
        {"../port", "../port"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SerialDevicePath(name), path) << name;
}

// A temporary folder others may enter, with files of given modes in it.
class SerialAccessFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing Xs in place, so the pattern must be a writable array, and
        // afterwards it holds the created folder's path.
        char pattern[] = "/tmp/korvane-serial-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // mkdtemp makes the folder 0700; 0755 lets a child running as nobody reach the files
        // inside it.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        // Files go before the folder because rmdir fails on a folder that still holds anything;
        // only files made through file() are removed.
        for (const auto& file : files)
            ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
    std::string file(const char* name, mode_t mode)
    {
        std::string path = folder + "/" + name;
        // The file is created 0600 and then given its mode by chmod, since the mode passed to open
        // is cut down by the umask while chmod sets it exactly.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        files.push_back(path);
        return path;
    }
    std::string folder;
    std::vector<std::string> files;
};

// What the probe prints when it opens port, as nobody or as this user.
std::string probe(const std::string& port, bool asNobody)
{
    int out[2];
    if (::pipe(out) != 0)
        return "<no pipe>";
    // In the child, stdout becomes the pipe's write end; 127 is returned only if execl fails, as a
    // successful exec never returns.
    const auto run = [&] {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(SERIAL_OPEN_PROBE, SERIAL_OPEN_PROBE, port.c_str(), static_cast<char*>(nullptr));
        return 127;
    };
    if (asNobody) {
        test::InChildAsNobody(run);
    } else if (const pid_t child = ::fork(); child == 0) {
        ::_exit(run());
    } else {
        ::waitpid(child, nullptr, 0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    // Reading ends at end of file, which comes only because the parent closed its own write end
    // first and the child has exited.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    return text;
}

TEST_F(SerialAccessFiles, RightsAreMissingOnlyWhereTheModeDeniesThem)
{
    const std::string closed = file("closed", 0600);
    const std::string open = file("open", 0666);
    const std::string missing = folder + "/missing";
    // Root passes the permission checks on any mode, so the denied case is checked in a child
    // running as nobody.
    if (::geteuid() == 0) {
        const auto lacks = [&] {
            return LacksDeviceAccess(closed) && !LacksDeviceAccess(open) && !LacksDeviceAccess(missing);
        };
        // The child exits 0 only if all three checks hold.
        EXPECT_EQ(test::InChildAsNobody([&] { return lacks() ? 0 : 1; }), 0);
        EXPECT_FALSE(LacksDeviceAccess(closed));  // root may open anything
    } else {
        // The owner may open a 0600 file, so a non-root run needs mode 0 to be denied.
        ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
        EXPECT_TRUE(LacksDeviceAccess(closed));
        EXPECT_FALSE(LacksDeviceAccess(open));
        EXPECT_FALSE(LacksDeviceAccess(missing));
    }
}

TEST_F(SerialAccessFiles, AUserWithoutRightsIsToldWhichGroupGivesThem)
{
    const std::string port = file("port", 0600);
    const bool root = ::geteuid() == 0;
    if (!root)
        ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    // The hint names whoever ran the probe: nobody when run as root, otherwise this user.
    const std::string user = root ? "nobody" : CurrentUserName();

    EXPECT_EQ(probe(port, root), "Unable to open com port (Error: 13)\nThis user may not use the port. Members of the "
                                 "group \"dialout\" may: add the user (sudo adduser " + user + " dialout), then log in again.");
    // No rights are missing for a device that is not there.
    EXPECT_EQ(probe(folder + "/missing", root), "Unable to open com port (Error: 2)");
}

}  // namespace
}  // namespace korvane
