// Times the command-line tool, run as a process, against processor simulators on
// 127.0.0.1 and sets today's figures beside their targets:
//
//   write      one memory slot written to 1, 10 and 50 processors in parallel;
//              target: the time for 50 at most 1.3 x the time for 1
//   flash      a 384 KiB image (the large-image flow) downloaded to 1 and 10
//              processors in parallel; target: 10 at most 1.5 x 1. Measured twice:
//              against simulators that answer at once, where the run is bound by
//              the machine's cores, and against simulators that wait before each
//              answer as a processor writing its flash does, where it shows whether
//              the tool itself takes the targets one after another
//   backup     the ten memory slots of one processor into a backup folder; target:
//              at most 1.05 x the protocol floor of ten read-backs; and of 1 and 50
//              processors in parallel; target: 50 at most 1.3 x 1
//   restore    a backup written into one processor and each slot read back to
//              verify it; target: at most 1.05 x the floor of ten writes and ten
//              read-backs
//   start-up   `korvane-align-cli --version`, from start to exit; target: < 50 ms
//
// Each time is the median of several runs. The protocol's own pacing is the floor
// of a write: a connect's model query, then 24 frames of which 23 wait 30 ms for the
// previous one, then the 500 ms closing wait; a read-back is 22 frames of which 21
// wait, then the same closing wait. A download has no pacing: it is a
// lock-step exchange that keeps a core busy, so beside each download time stands the
// processor time the tool and the simulators spent on it, and what that alone needs
// on this machine's cores. The machine's load is printed before and after, since the
// runs share its cores with whatever else runs.
//
// Usage: bench_cli [rounds]   (default 3; start-up runs 20 x rounds times)

#include "core/files/SettingsFile.h"
#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double WriteTarget = 1.3;
constexpr double FlashTarget = 1.5;
constexpr double StartUpTargetMs = 50;
constexpr double BackupFloorTarget = 1.05;
constexpr double BackupParallelTarget = 1.3;
constexpr int ModelQueryPaceMs = 30;
constexpr int WriteMs = 23 * 30 + 500;     // a write's paces and its closing wait
constexpr int ReadBackMs = 21 * 30 + 500;  // a read-back's paces and its closing wait
constexpr int WriteFloorMs = ModelQueryPaceMs + WriteMs;
constexpr int BackupFloorMs = ModelQueryPaceMs + 10 * ReadBackMs;
constexpr int RestoreFloorMs = ModelQueryPaceMs + 10 * (WriteMs + ReadBackMs);
constexpr std::size_t FlashImageSize = 393216;
// Each data packet carries one 256-byte flash page. A serial NOR flash programs a
// page in about 0.7 ms (a few ms at worst), and the processor checks the page and
// builds its answer besides; 2 ms before every answer (probes, start and end
// included) stands for that.
constexpr int FlashWriteDelayMs = 2;

using korvane::bench::fail;
using korvane::bench::median;

double cpuMs(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One run of the tool: its wall time, and the processor time it and the simulators
// (this process) spent meanwhile.
struct Timing {
    double wallMs = 0;
    double toolCpuMs = 0;
    double simulatorCpuMs = 0;
    // Frames and packets the first processor answered.
    std::size_t answers = 0;
};

// Runs the tool once; a failing run ends the benchmark.
Timing runTool(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    const double toolBefore = cpuMs(RUSAGE_CHILDREN);
    const double selfBefore = cpuMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(KORVANE_CLI_PATH), arguments);
    if (!process.waitForFinished(300000))
        fail("the tool did not end within 300 s");
    Timing timing;
    timing.wallMs = double(timer.nsecsElapsed()) / 1e6;
    timing.toolCpuMs = cpuMs(RUSAGE_CHILDREN) - toolBefore;
    timing.simulatorCpuMs = cpuMs(RUSAGE_SELF) - selfBefore;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail("the tool failed: " + process.readAllStandardOutput().toStdString() +
             process.readAllStandardError().toStdString());
    return timing;
}

// count simulators on 127.0.0.1 and the tool's target options for them.
struct Processors {
    std::vector<std::unique_ptr<procsim::Simulator>> sims;
    QStringList targets;

    // delayMs: how long each one waits before every answer.
    explicit Processors(int count, int delayMs = 0)
    {
        for (int i = 0; i < count; ++i) {
            sims.push_back(std::make_unique<procsim::Simulator>());
            sims.back()->setDelayMs(delayMs);
            targets << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(sims.back()->listenTcp(0, "127.0.0.1"));
        }
    }
};

// The run of median wall time among rounds, each against fresh simulators.
Timing timeParallel(int count, const QStringList& command, const QString& folder, int rounds, int delayMs = 0)
{
    std::vector<Timing> timings;
    for (int round = 0; round < rounds; ++round) {
        Processors processors(count, delayMs);
        timings.push_back(runTool(processors.targets + command, folder));
        timings.back().answers = processors.sims[0]->frames().size() + processors.sims[0]->packets().size();
    }
    std::sort(timings.begin(), timings.end(), [](const Timing& a, const Timing& b) { return a.wallMs < b.wallMs; });
    return timings[timings.size() / 2];
}

void printRatio(const char* what, double base, double parallel, double target)
{
    const double ratio = parallel / base;
    std::printf("  %-28s %6.2f   target <= %.2f   %s\n", what, ratio, target, ratio <= target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");

    std::printf("bench_cli: %d rounds, machine load (1/5/15 min) before: %s\n\n", rounds, korvane::bench::machineLoad().c_str());

    // Write one slot.
    korvane::SettingsValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = int(i * 7 % 90) + 10;
    if (!korvane::saveSettingsFile(folder.filePath(QStringLiteral("site.ZLT")), values).ok)
        fail("cannot write the settings file");
    const QStringList write = {QStringLiteral("write"), QStringLiteral("--slot"), QStringLiteral("1"),
                               QStringLiteral("site.ZLT")};
    std::printf("write one slot (protocol floor of one write: %d ms)\n", WriteFloorMs);
    std::vector<double> writes;
    for (int count : {1, 10, 50}) {
        writes.push_back(timeParallel(count, write, folder.path(), rounds).wallMs);
        std::printf("  %2d processor%s  %7.0f ms\n", count, count > 1 ? "s" : " ", writes.back());
    }
    printRatio("10 / 1", writes[0], writes[1], WriteTarget);
    printRatio("50 / 1", writes[0], writes[2], WriteTarget);

    // Back up and restore whole processors.
    const QStringList backup = {QStringLiteral("backup"), QStringLiteral("site"), QStringLiteral("--force")};
    std::printf("\nbackup of ten slots (protocol floor of ten read-backs: %d ms)\n", BackupFloorMs);
    std::vector<double> backups;
    for (int count : {1, 50}) {
        backups.push_back(timeParallel(count, backup, folder.path(), rounds).wallMs);
        std::printf("  %2d processor%s  %7.0f ms\n", count, count > 1 ? "s" : " ", backups.back());
    }
    printRatio("1 / protocol floor", BackupFloorMs, backups[0], BackupFloorTarget);
    printRatio("50 / 1", backups[0], backups[1], BackupParallelTarget);

    const QStringList oneBackup = QDir(folder.filePath(QStringLiteral("site"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (oneBackup.isEmpty())
        fail("the backup left no folder");
    const QStringList restore = {QStringLiteral("restore"), QStringLiteral("site/") + oneBackup.front()};
    std::printf("\nrestore with verify (protocol floor of ten writes and ten read-backs: %d ms)\n", RestoreFloorMs);
    const double restoreMs = timeParallel(1, restore, folder.path(), rounds).wallMs;
    std::printf("   1 processor   %7.0f ms\n", restoreMs);
    printRatio("1 / protocol floor", RestoreFloorMs, restoreMs, BackupFloorTarget);

    // Flash a 384 KiB image.
    korvane::test::writeTestFile(folder.filePath(QStringLiteral("IMAGE.BIN")),
                                 korvane::test::patternImage(FlashImageSize));
    const QStringList flash = {QStringLiteral("flash"), QStringLiteral("IMAGE.BIN")};
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nflash a %zu-byte image (large-image flow); processor time of the tool + the simulators,\n"
                "and what it alone needs on %u cores\n",
                FlashImageSize, cores);
    std::vector<double> flashes;
    for (int count : {1, 10}) {
        const Timing t = timeParallel(count, flash, folder.path(), rounds);
        flashes.push_back(t.wallMs);
        std::printf("  %2d processor%s  %7.0f ms   cpu %4.0f + %4.0f ms -> >= %4.0f ms\n", count, count > 1 ? "s" : " ",
                    t.wallMs, t.toolCpuMs, t.simulatorCpuMs, (t.toolCpuMs + t.simulatorCpuMs) / cores);
    }
    printRatio("10 / 1", flashes[0], flashes[1], FlashTarget);

    std::printf("\nflash again, each processor waiting %d ms before every answer as one writing its flash does\n",
                FlashWriteDelayMs);
    std::vector<double> writingFlashes;
    for (int count : {1, 10}) {
        const Timing t = timeParallel(count, flash, folder.path(), rounds, FlashWriteDelayMs);
        writingFlashes.push_back(t.wallMs);
        std::printf("  %2d processor%s  %7.0f ms   cpu %4.0f + %4.0f ms -> >= %4.0f ms;"
                    " %zu answers -> >= %5.0f ms waiting each\n",
                    count, count > 1 ? "s" : " ", t.wallMs, t.toolCpuMs, t.simulatorCpuMs,
                    (t.toolCpuMs + t.simulatorCpuMs) / cores, t.answers, double(t.answers) * FlashWriteDelayMs);
    }
    printRatio("10 / 1", writingFlashes[0], writingFlashes[1], FlashTarget);

    // Start-up.
    std::vector<double> starts;
    for (int i = 0; i < 20 * rounds; ++i)
        starts.push_back(runTool({QStringLiteral("--version")}, folder.path()).wallMs);
    const double startMedian = median(starts);
    std::printf("\nstart-up (--version, %zu runs)\n  median %.1f ms, fastest %.1f ms, slowest %.1f ms   target < %.0f ms   %s\n",
                starts.size(), startMedian, *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()), StartUpTargetMs,
                startMedian < StartUpTargetMs ? "met" : "NOT MET");

    std::printf("\nmachine load after: %s\n", korvane::bench::machineLoad().c_str());
    return 0;
}
