/*
 * Runs a Processor behind real transports: a TCP listener limited to loopback, a pseudo-terminal
 * and a Unix-domain serial socket, each served by its own thread. Each thread reads bytes, cuts
 * them into bare frames or fixed-size envelopes, and hands each one to onFrame or onEnvelope.
 * Those two methods, under mutex_, update the processor, record the exchange, apply the knobs
 * (override, garbage, silence, close-after) and notify changed_; the caller then waits through
 * delayAnswer and writes with sendOn. Descriptors are guarded by sendMutex_, records and knobs by
 * mutex_. A wake pipe written once by stop() ends every poll, so the loops exit and can be joined.
 */
#include "Simulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace procsim {

namespace {

// Reads errno when called, so callers that close a descriptor first save errno and restore it
// before calling.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool isLoopback(const in_addr& addr) { return (ntohl(addr.s_addr) >> 24) == 127; }

// The serial link carries frames as they are; TCP and USB in envelopes.
bool carriesBareFrames(Link link) { return link == Link::Pty || link == Link::SerialSocket; }

// A reply of twelve bytes none of which is a digit.
Frame garbageFrame()
{
    static const char text[] = "#?!GARBAGE?#";
    Frame f;
    // Copies only kFrameSize bytes of the literal, so its terminating NUL is not part of the
    // frame.
    std::memcpy(f.data(), text, kFrameSize);
    return f;
}

std::vector<std::uint8_t> frameEnvelope(const Frame& frame)
{
    // The envelope header comes from makeEnvelope with the frame code; only the payload area is
    // overwritten with the frame, and the result is returned as bytes so it fits Answer.bytes like
    // a bare frame.
    Envelope e = makeEnvelope(kFrameCode);
    std::memcpy(e.data() + kPayloadOffset, frame.data(), kFrameSize);
    return {e.begin(), e.end()};
}

// Waits until fd is readable or the wake descriptor fires. Returns false on wake-up
// (stop) or a poll failure.
bool waitReadable(int fd, int wakeFd)
{
    // Nothing ever drains the wake pipe, so once stop() has written its byte every later call
    // returns false at once, which is what makes all loops end. A hang-up or error on fd returns
    // true; the following read then fails and ends the loop.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

} // namespace

// These names prefix every log line; Uhid is logged as "usb", and "?" covers values outside the
// enum.
const char* linkName(Link link)
{
    switch (link) {
    case Link::Tcp: return "tcp";
    case Link::Pty: return "pty";
    case Link::Uhid: return "usb";
    case Link::SerialSocket: return "serial-socket";
    }
    return "?";
}

// silentAfter is taken here as an absolute count of frames seen, whereas setSilentAfter later
// counts from the frames already seen.
Simulator::Simulator(Config config) : config_(std::move(config))
{
    processor_.state.resolution = config_.resolution;
    processor_.state.model = config_.model;
    processor_.state.wrongChecksums = config_.wrongChecksums;
    processor_.state.probeZeros = config_.probeZeros;
    processor_.state.boardMask = config_.boardMask;
    frameSilenceAt_ = config_.silentAfter;
    packetSilenceAt_ = config_.packetSilentAfter;

    // "-" logs to stderr without owning it, so the destructor never closes stderr; any other
    // non-empty path is opened for appending and owned.
    if (config_.logPath == "-") {
        logFile_ = stderr;
    } else if (!config_.logPath.empty()) {
        logFile_ = std::fopen(config_.logPath.c_str(), "a");
        if (!logFile_)
            throw SimulatorError(errnoText("cannot open log file " + config_.logPath));
        ownsLog_ = true;
    }
    // Read end is polled by every loop and by sendOn; the write end is written only by stop().
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0)
        throw SimulatorError(errnoText("pipe"));
}

Simulator::~Simulator()
{
    // Stop and join first: the threads poll wakeFds_[0], so the pipe may only be closed after they
    // have ended.
    stop();
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    if (ownsLog_)
        std::fclose(logFile_);
}

void Simulator::stop()
{
    // The exchange makes the wake byte and notification happen once, although the destructor calls
    // stop() again. Notifying under mutex_ means a delayAnswer that has just checked stopping_
    // cannot miss the wake-up.
    if (!stopping_.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const auto rc = ::write(wakeFds_[1], &byte, 1);
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    if (tcpThread_.joinable())
        tcpThread_.join();
    if (ptyThread_.joinable())
        ptyThread_.join();
    if (serialSocketThread_.joinable())
        serialSocketThread_.join();
    if (uhidThread_.joinable())
        uhidThread_.join();

    // Descriptors are closed only after every thread is joined, and under sendMutex_ so a sendRaw
    // or releaseWithheld from another thread is not using one mid-write; setting -1 makes a second
    // stop() skip them.
    std::lock_guard lock(sendMutex_);
    for (int* fd : {&listenFd_, &clientFd_, &ptyMaster_, &ptySlave_, &serialListenFd_, &serialClientFd_, &uhidFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // The link and socket paths are removed only when this object made them, and cleared so a
    // repeated stop() does not unlink again.
    if (!ptyLink_.empty()) {
        ::unlink(ptyLink_.c_str());
        ptyLink_.clear();
    }
    if (!serialSocketPath_.empty()) {
        ::unlink(serialSocketPath_.c_str());
        serialSocketPath_.clear();
    }
}

// ---------------------------------------------------------------------------
// TCP

std::uint16_t Simulator::listenTcp(std::uint16_t port, const std::string& address)
{
    in_addr addr{};
    // Checks run in order: parseable IPv4, loopback, not stopped, not yet listening; nothing is
    // opened before all pass.
    if (::inet_pton(AF_INET, address.c_str(), &addr) != 1)
        throw SimulatorError("not an IPv4 address: " + address);
    if (!isLoopback(addr))
        throw SimulatorError("refusing address " + address +
                             ": the simulator listens on loopback (127.0.0.0/8) only");
    if (stopping_)
        throw SimulatorError("simulator stopped");
    // The thread stays joinable after tcpLoop returns until stop() joins it, so one Simulator
    // listens on TCP at most once.
    if (tcpThread_.joinable())
        throw SimulatorError("already listening");

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SimulatorError(errnoText("socket"));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = addr;
    // On failure errno is saved across close() so the message reports bind's error, not close's.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        std::string text = errnoText("cannot bind " + address + ":" + std::to_string(port));
        if (err == EACCES && port < 1024)
            text += " (ports below 1024, such as 7, need root; use another port)";
        throw SimulatorError(text);
    }
    // Backlog of 4; clients are served one at a time, so further ones wait in this queue.
    if (::listen(fd, 4) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throw SimulatorError(errnoText("listen"));
    }
    // Reads back the bound port, so a requested port 0 returns the port the kernel chose.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    {
        std::lock_guard lock(sendMutex_);
        listenFd_ = fd;
    }
    const std::uint16_t bound = ntohs(sa.sin_port);
    log("tcp: listening on " + address + ":" + std::to_string(bound));
    // The thread starts last, after listenFd_ is set, because tcpLoop polls listenFd_ at once.
    tcpThread_ = std::thread([this] { tcpLoop(); });
    return bound;
}

void Simulator::tcpLoop()
{
    while (!stopping_) {
        if (!waitReadable(listenFd_, wakeFds_[0]))
            return;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Non-blocking, so that a client that stops reading cannot hold a send
        // (and with it stop()) for ever.
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A failed accept is not fatal; the loop polls again.
        if (fd < 0)
            continue;
        char peerText[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
        // The listener is on loopback already; any peer that is not loopback IPv4 is still closed
        // without being served.
        if (peer.sin_family != AF_INET || !isLoopback(peer.sin_addr)) {
            log(std::string("tcp: refusing client ") + peerText + ": not a loopback address");
            ::close(fd);
            continue;
        }
        // Disables Nagle's algorithm so each small answer is sent immediately rather than held
        // back to be coalesced.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(sendMutex_);
            clientFd_ = fd;
        }
        {
            // Counted under mutex_ and notified so waitForConnections wakes; disconnections are
            // counted the same way below.
            std::lock_guard lock(mutex_);
            ++connections_;
            changed_.notify_all();
        }
        log(std::string("tcp: client ") + peerText + ":" + std::to_string(ntohs(peer.sin_port)) + " connected");

        // Blocks until the client ends, the simulator stops or an answer asks to close; meanwhile
        // no other client is accepted.
        serveTcpClient(fd);

        {
            // Closing under sendMutex_ keeps sendOn and closeClient from using the number after it
            // is closed or reused.
            std::lock_guard lock(sendMutex_);
            ::close(fd);
            clientFd_ = -1;
        }
        {
            std::lock_guard lock(mutex_);
            ++disconnections_;
            changed_.notify_all();
        }
        log("tcp: connection closed");
    }
}

void Simulator::serveTcpClient(int fd)
{
    std::vector<std::uint8_t> pending;
    std::uint8_t chunk[4096];
    // Messages seen on this connection; onFrame/onEnvelope raise it before the answer is delayed,
    // so the first message sees 1 and close-after counts per connection.
    int count = 0;
    while (!stopping_) {
        if (!waitReadable(fd, wakeFds_[0]))
            return;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // The socket is non-blocking, so a readiness report with no data gives EAGAIN and is
        // retried.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        pending.insert(pending.end(), chunk, chunk + n);
        // TCP may split or join envelopes: take exactly 512 bytes at a time.
        while (pending.size() >= kEnvelopeSize) {
            Envelope envelope;
            std::memcpy(envelope.data(), pending.data(), kEnvelopeSize);
            pending.erase(pending.begin(), pending.begin() + kEnvelopeSize);
            const Answer answer = onEnvelope(Link::Tcp, envelope, count);
            if (!answer.bytes.empty()) {
                // The first envelope with an answer on this connection uses the first-answer
                // delay; a stop during the delay drops the answer and ends the connection.
                if (!delayAnswer(count == 1))
                    return;
                sendOn(Link::Tcp, answer.bytes.data(), answer.bytes.size());
            }
            // The close is checked after sending, so the answer that reaches the close count is
            // still delivered.
            if (answer.close) {
                log("tcp: closing the connection as configured");
                return;
            }
        }
    }
}

// Only shuts the socket down: tcpLoop still owns the descriptor, and the pending recv returns 0 so
// serveTcpClient returns and tcpLoop closes it.
void Simulator::closeClient()
{
    std::lock_guard lock(sendMutex_);
    if (clientFd_ >= 0)
        ::shutdown(clientFd_, SHUT_RDWR);
}

// ---------------------------------------------------------------------------
// Pseudo-terminal

std::string Simulator::openPty(const std::string& linkPath)
{
    if (stopping_)
        throw SimulatorError("simulator stopped");
    if (ptyThread_.joinable())
        throw SimulatorError("pseudo-terminal already open");
    int master = -1, slave = -1;
    char name[PATH_MAX] = {};
    // name receives the path of the slave device, which is returned and used as the link target.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw SimulatorError(errnoText("openpty"));
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw mode: no echo, no line editing, no CR/LF translation, so frames pass
    // byte for byte even to a client that leaves the terminal settings alone.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(slave, TCSANOW, &tio);

    // Only an existing symlink is replaced; any other file at linkPath makes symlink fail, and
    // both terminal ends are closed before throwing.
    if (!linkPath.empty()) {
        struct stat st{};
        if (::lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(linkPath.c_str());
        if (::symlink(name, linkPath.c_str()) != 0) {
            const int err = errno;
            ::close(master);
            ::close(slave);
            errno = err;
            throw SimulatorError(errnoText("cannot make link " + linkPath));
        }
    }
    {
        std::lock_guard lock(sendMutex_);
        ptyMaster_ = master;
        // The slave stays open here so that the terminal survives a client closing
        // and reopening it.
        ptySlave_ = slave;
        ptyLink_ = linkPath;
    }
    log(std::string("pty: serving ") + name + (linkPath.empty() ? "" : " (link " + linkPath + ")"));
    // Started only after the descriptors are stored under sendMutex_, as ptyLoop reads ptyMaster_.
    ptyThread_ = std::thread([this] { ptyLoop(); });
    return name;
}

void Simulator::ptyLoop()
{
    // On stop or a read failure the descriptors are left for stop() to close; only a close request
    // hangs up here.
    if (!serveFrames(ptyMaster_, Link::Pty))
        return;
    // A serial line has no connection to end: hang the terminal up.
    log("pty: closing the terminal as configured");
    std::lock_guard lock(sendMutex_);
    ::close(ptyMaster_);
    ::close(ptySlave_);
    // Set to -1 under sendMutex_ so sendOn stops writing and stop() does not close them again; the
    // thread then ends but stays joinable, so openPty still refuses a second terminal.
    ptyMaster_ = ptySlave_ = -1;
}

void Simulator::listenSerialSocket(const std::string& path)
{
    if (stopping_)
        throw SimulatorError("simulator stopped");
    if (serialSocketThread_.joinable())
        throw SimulatorError("serial socket already served");
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path must fit sun_path with its terminator, which the memcpy below copies as well.
    if (path.empty() || path.size() >= sizeof sa.sun_path)
        throw SimulatorError("serial socket path empty or too long: " + path);
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    struct stat st{};
    // Only a stale socket is removed; any other file at path makes bind fail.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SimulatorError(errnoText("socket"));
    // Backlog of 1; as with TCP, one client is served at a time.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throw SimulatorError(errnoText("cannot serve the serial socket " + path));
    }
    {
        std::lock_guard lock(sendMutex_);
        serialListenFd_ = fd;
        serialSocketPath_ = path;
    }
    log("serial-socket: serving " + path);
    serialSocketThread_ = std::thread([this] { serialSocketLoop(); });
}

// Same shape as tcpLoop, but with no peer check and no connection counters.
void Simulator::serialSocketLoop()
{
    while (!stopping_) {
        if (!waitReadable(serialListenFd_, wakeFds_[0]))
            return;
        // Non-blocking, as a TCP client, so that one that stops reading cannot hold stop().
        const int fd = ::accept4(serialListenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(sendMutex_);
            serialClientFd_ = fd;
        }
        log("serial-socket: client connected");
        // Whether serveFrames ends by request or not, the descriptor is closed and the loop
        // accepts the next client.
        if (serveFrames(fd, Link::SerialSocket))
            log("serial-socket: closing the connection as configured");
        {
            std::lock_guard lock(sendMutex_);
            ::close(fd);
            serialClientFd_ = -1;
        }
        log("serial-socket: connection closed");
    }
}

// Reads bare 12-byte frames from fd and answers each on link, until fd ends, the
// simulator stops (false), or an answer asks for the connection to end (true).
bool Simulator::serveFrames(int fd, Link link)
{
    std::vector<std::uint8_t> pending;
    std::uint8_t chunk[1024];
    // Counts per call: per connection on the serial socket, but for the terminal's whole life on
    // the pty, since ptyLoop calls this once.
    int count = 0;
    while (!stopping_) {
        if (!waitReadable(fd, wakeFds_[0]))
            return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        pending.insert(pending.end(), chunk, chunk + n);
        // Example: 30 bytes arrive, two 12-byte frames are answered and 6 bytes wait for more.
        while (pending.size() >= kFrameSize) {
            Frame frame;
            std::memcpy(frame.data(), pending.data(), kFrameSize);
            pending.erase(pending.begin(), pending.begin() + kFrameSize);
            const Answer answer = onFrame(link, frame, count);
            if (!answer.bytes.empty()) {
                if (!delayAnswer(count == 1))
                    return false;
                sendOn(link, answer.bytes.data(), answer.bytes.size());
            }
            if (answer.close)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Answering

Simulator::Answer Simulator::onFrame(Link link, const Frame& frame, int& connectionCount, const Envelope* envelope)
{
    // The override is copied under mutex_ and called outside it, so it may take time or call
    // accessors that lock mutex_ without deadlocking.
    ReplyOverride fn;
    {
        std::lock_guard lock(mutex_);
        fn = override_;
    }
    std::optional<Frame> replaced;
    if (fn)
        replaced = fn(frame);

    Answer answer;
    std::string line;
    {
        std::lock_guard lock(mutex_);
        ++framesSeen_;
        ++connectionCount;
        FrameRecord rec;
        rec.link = link;
        rec.bytes = frame;
        rec.text = frameText(frame);
        if (envelope)
            rec.envelope = *envelope;
        // The processor always handles the frame; the reply it gives is then replaced by the
        // override, and garbage replaces both.
        rec.reply = processor_.answerFrame(frame); // the store changes even when silent
        if (replaced)
            rec.reply = *replaced;
        if (config_.garbage)
            rec.reply = garbageFrame();
        // Example: frameSilenceAt_ 3 answers frames 1 to 3 and withholds from the fourth
        // (framesSeen_ 4 > 3); -1 never withholds. Withheld replies keep their link for
        // releaseWithheld.
        const bool silent = frameSilenceAt_ >= 0 && framesSeen_ > frameSilenceAt_;
        // Pty and serial socket get the bare reply; TCP and UHID get it wrapped in a fresh
        // envelope, not in the request's.
        std::vector<std::uint8_t> bytes =
            carriesBareFrames(link) ? std::vector<std::uint8_t>(rec.reply.begin(), rec.reply.end())
                                    : frameEnvelope(rec.reply);
        rec.answered = !silent;
        if (silent)
            withheld_.push_back({link, std::move(bytes)});
        else
            answer.bytes = std::move(bytes);
        // Example: closeAfter 2 closes after the second message of the connection; 0 closes after
        // the first, because the count is at least 1 by then. Packets and frames share this count.
        answer.close = config_.closeAfter >= 0 && connectionCount >= config_.closeAfter;
        line = std::string(linkName(link)) + ": " + printable(frame.data(), kFrameSize) +
               (silent ? " -> (silent)" : " -> " + printable(rec.reply.data(), kFrameSize));
        frames_.push_back(std::move(rec));
        changed_.notify_all();
    }
    log(line);
    return answer;
}

Simulator::Answer Simulator::onEnvelope(Link link, const Envelope& envelope, int& connectionCount)
{
    // An envelope with the frame code is handled as a frame, keeping the envelope in its record.
    if (readLe32(envelope.data() + 4) == kFrameCode) {
        Frame frame;
        std::memcpy(frame.data(), envelope.data() + kPayloadOffset, kFrameSize);
        return onFrame(link, frame, connectionCount, &envelope);
    }

    Answer answer;
    std::string line;
    {
        std::lock_guard lock(mutex_);
        ++packetsSeen_;
        ++connectionCount;
        PacketRecord rec;
        rec.raw = envelope;
        // Header fields are read as little-endian 32-bit words: marker at offset 0, code at 4,
        // value at 8.
        rec.code = readLe32(envelope.data() + 4);
        rec.value = readLe32(envelope.data() + 8);
        rec.marker = readLe32(envelope.data()) == 0xFFFFFFFFu;
        std::optional<Envelope> reply = processor_.answerPacket(envelope);
        // Read after the processor has answered, so a start packet's record already shows its new
        // size.
        rec.size = processor_.state.imageSize;
        // Garbage overwrites only the payload; the header the processor wrote is kept.
        if (reply && config_.garbage)
            std::memset(reply->data() + kPayloadOffset, '?', kEnvelopeSize - kPayloadOffset);
        // Packets have their own silence count; a packet with no reply still counts but never
        // lands in withheld_.
        const bool silent = packetSilenceAt_ >= 0 && packetsSeen_ > packetSilenceAt_;
        if (reply) {
            std::vector<std::uint8_t> bytes(reply->begin(), reply->end());
            if (silent)
                withheld_.push_back({link, std::move(bytes)});
            else
                answer.bytes = std::move(bytes);
        }
        // False both for a packet that gets no reply and for one whose reply is withheld.
        rec.answered = reply && !silent;
        answer.close = config_.closeAfter >= 0 && connectionCount >= config_.closeAfter;
        line = std::string(linkName(link)) + ": packet " + std::to_string(rec.code) + " value " + std::to_string(rec.value) +
               (rec.marker ? "" : " (no FF marker)") +
               (!reply ? " -> (no answer)" : silent ? " -> (silent)" : " -> answered");
        // The image sum is logged only for the three end codes and only when they are answered.
        if (reply && (rec.code == code::StandardEnd || rec.code == code::PrefixEnd || rec.code == code::LargeEnd)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " sum %08X", unsigned(processor_.imageSum()));
            line += buf;
        }
        packets_.push_back(std::move(rec));
        changed_.notify_all();
    }
    log(line);
    return answer;
}

bool Simulator::delayAnswer(bool first)
{
    std::unique_lock lock(mutex_);
    // A first answer with firstDelayMs 0 falls back to delayMs: with delayMs 50 every answer waits
    // 50 ms.
    const int ms = first && config_.firstDelayMs > 0 ? config_.firstDelayMs : config_.delayMs;
    if (ms > 0)
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
}

bool Simulator::sendOn(Link link, const std::uint8_t* data, std::size_t size)
{
    // UHID answers go through their own report path instead of a descriptor write.
    if (link == Link::Uhid)
        return sendUhidReport(data, size);
    // sendMutex_ is held for the whole write, so answers from two threads are not interleaved and
    // stop() waits for a write in progress.
    std::lock_guard lock(sendMutex_);
    const int fd = link == Link::Tcp ? clientFd_ : link == Link::SerialSocket ? serialClientFd_ : ptyMaster_;
    // No client connected: the bytes are discarded and false is returned.
    if (fd < 0)
        return false;
    const bool socket = link != Link::Pty;
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; the pty
        // master is not a socket, so it uses write.
        const ssize_t n = socket ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody is reading: wait a while for room, give up on stop.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFds_[0], POLLIN, 0}};
            // Gives up after 5 seconds without room or on stop, possibly after part of the data
            // has gone out.
            if (::poll(fds, 2, 5000) <= 0 || (fds[1].revents & POLLIN))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool Simulator::sendRaw(Link link, const std::vector<std::uint8_t>& bytes)
{
    return sendOn(link, bytes.data(), bytes.size());
}

int Simulator::releaseWithheld()
{
    // The queue is swapped out under mutex_ so the sends, which can block, run without it; a
    // failed send is dropped, not queued again.
    std::deque<Withheld> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(withheld_);
    }
    int sent = 0;
    // Each item goes to whatever client now holds its link, which may differ from the client that
    // asked.
    for (const Withheld& w : items)
        sent += sendOn(w.link, w.bytes.data(), w.bytes.size()) ? 1 : 0;
    return sent;
}

void Simulator::log(const std::string& line)
{
    if (!logFile_)
        return;
    // logMutex_ is separate from mutex_, so lines are written after mutex_ is released; each line
    // is flushed at once.
    std::lock_guard lock(logMutex_);
    std::fprintf(logFile_, "procsim %s\n", line.c_str());
    std::fflush(logFile_);
}

// ---------------------------------------------------------------------------
// Accessors and knobs

std::vector<FrameRecord> Simulator::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<std::string> Simulator::frameTexts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const FrameRecord& f : frames_)
        out.push_back(f.text);
    return out;
}

std::vector<PacketRecord> Simulator::packets() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::uint8_t> Simulator::image() const
{
    std::lock_guard lock(mutex_);
    return processor_.state.image;
}

void Simulator::clearRecords()
{
    // framesSeen_ and packetsSeen_ are kept, so silence thresholds are unaffected while the
    // waitFor counts start again from zero.
    std::lock_guard lock(mutex_);
    frames_.clear();
    packets_.clear();
}

bool Simulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Counts records since the last clearRecords; onFrame notifies changed_, and false means the
    // timeout passed first.
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool Simulator::waitForPackets(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return packets_.size() >= count; });
}

int Simulator::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

int Simulator::disconnections() const
{
    std::lock_guard lock(mutex_);
    return disconnections_;
}

bool Simulator::waitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

bool Simulator::waitForDisconnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return disconnections_ >= count; });
}

void Simulator::setSilentAfter(int count)
{
    std::lock_guard lock(mutex_);
    // Relative to frames already seen: with 5 seen, count 2 gives threshold 7, so the next two are
    // answered and the eighth is withheld; negative turns silence off.
    frameSilenceAt_ = count < 0 ? -1 : framesSeen_ + count;
}

void Simulator::setPacketSilentAfter(int count)
{
    std::lock_guard lock(mutex_);
    // Same rule as setSilentAfter, applied to the packet count.
    packetSilenceAt_ = count < 0 ? -1 : packetsSeen_ + count;
}

void Simulator::setDelayMs(int ms)
{
    std::lock_guard lock(mutex_);
    config_.delayMs = ms;
}

void Simulator::setFirstDelayMs(int ms)
{
    std::lock_guard lock(mutex_);
    config_.firstDelayMs = ms;
}

void Simulator::setGarbage(bool on)
{
    std::lock_guard lock(mutex_);
    config_.garbage = on;
}

void Simulator::setCloseAfter(int count)
{
    std::lock_guard lock(mutex_);
    config_.closeAfter = count;
}

void Simulator::setResolution(int index)
{
    std::lock_guard lock(mutex_);
    processor_.state.resolution = index;
}

void Simulator::setModel(int value)
{
    std::lock_guard lock(mutex_);
    processor_.state.model = value;
}

void Simulator::setWrongChecksums(unsigned mask)
{
    std::lock_guard lock(mutex_);
    processor_.state.wrongChecksums = mask;
}

void Simulator::setProbeZeros(int count)
{
    std::lock_guard lock(mutex_);
    processor_.state.probeZeros = count;
    // probesAnswered is reset so the configured zero answers count from now.
    processor_.state.probesAnswered = 0;
}

void Simulator::setBoardMask(std::uint8_t mask)
{
    std::lock_guard lock(mutex_);
    processor_.state.boardMask = mask;
}

void Simulator::setReplyOverride(ReplyOverride fn)
{
    std::lock_guard lock(mutex_);
    // Applies from the next frame; an empty override leaves replies to the processor.
    override_ = std::move(fn);
}

ProcessorState Simulator::state() const
{
    std::lock_guard lock(mutex_);
    return processor_.state;
}

namespace {

// One template serves both const and non-const state and returns a reference into the live
// alignment, never a profile.
template <class State>
auto& cornerRef(State& s, char slot, char output, char corner)
{
    const int si = slotIndex(slot), oi = outputIndex(output), ci = cornerIndex(corner);
    // Any letter out of range throws: slot 'K' makes slotIndex return -1.
    if (si < 0 || oi < 0 || ci < 0)
        throw std::out_of_range("no such corner");
    return s.live.memory[si].corners[oi][ci];
}

template <class State>
auto& warpRef(State& s, char slot, const std::string& name)
{
    const int si = slotIndex(slot);
    // The name must be two letters, such as "HP", which goes to warpIndex as 'H' and 'P'; any
    // other length gives -1 and throws.
    const int wi = name.size() == 2 ? warpIndex(name[0], name[1]) : -1;
    if (si < 0 || wi < 0)
        throw std::out_of_range("no such warp value");
    return s.live.memory[si].warp[wi];
}

} // namespace

int Simulator::corner(char slot, char output, char corner) const
{
    std::lock_guard lock(mutex_);
    // Read under mutex_, so it never sees a frame half applied to the state.
    return cornerRef(processor_.state, slot, output, corner);
}

int Simulator::warp(char slot, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return warpRef(processor_.state, slot, name);
}

void Simulator::setCorner(char slot, char output, char corner, int value)
{
    std::lock_guard lock(mutex_);
    cornerRef(processor_.state, slot, output, corner) = value;
}

void Simulator::setWarp(char slot, const std::string& name, int value)
{
    std::lock_guard lock(mutex_);
    warpRef(processor_.state, slot, name) = value;
}

int Simulator::loopRange() const
{
    std::lock_guard lock(mutex_);
    // Live alignment values, as the last handled frame left them.
    return processor_.state.live.loopRange;
}

int Simulator::loopTime() const
{
    std::lock_guard lock(mutex_);
    return processor_.state.live.loopTime;
}

} // namespace procsim
