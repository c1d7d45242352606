// Drives the simulator through its own raw loopback socket and pseudo-terminal
// clients, the way the tool talks to a processor.
#include "procsim/Simulator.h"
#include "support/core/FirmwareImages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace procsim;
using korvane::test::byteSum;
using korvane::test::patternImage;
using namespace std::chrono_literals;

namespace {

// The bound applies to each single poll in readExactly, so a read that arrives in several chunks
// can take longer than this in total. It also bounds the wait for the closing connection in the
// close-after test.
constexpr int kReplyWaitMs = 5000; // generous bound; replies normally come at once

// Reads exactly n bytes, or fewer when the peer closes or nothing comes in time.
std::vector<std::uint8_t> readExactly(int fd, std::size_t n)
{
    // On timeout, end of stream or a read error the loop stops early and the partial vector is
    // returned, so callers compare sizes rather than getting an error.
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReplyWaitMs) <= 0)
            break;
        std::uint8_t buf[1024];
        // Reads no more than is still missing, so bytes of a following envelope stay in the socket
        // for the next call.
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// A zero timeout makes this an instant check; it is true only when poll reports nothing readable,
// and a poll error counts as false.
bool nothingWaiting(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Uses send, so it works on sockets only; the pseudo-terminal peer writes with plain write
// instead.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t done = ::send(fd, data, n, MSG_NOSIGNAL);
        if (done <= 0)
            return false;
        data += done;
        n -= std::size_t(done);
    }
    return true;
}

// Needs the whole 12-byte frame (10 characters plus CR LF) to be present from offset at, but
// returns only the 10 characters. A short buffer yields a "<short: N bytes>" text, so a failed
// comparison shows how much arrived.
std::string text12(const std::vector<std::uint8_t>& bytes, std::size_t at = 0)
{
    if (bytes.size() < at + 12)
        return "<short: " + std::to_string(bytes.size()) + " bytes>";
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 10);
}

// The tool's side of the TCP link, written out by hand.
class TcpPeer {
public:
    // The peer always connects to loopback on the port the simulator returned from listenTcp; a
    // failed connect is only recorded, and callers check connected().
    explicit TcpPeer(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        // TCP_NODELAY disables Nagle batching, so each write leaves at once; the split-envelope
        // test depends on its pieces arriving separately.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpPeer() { ::close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Every envelope is 512 bytes filled with 0xFF; bytes 0..3 stay 0xFF, the code goes
    // little-endian into 4..7 and the payload starts at 8, so a payload may hold at most 504
    // bytes. For example code 4108 is 0x100C and lands as 0C 10 00 00.
    static std::vector<std::uint8_t> envelope(std::uint32_t code, const std::vector<std::uint8_t>& payload = {})
    {
        std::vector<std::uint8_t> e(512, 0xFF);
        for (int i = 0; i < 4; ++i)
            e[4 + i] = std::uint8_t(code >> (8 * i));
        std::copy(payload.begin(), payload.end(), e.begin() + 8);
        return e;
    }
    // A 10-character frame plus CR LF fills bytes 8..19; bytes 20..511 keep the 0xFF filler, which
    // the layout test checks on the reply.
    static std::vector<std::uint8_t> frameEnvelope(const std::string& text)
    {
        std::vector<std::uint8_t> payload(text.begin(), text.end());
        payload.push_back('\r');
        payload.push_back('\n');
        return envelope(4108, payload);
    }

    bool send(const std::vector<std::uint8_t>& bytes) { return writeAll(fd_, bytes.data(), bytes.size()); }
    // Returns fewer than 512 bytes when the simulator withholds or drops its answer.
    std::vector<std::uint8_t> receiveEnvelope() { return readExactly(fd_, 512); }

    // Sends a frame and returns bytes 0..9 of the reply frame at offset 8.
    std::string exchange(const std::string& text)
    {
        send(frameEnvelope(text));
        return text12(receiveEnvelope(), 8);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The tool's side of the serial link: on the simulator's pseudo-terminal, or
// connected to its serial socket as a virtual machine's serial device is.
class SerialPeer {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    explicit SerialPeer(const std::string& path) { fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY); }
    // When connect fails the descriptor is closed and set to -1, so open() reports false instead
    // of the test using a dead socket.
    static SerialPeer connectedTo(const std::string& socketPath)
    {
        SerialPeer peer;
        peer.fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path rather than overrunning it.
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", socketPath.c_str());
        if (::connect(peer.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(peer.fd_);
            peer.fd_ = -1;
        }
        return peer;
    }
    // Leaves -1 in the source, so only one destructor closes the descriptor; closing -1 just
    // fails.
    SerialPeer(SerialPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~SerialPeer() { ::close(fd_); }
    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::string exchange(const std::string& text)
    {
        std::string frame = text + "\r\n";
        // A short write counts as failure; there is no retry loop as in writeAll, since send does
        // not work on a terminal.
        if (::write(fd_, frame.data(), frame.size()) != ssize_t(frame.size()))
            return "<write failed>";
        // The serial links carry bare frames with no envelope, so the 12-byte reply is read from
        // offset 0.
        return text12(readExactly(fd_, 12));
    }

private:
    SerialPeer() = default;
    int fd_ = -1;
};

// Little-endian read of four bytes; the caller must make sure at+3 is inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& e, std::size_t at)
{
    return std::uint32_t(e[at]) | std::uint32_t(e[at + 1]) << 8 | std::uint32_t(e[at + 2]) << 16 |
           std::uint32_t(e[at + 3]) << 24;
}

// Inverse of le32; for example 1000 (0x3E8) becomes E8 03 00 00.
std::vector<std::uint8_t> le32Bytes(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Sends one packet and returns the answering envelope.
std::vector<std::uint8_t> packet(TcpPeer& peer, std::uint32_t code, const std::vector<std::uint8_t>& payload = {})
{
    // The answer is whatever readExactly collects, so a silent simulator gives a short vector
    // after the reply wait.
    peer.send(TcpPeer::envelope(code, payload));
    return peer.receiveEnvelope();
}

// Data packets of 256-byte blocks at their offsets; the last one short.
void sendBlocks(TcpPeer& peer, std::uint32_t code, const std::vector<std::uint8_t>& image)
{
    // Each payload is the 4-byte offset followed by up to 256 image bytes. For a 1000-byte image
    // the offsets are 0, 256, 512 and 768, and the last block holds 1000 - 768 = 232 bytes.
    for (std::size_t offset = 0; offset < image.size(); offset += 256) {
        std::vector<std::uint8_t> payload = le32Bytes(std::uint32_t(offset));
        const std::size_t n = std::min<std::size_t>(256, image.size() - offset);
        payload.insert(payload.end(), image.begin() + long(offset), image.begin() + long(offset + n));
        // A failed ASSERT here only leaves this helper; the calling test goes on with the blocks
        // sent so far.
        ASSERT_EQ(packet(peer, code, payload).size(), 512u) << "block at " << offset;
    }
}

// Command frames in order, each with the reply the processor must give.
struct Step {
    // Text sent without CR LF; the peer adds it.
    const char* send;
    // The exact 10 characters expected back.
    const char* reply;
};

// Order matters: each read expects the value left by earlier steps, and the profile steps save,
// overwrite and restore corner XAA. The TCP test checks corner VCD = 1080, warp VPJ = 25 and loop
// range 7 against the last writes here, and the serial-socket test reads VCD again after
// reconnecting.
const std::vector<Step> kWriteReadScript = {
    // Corners per slot and output: a write echoes, a read returns the stored value.
    {"S00XAA0640", "S00XAA0640"},
    {"S00XAAR000", "S00XAA0640"},
    {"S00VCD1080", "S00VCD1080"},
    {"S00VCDR000", "S00VCD1080"},
    {"S00YJB0007", "S00YJB0007"},
    {"S00YJBR000", "S00YJB0007"},
    // Other slots and outputs keep their start values.
    {"S00VADR000", "S00VAD0000"},
    {"S00UAAR000", "S00UAA1920"},
    {"S00XCAR000", "S00XCA0000"},
    // Warp values per slot; a read carries the last digits written, not "000".
    {"S00HRC+150", "S00HRC+150"},
    {"S00HRCR150", "S00HRC+150"},
    {"S00HRAR150", "S00HRA+100"},
    {"S00VPJ+025", "S00VPJ+025"},
    {"S00VPJR025", "S00VPJ+025"},
    {"S00HPBR000", "S00HPB+050"},
    {"S00VRBR000", "S00VRB+100"},
    // Loop values belong to no slot; a range of 10 travels as ':'.
    {"S00MLT+600", "S00MLT+600"},
    {"S00MLTR000", "S00MLT+600"},
    {"S00MLR+00:", "S00MLR+00:"},
    {"S00MLRR000", "S00MLR+00:"},
    {"S00MLR+007", "S00MLR+007"},
    {"S00MLRR000", "S00MLR+007"},
    // Shift markers and unknown frames are echoed.
    {"S00MMB+001", "S00MMB+001"},
    {"S00ZZZ1234", "S00ZZZ1234"},
    // A corner write with a sign byte decodes below zero and is kept at 0.
    {"S00XAB+123", "S00XAB+123"},
    {"S00XABR000", "S00XAB0000"},
    // A saved profile brings back the slots it held.
    {"S00PFX+001", "S00PFX+001"},
    {"S00XAA0100", "S00XAA0100"},
    {"S00PFL+001", "S00PFL+001"},
    {"S00XAAR000", "S00XAA0640"},
};

// Taking the exchange as a function lets the same script run over TCP, the pseudo-terminal and the
// serial socket. EXPECT rather than ASSERT reports every mismatching step in one run.
void runScript(const std::function<std::string(const std::string&)>& exchange)
{
    for (const Step& step : kWriteReadScript)
        EXPECT_EQ(exchange(step.send), step.reply) << "after sending " << step.send;
}

} // namespace

// listenTcp(0) returns the port to connect to; the final count shows one recorded frame per script
// step.
TEST(ProcsimTcp, WritesReadBackPerSlotAndOutput)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    ASSERT_TRUE(peer.connected());
    runScript([&](const std::string& f) { return peer.exchange(f); });
    EXPECT_EQ(sim.corner('C', 'D', 'V'), 1080);
    EXPECT_EQ(sim.warp('J', "VP"), 25);
    EXPECT_EQ(sim.loopRange(), 7);
    EXPECT_EQ(sim.frames().size(), kWriteReadScript.size());
}

TEST(ProcsimPty, WritesReadBackPerSlotAndOutput)
{
    // The symbolic link name is created by openPty, and the inner scope lets the check below run
    // after the simulator is destroyed.
    const std::string link = ::testing::TempDir() + "procsim_pty_link";
    {
        Simulator sim;
        const std::string path = sim.openPty(link);
        // Zero-filled and read with one byte spare, so the readlink result is NUL-terminated.
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(path, target);

        SerialPeer peer(link);
        ASSERT_TRUE(peer.open());
        runScript([&](const std::string& f) { return peer.exchange(f); });
        ASSERT_FALSE(sim.frames().empty());
        EXPECT_EQ(sim.frames().front().link, Link::Pty);
    }
    struct stat st{};
    // lstat rather than stat, so a link left dangling after its terminal is gone still counts as
    // present.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlives the simulator";
}

TEST(ProcsimSerialSocket, ServesBareFramesToEachClientInTurn)
{
    const std::string path = ::testing::TempDir() + "procsim_serial.sock";
    {
        Simulator sim;
        sim.listenSerialSocket(path);
        {
            // This peer's scope ends before the next connects, so the simulator must accept the
            // second client after the first hangs up.
            SerialPeer peer = SerialPeer::connectedTo(path);
            ASSERT_TRUE(peer.open());
            runScript([&](const std::string& f) { return peer.exchange(f); });
        }
        // An adapter plugged in again connects anew; the store is kept.
        SerialPeer next = SerialPeer::connectedTo(path);
        ASSERT_TRUE(next.open());
        // The value written during the first client's script is still stored for the second
        // client.
        EXPECT_EQ(next.exchange("S00VCDR000"), "S00VCD1080");
        ASSERT_FALSE(sim.frames().empty());
        EXPECT_EQ(sim.frames().back().link, Link::SerialSocket);
    }
    struct stat st{};
    // The socket file must be removed when the simulator is destroyed.
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket outlives the simulator";
}

TEST(ProcsimTcp, ReplyEnvelopeLayout)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    peer.send(TcpPeer::frameEnvelope("S00XAAR000"));
    const auto e = peer.receiveEnvelope();
    ASSERT_EQ(e.size(), 512u);
    // The reply keeps the 0xFF filler in bytes 0..3 and echoes the request code in 4..7.
    EXPECT_EQ(le32(e, 0), 0xFFFFFFFFu);
    EXPECT_EQ(le32(e, 4), 4108u);
    // A fresh simulator starts corner XAA at 0, so this read-back returns 0000.
    EXPECT_EQ(text12(e, 8), "S00XAA0000");
    EXPECT_EQ(e[18], '\r');
    EXPECT_EQ(e[19], '\n');
    for (std::size_t i = 20; i < 512; ++i)
        ASSERT_EQ(e[i], 0xFF) << "byte " << i;

    // The envelope that carried the request is kept whole.
    const auto sent = TcpPeer::frameEnvelope("S00XAAR000");
    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].envelope);
    // The recorded envelope holds all 512 request bytes, compared byte for byte with what was
    // sent.
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), frames[0].envelope->begin()));
}

TEST(ProcsimTcp, ModelAndResolutionQueries)
{
    struct Case {
        int resolution, model;
        const char *resolutionReply, *modelReply;
    };
    // Each case builds its own simulator from Config; the replies carry a sign and three digits,
    // for example resolution 12 becomes +012.
    for (const Case& c : {Case{1, 403, "S00OPM+001", "S00MDN+403"}, Case{0, 105, "S00OPM+000", "S00MDN+105"},
                          Case{12, 400, "S00OPM+012", "S00MDN+400"}}) {
        Config config;
        config.resolution = c.resolution;
        config.model = c.model;
        Simulator sim(config);
        TcpPeer peer(sim.listenTcp(0));
        EXPECT_EQ(peer.exchange("S00OPMR000"), c.resolutionReply);
        EXPECT_EQ(peer.exchange("S00MDNR001"), c.modelReply);
    }
    // Settable while running.
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    // The setters change the answers of a simulator that is already serving a client.
    sim.setResolution(8);
    sim.setModel(401);
    EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+008");
    EXPECT_EQ(peer.exchange("S00MDNR001"), "S00MDN+401");
}

TEST(ProcsimTcp, EnvelopesSplitAndJoinedAcrossSegments)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    const auto a = TcpPeer::frameEnvelope("S00XAB0321");
    const auto b = TcpPeer::frameEnvelope("S00XABR000");
    const auto c = TcpPeer::frameEnvelope("S00MLT+042");

    // One envelope in three pieces.
    ASSERT_TRUE(writeAll(peer.fd(), a.data(), 5));
    // The 5 ms pause lets the 5-byte piece arrive alone, so the frame count below shows the
    // simulator did not act on a partial envelope.
    std::this_thread::sleep_for(5ms); // lets the first piece arrive on its own
    EXPECT_TRUE(sim.frames().empty()) << "answered before the envelope was complete";
    ASSERT_TRUE(writeAll(peer.fd(), a.data() + 5, 300));
    // The pieces add up to 5 + 300 + 207 = 512 bytes, completing the first envelope.
    ASSERT_TRUE(writeAll(peer.fd(), a.data() + 305, 207));
    EXPECT_EQ(text12(peer.receiveEnvelope(), 8), "S00XAB0321");

    // Two and a half envelopes in one write, the rest in another.
    std::vector<std::uint8_t> joined(b);
    // The joined write is 512 + 512 + 100 = 1124 bytes: two whole envelopes and the start of a
    // third.
    joined.insert(joined.end(), c.begin(), c.end());
    joined.insert(joined.end(), a.begin(), a.begin() + 100);
    ASSERT_TRUE(writeAll(peer.fd(), joined.data(), joined.size()));
    // This is the reply to b, a read of XAB, which returns 0321 written by the first envelope.
    EXPECT_EQ(text12(peer.receiveEnvelope(), 8), "S00XAB0321");
    EXPECT_EQ(text12(peer.receiveEnvelope(), 8), "S00MLT+042");
    // The remaining 412 bytes complete the third envelope, which began with the 100 bytes above.
    ASSERT_TRUE(writeAll(peer.fd(), a.data() + 100, 412));
    EXPECT_EQ(text12(peer.receiveEnvelope(), 8), "S00XAB0321");
    // All four envelopes are recorded in arrival order, including the one split over two writes.
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00XAB0321", "S00XABR000", "S00MLT+042", "S00XAB0321"}));
}

TEST(ProcsimTcp, SilentAfterWithholdsAnswersUntilReleased)
{
    Config config;
    // With silentAfter 2 the first two frames are answered and later ones are withheld.
    config.silentAfter = 2;
    Simulator sim(config);
    TcpPeer peer(sim.listenTcp(0));
    EXPECT_EQ(peer.exchange("S00XAA0005"), "S00XAA0005");
    EXPECT_EQ(peer.exchange("S00XAAR000"), "S00XAA0005");

    peer.send(TcpPeer::frameEnvelope("S00YAA0009"));
    // No reply comes to wait on, so the test waits for the simulator to record the third frame.
    ASSERT_TRUE(sim.waitForFrames(3));
    const auto frames = sim.frames();
    EXPECT_TRUE(frames[1].answered);
    EXPECT_FALSE(frames[2].answered);
    EXPECT_TRUE(nothingWaiting(peer.fd()));
    // The withheld frame's write still changes the store.
    EXPECT_EQ(sim.corner('A', 'A', 'Y'), 9) << "a silent processor still takes the value";

    // The late answer, then normal service again.
    EXPECT_EQ(sim.releaseWithheld(), 1);
    EXPECT_EQ(text12(peer.receiveEnvelope(), 8), "S00YAA0009");
    // -1 turns silence off again, so the next exchange gets an answer at once.
    sim.setSilentAfter(-1);
    EXPECT_EQ(peer.exchange("S00YAAR000"), "S00YAA0009");
}

TEST(ProcsimPty, SilentAfterCountsFromTheCall)
{
    Simulator sim;
    SerialPeer peer(sim.openPty());
    ASSERT_TRUE(peer.open());
    EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+001");
    // The count starts at this call: the frame before it and one frame after it are answered, and
    // the third frame overall is not.
    sim.setSilentAfter(1);
    EXPECT_EQ(peer.exchange("S00MDNR001"), "S00MDN+403");
    const std::string frame = "S00XAAR000\r\n";
    // Written directly, since exchange would sit out the whole reply wait for an answer that never
    // comes.
    ASSERT_EQ(::write(peer.fd(), frame.data(), frame.size()), 12);
    ASSERT_TRUE(sim.waitForFrames(3));
    EXPECT_TRUE(nothingWaiting(peer.fd()));
}

TEST(ProcsimTcp, GarbageRepliesHoldNoDigits)
{
    Config config;
    config.garbage = true;
    Simulator sim(config);
    TcpPeer peer(sim.listenTcp(0));
    peer.send(TcpPeer::frameEnvelope("S00XAAR000"));
    const auto e = peer.receiveEnvelope();
    ASSERT_EQ(e.size(), 512u);
    EXPECT_EQ(le32(e, 4), 4108u);
    // Garbage keeps the envelope and its code but leaves no ASCII digit in the frame bytes 8..19.
    for (std::size_t i = 8; i < 20; ++i)
        EXPECT_FALSE(e[i] >= '0' && e[i] <= '9') << "byte " << i;

    // The pseudo-terminal is opened on the same simulator, so the garbage setting covers the
    // serial link as well.
    SerialPeer pty(sim.openPty());
    const std::string frame = "S00OPMR000\r\n";
    ASSERT_EQ(::write(pty.fd(), frame.data(), frame.size()), 12);
    const auto reply = readExactly(pty.fd(), 12);
    ASSERT_EQ(reply.size(), 12u);
    for (std::uint8_t b : reply)
        EXPECT_FALSE(b >= '0' && b <= '9');
}

TEST(ProcsimTcp, CloseAfterEndsEachConnectionAndAcceptsTheNext)
{
    Config config;
    // With closeAfter 2 the simulator drops each connection after its second frame.
    config.closeAfter = 2;
    Simulator sim(config);
    const std::uint16_t port = sim.listenTcp(0);
    {
        TcpPeer peer(port);
        EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+001");
        EXPECT_EQ(peer.exchange("S00MDNR001"), "S00MDN+403");
        std::uint8_t byte;
        pollfd p{peer.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, kReplyWaitMs), 1);
        // Readable data followed by recv returning 0 means the simulator closed the connection in
        // order.
        EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0) << "connection still open";
        EXPECT_TRUE(sim.waitForDisconnections(1));
    }
    TcpPeer next(port);
    EXPECT_EQ(next.exchange("S00OPMR000"), "S00OPM+001");
    // The count includes the closed first connection and the new one on the same port.
    EXPECT_EQ(sim.connections(), 2);
}

TEST(ProcsimTcp, CloseClientEndsTheConnectionFromTheProcessorSide)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+001");
    sim.closeClient();
    // An empty result means end of stream: the simulator closed its side without sending anything.
    EXPECT_TRUE(readExactly(peer.fd(), 1).empty());
    EXPECT_TRUE(sim.waitForDisconnections(1));
}

TEST(ProcsimTcp, ReplyOverrideAndRawSends)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    // Returning nullopt falls back to the normal answer, which the model query below shows.
    sim.setReplyOverride([](const Frame& request) -> std::optional<Frame> {
        if (frameText(request) == "S00OPMR000")
            return frameFromText("S00OPM+/00");
        return std::nullopt;
    });
    EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+/00");
    EXPECT_EQ(peer.exchange("S00MDNR001"), "S00MDN+403");
    // sendRaw puts the bytes on the link as they are, with no envelope, so the peer reads exactly
    // three bytes.
    ASSERT_TRUE(sim.sendRaw(Link::Tcp, {1, 2, 3}));
    EXPECT_EQ(readExactly(peer.fd(), 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ProcsimFirmware, StandardFlowCollectsTheImageAndReportsItsSum)
{
    struct Case {
        unsigned wrongMask;
        std::uint32_t offBy;
    };
    // Bit 0 of the wrong-checksum mask makes the end reply's sum one too high.
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        Simulator sim;
        sim.setWrongChecksums(c.wrongMask);
        TcpPeer peer(sim.listenTcp(0));
        const auto image = patternImage(1000);
        const std::uint32_t sum = byteSum(image);
        // A sum above 0xFFFF makes sure the 16-bit truncation in the end reply is exercised.
        ASSERT_GT(sum, 0xFFFFu) << "the image should exercise the upper half";

        EXPECT_EQ(le32(packet(peer, 17, le32Bytes(1000)), 4), 17u);
        sendBlocks(peer, 18, image);
        const auto end = packet(peer, 19, le32Bytes(1000));
        ASSERT_EQ(end.size(), 512u);
        EXPECT_EQ(le32(end, 4), 19u);
        // The end reply carries only the low 16 bits of the byte sum, little-endian at bytes 8..9.
        EXPECT_EQ(std::uint16_t(end[8] | end[9] << 8), std::uint16_t((sum + c.offBy) & 0xFFFF));
        EXPECT_EQ(sim.image(), image);

        // The commit payload is the size followed by the full 32-bit sum, so the sum sits at
        // envelope bytes 12..15.
        auto commitPayload = le32Bytes(1000);
        const auto sumBytes = le32Bytes(sum);
        commitPayload.insert(commitPayload.end(), sumBytes.begin(), sumBytes.end());
        EXPECT_EQ(le32(packet(peer, 20, commitPayload), 4), 20u);

        peer.send(TcpPeer::envelope(0x12345678));
        // Eight packets are 1 start, 4 blocks, end, commit and finish; waiting on the count is
        // needed because the finish packet gets no answer.
        ASSERT_TRUE(sim.waitForPackets(8));
        EXPECT_TRUE(nothingWaiting(peer.fd())) << "the finish packet is not answered";

        const auto packets = sim.packets();
        std::vector<std::uint32_t> codes, values;
        for (const PacketRecord& p : packets) {
            codes.push_back(p.code);
            values.push_back(p.value);
        }
        EXPECT_EQ(codes, (std::vector<std::uint32_t>{17, 18, 18, 18, 18, 19, 20, 0x12345678}));
        // The values recorded for the four block packets are their offsets.
        EXPECT_EQ(std::vector<std::uint32_t>(values.begin() + 1, values.begin() + 5),
                  (std::vector<std::uint32_t>{0, 256, 512, 768}));
        EXPECT_EQ(packets[4].size, 1000u);
        EXPECT_EQ(le32(std::vector<std::uint8_t>(packets[6].raw.begin(), packets[6].raw.end()), 12), sum);
        EXPECT_FALSE(packets.back().answered);
    }
}

TEST(ProcsimFirmware, ShortLastBlockKeepsOnlyTheImageBytes)
{
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0));
    // The size announced at start is 300, so only 44 bytes of the second block belong to the
    // image.
    packet(peer, 21, le32Bytes(300));
    // The last block's data field is full of stale bytes beyond the image end.
    std::vector<std::uint8_t> first = le32Bytes(0), last = le32Bytes(256);
    first.insert(first.end(), 256, 0x11);
    last.insert(last.end(), 256, 0x22);
    packet(peer, 22, first);
    packet(peer, 22, last);
    const auto end = packet(peer, 23, le32Bytes(300));
    // 256 * 0x11 + 44 * 0x22 = 4352 + 1496 = 5848; the 212 trailing 0x22 bytes are not counted.
    const std::uint32_t sum = 256 * 0x11 + 44 * 0x22;
    EXPECT_EQ(std::uint16_t(end[8] | end[9] << 8), std::uint16_t(sum));
    EXPECT_EQ(sim.image().size(), 300u);
}

TEST(ProcsimFirmware, LargeFlowProbesThenMaskThenFourSums)
{
    struct Case {
        unsigned wrongMask;
        std::array<std::uint32_t, 4> offBy;
    };
    // Mask 0b0100 sets bit 2, which shifts only the third of the four sums by one.
    for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{0b0100, {0, 0, 1, 0}}}) {
        Config config;
        // The first five probes answer 0 and the sixth answers the board mask, 3.
        config.probeZeros = 5;
        config.boardMask = 3;
        config.wrongChecksums = c.wrongMask;
        Simulator sim(config);
        TcpPeer peer(sim.listenTcp(0));

        std::vector<int> probeAnswers;
        for (int i = 0; i < 6; ++i) {
            const auto answer = packet(peer, 144);
            ASSERT_EQ(answer.size(), 512u);
            EXPECT_EQ(le32(answer, 4), 144u);
            probeAnswers.push_back(answer[8]);
        }
        EXPECT_EQ(probeAnswers, (std::vector<int>{0, 0, 0, 0, 0, 3}));

        const auto image = patternImage(2000);
        packet(peer, 145, le32Bytes(2000));
        sendBlocks(peer, 146, image);
        const auto end = packet(peer, 147, le32Bytes(2000));
        ASSERT_EQ(end.size(), 512u);
        // The large flow's end reply holds four full 32-bit sums at bytes 8, 12, 16 and 20, with
        // no 16-bit truncation.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(le32(end, 8 + 4 * i), byteSum(image) + c.offBy[i]) << "checksum " << i + 1;
        EXPECT_EQ(sim.image(), image);
    }
}

TEST(ProcsimFirmware, ProbesAnswerZeroUntilTheCountIsReset)
{
    Simulator sim;
    sim.setProbeZeros(6);
    TcpPeer peer(sim.listenTcp(0));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(packet(peer, 144)[8], 0) << "probe " << i;
    // Once the zero count is used up, a default simulator answers 0x0F.
    EXPECT_EQ(packet(peer, 144)[8], 0x0F);
    // Setting the count again restarts it, so exactly one more probe answers 0.
    sim.setProbeZeros(1);
    EXPECT_EQ(packet(peer, 144)[8], 0);
    EXPECT_EQ(packet(peer, 144)[8], 0x0F);
}

TEST(ProcsimFirmware, PacketSilenceLeavesFramesAnswered)
{
    Config config;
    // Only packets are silenced: the first is answered, later ones are not, and frames are still
    // answered.
    config.packetSilentAfter = 1;
    Simulator sim(config);
    TcpPeer peer(sim.listenTcp(0));
    EXPECT_EQ(packet(peer, 17, le32Bytes(10)).size(), 512u);
    peer.send(TcpPeer::envelope(18, le32Bytes(0)));
    ASSERT_TRUE(sim.waitForPackets(2));
    EXPECT_TRUE(nothingWaiting(peer.fd()));
    EXPECT_EQ(peer.exchange("S00OPMR000"), "S00OPM+001");
}

TEST(ProcsimTcp, RefusesAddressesOutsideLoopback)
{
    for (const char* address : {"0.0.0.0", "192.168.0.100", "10.0.0.1", "128.0.0.1", "localhost", "::1"}) {
        Simulator sim;
        EXPECT_THROW(sim.listenTcp(0, address), SimulatorError) << address;
        EXPECT_EQ(sim.connections(), 0);
    }
    Simulator sim;
    TcpPeer peer(sim.listenTcp(0, "127.0.0.1"));
    EXPECT_TRUE(peer.connected());
}

TEST(ProcsimTcp, StopsWithAClientConnectedAndAnAnswerDelayed)
{
    // Holding the simulator in a unique_ptr lets the test time its destruction through reset.
    auto sim = std::make_unique<Simulator>();
    sim->setDelayMs(60000);
    TcpPeer peer(sim->listenTcp(0));
    SerialPeer pty(sim->openPty());
    peer.send(TcpPeer::frameEnvelope("S00OPMR000"));
    // With a 60-second delay the answer is still pending, so destruction must not wait it out; the
    // 10-second bound checks that.
    ASSERT_TRUE(sim->waitForFrames(1));
    const auto started = std::chrono::steady_clock::now();
    sim.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ProcsimUhid, ReportsClearlyWhenTheDeviceNodeIsMissing)
{
    // The check needs the device node to be absent, so the test is skipped where it exists.
    if (::access("/dev/uhid", F_OK) == 0)
        GTEST_SKIP() << "/dev/uhid is present; this checks the message without it";
    Simulator sim;
    try {
        sim.openUhid();
        FAIL() << "no error without /dev/uhid";
    } catch (const SimulatorError& e) {
        // The error text must name the missing device.
        EXPECT_NE(std::string(e.what()).find("/dev/uhid not available"), std::string::npos) << e.what();
    }
}
