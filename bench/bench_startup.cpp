// Start-up time and resident memory of the window against an empty Qt Widgets
// window, each started as a process many times, in turns:
//
//   start-up   from just before the process is spawned to its window's first
//              paint, as the program's shown probe reports it (gui/ShownProbe.h,
//              KORVANE_ALIGN_EXIT_WHEN_SHOWN); a guard: at most 1.5 x the empty window
//   memory     the process's peak resident set once the start has settled: up to
//              0.1 s after that paint, so the work a window defers to just after
//              its first paint counts and its teardown does not (the probe's
//              "peak" line); a guard: at most 1.35 x the empty window
//
// The window runs as a copy in a temporary folder, so its INI files are its own
// (written by a first, untimed start, as a first start does), with the user's
// config and runtime folders pointed there too. It opens no link at start: it only
// lists the serial ports and USB devices present. Each program gets one untimed
// start first, so both are timed from a warm file cache. The platform is Qt's
// offscreen one unless QT_QPA_PLATFORM says otherwise. The guards hold for a real
// display (QT_QPA_PLATFORM=xcb under xvfb-run): offscreen, the empty window draws
// no text and so never loads a font, which the window cannot avoid.
//
// Usage: bench_startup [runs]   (default 20 of each)

#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double StartUpTarget = 1.5;
constexpr double MemoryTarget = 1.35;

using korvane::bench::fail;
using korvane::bench::median;

struct Start {
    double shownMs = 0;
    double peakRssMiB = 0;
};

// Starts program with the given environment, reads its "shown <ns>" line and waits
// for its end.
Start startOnce(const std::string& program, const std::vector<std::string>& environment)
{
    int out[2];
    if (::pipe(out) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const auto before = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0)
        fail("cannot start " + program);

    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program + " did not end normally; it printed: " + output);

    const std::size_t at = output.find("shown ");
    if (at == std::string::npos)
        fail(program + " did not report its window shown; it printed: " + output);
    const long long shownNs = std::atoll(output.c_str() + at + 6);
    const std::size_t peakAt = output.find("peak ");
    const long peakKiB = peakAt == std::string::npos ? -1 : std::atol(output.c_str() + peakAt + 5);
    if (peakKiB <= 0)
        fail(program + " did not report its peak resident set; it printed: " + output);
    const long long beforeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
    return {double(shownNs - beforeNs) / 1e6, double(peakKiB) / 1024.0};
}

struct Series {
    std::vector<double> ms;
    std::vector<double> mib;
};

void printRow(const char* name, const Series& s)
{
    std::printf("  %-14s %8.1f ms  (%6.1f .. %6.1f)   %6.1f MiB  (%5.1f .. %5.1f)\n", name, median(s.ms),
                *std::min_element(s.ms.begin(), s.ms.end()), *std::max_element(s.ms.begin(), s.ms.end()),
                median(s.mib), *std::min_element(s.mib.begin(), s.mib.end()),
                *std::max_element(s.mib.begin(), s.mib.end()));
}

void printRatio(const char* what, double ratio, double target)
{
    std::printf("  %-20s %5.2f   target <= %.2f   %s\n", what, ratio, target, ratio <= target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    namespace fs = std::filesystem;

    char folderTemplate[] = "/tmp/bench_startup.XXXXXX";
    if (!::mkdtemp(folderTemplate))
        fail("no temporary folder");
    const fs::path folder = folderTemplate;
    fs::create_directories(folder / "app");
    fs::create_directories(folder / "config");
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    const fs::path window = folder / "app" / "korvane-align";
    fs::copy_file(KORVANE_ALIGN_PATH, window);

    // This process's environment, with the benchmark's folders, the shown probe and
    // a platform.
    std::vector<std::string> environment;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
    environment.push_back("KORVANE_ALIGN_EXIT_WHEN_SHOWN=1");
    if (!platform || !*platform)
        environment.push_back("QT_QPA_PLATFORM=offscreen");

    std::printf("bench_startup: %d starts of each, platform %s, machine load (1/5/15 min) before: %s\n\n", runs,
                platform && *platform ? platform : "offscreen", korvane::bench::machineLoad().c_str());

    startOnce(window.string(), environment);  // writes its UI.INI, warms the cache
    startOnce(KORVANE_EMPTY_WINDOW_PATH, environment);
    Series tool;
    Series empty;
    for (int i = 0; i < runs; ++i) {
        const Start t = startOnce(window.string(), environment);
        tool.ms.push_back(t.shownMs);
        tool.mib.push_back(t.peakRssMiB);
        const Start e = startOnce(KORVANE_EMPTY_WINDOW_PATH, environment);
        empty.ms.push_back(e.shownMs);
        empty.mib.push_back(e.peakRssMiB);
    }
    fs::remove_all(folder);

    std::printf("start-up to the window shown (median, fastest .. slowest), peak resident memory (median, range)\n");
    printRow("korvane-align", tool);
    printRow("empty window", empty);
    printRatio("start-up ratio", median(tool.ms) / median(empty.ms), StartUpTarget);
    printRatio("memory ratio", median(tool.mib) / median(empty.mib), MemoryTarget);
    std::printf("\nmachine load after: %s\n", korvane::bench::machineLoad().c_str());
    return 0;
}
