#pragma once
// What every benchmark needs besides its measurement: ending with a message, the
// median of repeated runs, and the machine's load printed beside the figures.
// Standard C++ only, so the benchmarks without a window use it too.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvane::bench {

// Prints "<program>: what" and ends the benchmark with status 1.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 1, 5 and 15 minute load averages and the run queue, as /proc/loadavg says.
inline std::string machineLoad()
{
    std::string text = "unknown";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, file))
            text = line;
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace korvane::bench
