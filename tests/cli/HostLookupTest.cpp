// Looking up a target's host: an address stands for itself, a name is looked up,
// and a lookup that cannot run says why instead of calling the name unknown.

#include "cli/HostLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace korvane::cli {
namespace {

// Takes every descriptor the process may still open, for as long as it lives.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorsUsedUp()
    {
        for (const int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(HostLookup, AnAddressStandsForItselfAndANameIsLookedUp)
{
    EXPECT_EQ(ipv4Address("127.0.0.1").ipv4, QStringLiteral("127.0.0.1"));
    const HostAddress local = ipv4Address("localhost");
    EXPECT_EQ(local.ipv4, QStringLiteral("127.0.0.1")) << local.error.toStdString();
}

TEST(HostLookup, ALookupWithoutADescriptorLeftSaysSoInsteadOfCallingTheNameUnknown)
{
    std::optional<DescriptorsUsedUp> usedUp(std::in_place);
    const HostAddress found = ipv4Address("localhost");
    usedUp.reset();
    EXPECT_FALSE(found.ipv4);
    EXPECT_EQ(found.error.toStdString(),
              "the name could not be looked up: " + std::string(std::strerror(EMFILE)));
}

}  // namespace
}  // namespace korvane::cli
