#pragma once
// Runs code as the unprivileged user "nobody", in a child process, so that tests
// run by root can still see what a user without rights sees.

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {

inline constexpr int NobodyCouldNotStart = 125;

// Forks, drops to nobody (uid and gid 65534, no supplementary groups) and returns
// the exit status of body run there, or NobodyCouldNotStart when the change of
// user failed. Call it while the test runs no other threads.
inline int InChildAsNobody(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(NobodyCouldNotStart);
        ::_exit(body());
    }
    if (child < 0)
        return NobodyCouldNotStart;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvane::test
