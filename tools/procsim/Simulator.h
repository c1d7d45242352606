// A simulated video processor for tests, benchmarks and manual runs.
//
// It serves a loopback TCP port (512-byte envelopes), a pseudo-terminal and/or a
// Unix-domain socket (the serial link's bare 12-byte frames) on background threads, answers command frames from its per-slot
// store and firmware packets from the image it collects, and records everything it
// receives. All public members are thread-safe; the destructor stops every thread.
#pragma once

#include "Processor.h"
#include "Wire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace procsim {

enum class Link { Tcp, Pty, Uhid, SerialSocket };

// Default report size of the virtual USB device, without the report ID byte.
inline constexpr std::size_t kUhidReportSize = 64;

const char* linkName(Link link);

// Raised for a bind address outside 127.0.0.0/8, a port or socket path that cannot
// be bound, or a pseudo-terminal that cannot be made.
struct SimulatorError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Config {
    int resolution = 1;        // answer to "S00OPMR000"
    int model = 403;           // answer to "S00MDNR001"
    int silentAfter = -1;      // answer this many command frames, then none (-1: always answer)
    int packetSilentAfter = -1; // the same for firmware packets
    int delayMs = 0;           // wait this long before each answer
    int firstDelayMs = 0;      // wait this long instead before answering the first frame or
                               // packet of each connection (pty: since it opened)
    bool garbage = false;      // answer frames with 12 non-digit bytes
    int closeAfter = -1;       // close a connection after it brought this many frames/packets
    // Firmware knobs.
    unsigned wrongChecksums = 0; // bit i: checksum i+1 reported off by one (bit 0 for 16-bit ends)
    int probeZeros = 0;          // board probes answered with 0 before the mask
    std::uint8_t boardMask = 0x0F;
    // Logging: empty = none, "-" = stderr, otherwise a file appended to.
    std::string logPath;
};

// One command frame received.
struct FrameRecord {
    Link link = Link::Tcp;
    Frame bytes{};        // the 12 bytes as received
    std::string text;     // bytes 0..9 exactly
    bool answered = false;
    Frame reply{};        // what was (or, when withheld, would have been) sent back
    std::optional<Envelope> envelope; // the whole envelope that carried it (TCP, USB)
};

// One firmware packet received (any envelope whose code is not 4108).
struct PacketRecord {
    std::uint32_t code = 0;
    std::uint32_t value = 0;   // the 32-bit field at offset 8
    std::uint32_t size = 0;    // image size announced by the latest start packet
    bool marker = false;       // bytes 0..3 were FF FF FF FF
    bool answered = false;
    Envelope raw{};
};

// Lets a test replace the answer to a frame: return the reply bytes, or nothing to
// keep the processor's own answer.
using ReplyOverride = std::function<std::optional<Frame>(const Frame& request)>;

class Simulator {
public:
    explicit Simulator(Config config = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts serving TCP on address:port (port 0 = any free port) and returns the
    // bound port. The address must lie in 127.0.0.0/8. One client at a time.
    std::uint16_t listenTcp(std::uint16_t port = 0, const std::string& address = "127.0.0.1");
    // Makes a pseudo-terminal in raw mode and returns its slave path; with a link
    // path, also a symbolic link to it (removed again on stop).
    std::string openPty(const std::string& linkPath = {});
    // Serves the serial link's byte stream, as on the pseudo-terminal, on a
    // Unix-domain stream socket at path, for a virtual machine's serial device to
    // connect to. One client at a time; when it goes, the next one that connects is
    // served. A socket left at path by an earlier run is replaced; the socket is
    // removed again on stop.
    void listenSerialSocket(const std::string& path);
    // Presents the processor as a virtual USB HID device (0x0416:0xF002) through
    // /dev/uhid, with input and output reports of reportSize bytes (64 by default;
    // 512 carries whole envelopes, as firmware packets need). Each output report is
    // taken as the first reportSize bytes of an envelope; answers are the first
    // reportSize bytes of the answering envelope. Stopping the simulator unplugs
    // it. Throws when /dev/uhid cannot be opened.
    void openUhid(std::size_t reportSize = kUhidReportSize);
    // Stops both servers and joins their threads; called by the destructor.
    void stop();

    // Recorded traffic.
    std::vector<FrameRecord> frames() const;
    std::vector<std::string> frameTexts() const;
    std::vector<PacketRecord> packets() const;
    std::vector<std::uint8_t> image() const;
    void clearRecords();
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool waitForPackets(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // TCP connections accepted and ended so far.
    int connections() const;
    int disconnections() const;
    bool waitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool waitForDisconnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Knobs, effective from the next frame or packet. The silence counts start at
    // the call: setSilentAfter(2) answers the next two frames and then no more.
    void setSilentAfter(int frames);
    void setPacketSilentAfter(int packets);
    void setDelayMs(int ms);
    void setFirstDelayMs(int ms);
    void setGarbage(bool on);
    void setCloseAfter(int count);
    void setResolution(int index);
    void setModel(int value);
    void setWrongChecksums(unsigned mask);
    void setProbeZeros(int count); // also restarts the probe count
    void setBoardMask(std::uint8_t mask);
    void setReplyOverride(ReplyOverride fn);

    // Sends the answers withheld while silent, in order, on their link's current
    // connection; returns how many were sent.
    int releaseWithheld();
    // Ends the current TCP connection from the processor's side.
    void closeClient();
    // Sends bytes as they are on the link's current connection (one write).
    bool sendRaw(Link link, const std::vector<std::uint8_t>& bytes);

    // The processor's store.
    ProcessorState state() const;
    int corner(char slot, char output, char corner) const;
    int warp(char slot, const std::string& name) const; // "HR", "VR", "HP", "VP"
    void setCorner(char slot, char output, char corner, int value);
    void setWarp(char slot, const std::string& name, int value);
    int loopRange() const;
    int loopTime() const;

private:
    struct Answer {
        std::vector<std::uint8_t> bytes; // empty: nothing to send
        bool close = false;
    };
    struct Withheld {
        Link link;
        std::vector<std::uint8_t> bytes;
    };

    Answer onFrame(Link link, const Frame& frame, int& connectionCount, const Envelope* envelope = nullptr);
    Answer onEnvelope(Link link, const Envelope& envelope, int& connectionCount);
    // Waits before an answer; first: it answers the connection's first frame or packet.
    bool delayAnswer(bool first);
    bool sendOn(Link link, const std::uint8_t* data, std::size_t size);
    void log(const std::string& line);

    void tcpLoop();
    void serveTcpClient(int fd);
    void ptyLoop();
    void serialSocketLoop();
    bool serveFrames(int fd, Link link);
    void uhidLoop();
    bool sendUhidReport(const std::uint8_t* data, std::size_t size);

    Config config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Processor processor_;
    std::vector<FrameRecord> frames_;
    std::vector<PacketRecord> packets_;
    std::deque<Withheld> withheld_;
    ReplyOverride override_;
    long framesSeen_ = 0, packetsSeen_ = 0;
    long frameSilenceAt_ = -1, packetSilenceAt_ = -1; // counts at which silence begins
    int connections_ = 0, disconnections_ = 0;

    std::atomic<bool> stopping_{false};
    int wakeFds_[2] = {-1, -1};

    // Transport descriptors; written by the server threads under sendMutex_.
    std::mutex sendMutex_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::string ptyLink_;
    int serialListenFd_ = -1;
    int serialClientFd_ = -1;
    std::string serialSocketPath_;
    int uhidFd_ = -1;
    std::size_t uhidReportSize_ = kUhidReportSize;
    std::thread tcpThread_;
    std::thread ptyThread_;
    std::thread serialSocketThread_;
    std::thread uhidThread_;

    std::mutex logMutex_;
    std::FILE* logFile_ = nullptr;
    bool ownsLog_ = false;
};

} // namespace procsim
