// procsim: a simulated video processor on a loopback TCP port, a pseudo-terminal, a
// Unix-domain socket and/or a virtual USB device, for trying the alignment tool
// without hardware.
#include "procsim/Simulator.h"
#include "procsim/Uhid.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

// --help prints this text and exits with status 0.
const char* const kUsage = R"(usage: procsim [options]

Simulates the video processor for the alignment tool. Serves a loopback TCP port
(512-byte envelopes), a pseudo-terminal or Unix-domain socket (bare 12-byte frames)
and/or a virtual USB device until interrupted. Prints "tcp-port N", "pty PATH",
"serial-socket PATH" and/or "usb 0416:F002" on standard output once ready;
every received frame and packet is logged to standard error unless --log says
otherwise.

Links:
  --tcp PORT            listen on 127.0.0.1:PORT (0 = any free port; 7 needs root)
  --bind ADDR           listen address, must lie in 127.0.0.0/8 (default 127.0.0.1)
  --pty                 make a pseudo-terminal and print its path
  --link PATH           with --pty: also make a symbolic link PATH to it
  --serial-socket PATH  serve the serial link's frames, as on the pseudo-terminal,
                        on a Unix-domain socket at PATH, one client at a time
                        (for a virtual machine's USB serial adapter)
  --uhid                present a virtual USB HID device 0416:F002 with 64-byte
                        reports through /dev/uhid (needs the uhid module, root)
  --uhid-report N       with --uhid: reports of N bytes instead (512 carries the
                        whole envelope, as firmware downloads need)

Processor:
  --resolution N        resolution index answered to the resolution query (default 1)
  --model N             model value answered to the model query (default 403)

Faults:
  --silent-after N      answer N command frames, then none
  --packet-silent-after N  answer N firmware packets, then none
  --delay-ms N          wait N ms before every answer
  --first-delay-ms N    wait N ms instead before the first answer of each
                        connection (a processor slow to wake up)
  --garbage             answer frames with 12 non-digit bytes
  --close-after N       end a connection after N frames/packets (pty: hang up)

Firmware:
  --wrong-checksum      report every checksum off by one
  --wrong-checksums MASK  only the checksums whose bit is set (bit 0 = first)
  --probe-zeros N       answer N board probes with 0 before the board mask
  --board-mask N        board mask answered to probes (default 0x0F)

Other:
  --log FILE            log to FILE instead of standard error ("-" = stderr)
  --quiet               log nothing
  --help                this text
)";

// Base 0 accepts decimal, 0x hex and leading-zero octal: "0x0F" gives 15, and so does "017". A
// null or empty text, trailing characters ("12abc") or overflow of long (errno set) give nullopt.
std::optional<long> parseNumber(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return v;
}

// Usage and start-up errors exit with status 2, so every caller writes `return fail(...)`.
int fail(const std::string& message)
{
    std::cerr << "procsim: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    procsim::Config config;
    // Unlike Config's default of no log, the command line logs to stderr unless --log or --quiet
    // say otherwise.
    config.logPath = "-";
    // This is optional so that an absent --tcp differs from --tcp 0, which asks for any free port.
    std::optional<long> tcpPort;
    std::string bindAddress = "127.0.0.1";
    bool pty = false;
    bool uhid = false;
    std::size_t uhidReportSize = procsim::kUhidReportSize;
    std::string linkPath;
    std::string serialSocket;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // This consumes the next argument by advancing i and checks it against an inclusive range.
        // A missing value, a parse failure or a value out of range gives nullopt, and the caller
        // then stops with fail.
        auto number = [&](long min, long max) -> std::optional<long> {
            if (i + 1 >= argc)
                return std::nullopt;
            const auto v = parseNumber(argv[++i]);
            if (!v || *v < min || *v > max)
                return std::nullopt;
            return v;
        };
        // This takes the next argument verbatim, so an empty string or something starting with
        // "--" is accepted as the value.
        auto text = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<long> n;
        std::optional<std::string> s;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--tcp") {
            // The range check keeps the later cast to std::uint16_t from changing the port.
            if (!(tcpPort = number(0, 65535)))
                return fail("--tcp needs a port number 0..65535");
        } else if (arg == "--bind") {
            if (!(s = text()))
                return fail("--bind needs an address");
            bindAddress = *s;
        } else if (arg == "--pty") {
            pty = true;
        } else if (arg == "--uhid") {
            uhid = true;
        } else if (arg == "--uhid-report") {
            // This is the same 1..kUhidMaxReportSize range that vendorReportDescriptor enforces,
            // so a bad size is reported here and not later by a throw.
            if (!(n = number(1, long(procsim::kUhidMaxReportSize))))
                return fail("--uhid-report needs a report size 1.." + std::to_string(procsim::kUhidMaxReportSize));
            uhidReportSize = std::size_t(*n);
        } else if (arg == "--link") {
            if (!(s = text()))
                return fail("--link needs a path");
            linkPath = *s;
        } else if (arg == "--serial-socket") {
            if (!(s = text()))
                return fail("--serial-socket needs a path");
            serialSocket = *s;
        } else if (arg == "--resolution") {
            if (!(n = number(0, 999)))
                return fail("--resolution needs a number 0..999");
            config.resolution = int(*n);
        } else if (arg == "--model") {
            if (!(n = number(0, 999)))
                return fail("--model needs a number 0..999");
            config.model = int(*n);
        } else if (arg == "--silent-after") {
            // Counts are capped at 1e9 so that the conversion to int keeps the value.
            if (!(n = number(0, 1000000000)))
                return fail("--silent-after needs a count");
            config.silentAfter = int(*n);
        } else if (arg == "--packet-silent-after") {
            if (!(n = number(0, 1000000000)))
                return fail("--packet-silent-after needs a count");
            config.packetSilentAfter = int(*n);
        } else if (arg == "--delay-ms") {
            if (!(n = number(0, 600000)))
                return fail("--delay-ms needs a number of milliseconds");
            config.delayMs = int(*n);
        } else if (arg == "--first-delay-ms") {
            if (!(n = number(0, 600000)))
                return fail("--first-delay-ms needs a number of milliseconds");
            config.firstDelayMs = int(*n);
        } else if (arg == "--garbage") {
            config.garbage = true;
        } else if (arg == "--close-after") {
            // The minimum is 1, while Config's -1 means the connection is never closed.
            if (!(n = number(1, 1000000000)))
                return fail("--close-after needs a count of at least 1");
            config.closeAfter = int(*n);
        } else if (arg == "--wrong-checksum") {
            // This sets all four bits that --wrong-checksums accepts (0..0x0F), so every checksum
            // is reported wrong.
            config.wrongChecksums = 0x0F;
        } else if (arg == "--wrong-checksums") {
            if (!(n = number(0, 0x0F)))
                return fail("--wrong-checksums needs a mask 0..0x0F");
            config.wrongChecksums = unsigned(*n);
        } else if (arg == "--probe-zeros") {
            if (!(n = number(0, 1000000)))
                return fail("--probe-zeros needs a count");
            config.probeZeros = int(*n);
        } else if (arg == "--board-mask") {
            if (!(n = number(0, 255)))
                return fail("--board-mask needs a number 0..255");
            config.boardMask = std::uint8_t(*n);
        } else if (arg == "--log") {
            if (!(s = text()))
                return fail("--log needs a file name");
            config.logPath = *s;
        } else if (arg == "--quiet") {
            // Options apply in order, so "--quiet --log f" logs to f, and "--log f --quiet" logs
            // nothing.
            config.logPath.clear();
        } else {
            return fail("unknown option " + arg + " (see --help)");
        }
    }
    // These checks run after the whole loop, so --link and --uhid-report may come before or after
    // the option they need. An explicit "--uhid-report 64" equals the default and so passes
    // without --uhid.
    if (!tcpPort && !pty && !uhid && serialSocket.empty())
        return fail("nothing to serve: give --tcp PORT, --pty, --serial-socket PATH and/or --uhid (see --help)");
    if (!linkPath.empty() && !pty)
        return fail("--link needs --pty");
    if (uhidReportSize != procsim::kUhidReportSize && !uhid)
        return fail("--uhid-report needs --uhid");

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a client that has gone returns an error and does not end
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        // The simulator lives inside the try block. When it is left after sigwait, or by a throw
        // from any open call, its destructor stops every thread before main returns.
        procsim::Simulator sim(config);
        if (tcpPort) {
            const auto port = sim.listenTcp(std::uint16_t(*tcpPort), bindAddress);
            // std::endl flushes each ready line at once, so a parent reading standard output sees
            // it as soon as the link is up.
            std::cout << "tcp-port " << port << std::endl;
        }
        if (pty) {
            const std::string path = sim.openPty(linkPath);
            std::cout << "pty " << path << std::endl;
        }
        if (!serialSocket.empty()) {
            sim.listenSerialSocket(serialSocket);
            std::cout << "serial-socket " << serialSocket << std::endl;
        }
        if (uhid) {
            sim.openUhid(uhidReportSize);
            std::cout << "usb 0416:F002" << std::endl;
        }
        int signal = 0;
        // This blocks until SIGINT, SIGTERM or SIGHUP, which stay pending because they were
        // blocked. The process then exits with status 0.
        sigwait(&signals, &signal);
        std::cerr << "procsim: stopping (" << strsignal(signal) << ")\n";
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
