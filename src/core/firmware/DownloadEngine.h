#pragma once
// The firmware download: a lock-step exchange of 512-byte packets with the
// processor over a link that carries them (USB, TCP). The engine sends one packet,
// waits for any envelope from the processor, and sends the next, through the
// states of DownloadStates; it reports progress as the bar shows it and ends every
// download it started with exactly one result.
//
// The engine does not listen to the link's receptions: its owner hands it the
// envelopes that arrive while a download runs (receptionArrived), since a reception
// belongs either to the download or to the reply engine, never to both. It does
// listen to the link closing, which ends a running download.

#include "core/base/Clock.h"
#include "core/firmware/DownloadPackets.h"
#include "core/firmware/FirmwareImage.h"
#include "core/link/DeviceLink.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

namespace korvane {

// Where the download stands, as a progress bar shows it: the range reaches a tenth
// of the image beyond both ends, so the bar never looks empty or full while blocks
// are still being sent.
struct DownloadProgress {
    std::int64_t position = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    // Whether the percent text follows this position; when false only the bar moves
    // and the text keeps what it showed.
    bool showsPercent = true;

    // trunc(100 * (position - minimum) / (maximum - minimum)).
    int percent() const;

    // The range for an image of size bytes, at position.
    static DownloadProgress forImage(std::uint64_t size, std::int64_t position = 0);

    // The same bar on a control that counts in int: range and position divided by
    // the smallest whole number that makes them fit (1 up to images of about 1.9 GB).
    struct IntBar {
        int minimum = 0;
        int maximum = 0;
        int position = 0;
    };
    IntBar onIntBar() const;
};

enum class DownloadOutcome {
    Succeeded,         // the checks passed and the finish packet has gone out
    ChecksumMismatch,  // the processor reported another checksum
    BoardNotFound,     // six board probes answered with no board
    NoAnswer,          // a packet went unanswered within its time-out
    LinkLost,          // the device went away, or the processor closed the connection
    Cancelled,         // the link was closed on request, or cancel()
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Succeeded;
    // Succeeded: whole seconds since the start.
    std::uint32_t seconds = 0;
    // ChecksumMismatch: the 16 bits at offset 8 of the answer, which the error
    // text shows, and the image's byte sum (the standard and prefix flows compare
    // its lower 16 bits, the large-image flow all 32).
    std::uint16_t reportedChecksum = 0;
    std::uint32_t expectedChecksum = 0;
    // ChecksumMismatch in the large-image flow: the four checksums reported, and
    // the board mask that selects those that must match.
    std::array<std::uint32_t, 4> boardChecksums{};
    std::uint8_t boardMask = 0;
    // LinkLost: the processor closed the connection (else the device went away).
    bool peerClosed = false;
    // NoAnswer once the start packet had gone out: the processor may have begun
    // changing its flash.
    bool firmwareStateUnknown = false;

    // The tool's words for it: "Process Done!! [ 37s ]", "Process Error!!1A2B",
    // "Board not found!!", "Communication Error !!" (no answer, link lost); empty
    // for Cancelled.
    QString text() const;
    // What the user must know besides text(): "The processor's firmware state is
    // unknown; the download can be started again." when it is; empty otherwise.
    QString followUp() const;
};

class DownloadEngine : public QObject {
    Q_OBJECT
public:
    // How long a packet may go unanswered: 5 s for a data packet, 30 s for the
    // others, which the processor may answer only once it has erased its flash
    // (start, board probe) or checked and stored the whole image (end, commit).
    static constexpr int DataPacketTimeoutMs = 5000;
    static constexpr int ControlPacketTimeoutMs = 30000;

    enum class Start {
        Started,
        NoLink,  // no link is open, or the link carries no downloads (serial): nothing happened
        Busy,    // a download runs: nothing happened
    };
    Q_ENUM(Start)

    DownloadEngine(Clock& clock, DeviceLink& link, QObject* parent = nullptr);
    ~DownloadEngine() override;

    // Starts downloading image (not null) in flow and sends the first packet.
    Start start(std::shared_ptr<const FirmwareImage> image, firmware::DownloadFlow flow);
    bool isRunning() const { return state_ != 0; }
    // The state in DownloadStates; 0 while no download runs.
    std::int32_t state() const { return state_; }
    // The image of the running or last download.
    const std::shared_ptr<const FirmwareImage>& image() const { return image_; }

    // An envelope from the processor: the answer to the last packet. Ignored while
    // no download runs, and when it carries a reply frame (a late answer to a
    // command frame); held while the engine pauses between board probes and
    // handled, in order, once the next probe has gone out.
    void receptionArrived(const Reception& reception);
    // Ends a running download with Cancelled.
    void cancel();

signals:
    void progressChanged(const korvane::DownloadProgress& progress);
    // Emitted once per download, after it has ended (and after a success's finish
    // packet has gone out): a link that goes away afterwards changes nothing.
    void finished(const korvane::DownloadResult& result);

private:
    void takeAnswer(const Envelope& answer);
    void step(const std::uint8_t* answer);
    void send(int timeoutMs);
    void answerTimedOut();
    void sendProbe();
    void resumeAfterProbePause();
    void report(std::int64_t position, bool showsPercent = true);
    void reportFull();
    bool checksum16Matches(const std::uint8_t* answer) const;
    DownloadResult mismatch(const std::uint8_t* answer) const;
    void succeed();
    // Ends a running download with result; nothing when none runs.
    void end(const DownloadResult& result);
    void finish(const DownloadResult& result);
    void linkClosed(DeviceLink::CloseReason reason);

    DeviceLink& link_;
    Clock& clock_;
    std::unique_ptr<Timer> answerTimer_;
    std::unique_ptr<Timer> probePause_;

    std::shared_ptr<const FirmwareImage> image_;
    std::int32_t state_ = 0;
    std::uint32_t readPos_ = 0;
    std::uint32_t startTick_ = 0;
    std::uint8_t boardMask_ = 0;
    int zeroProbeAnswers_ = 0;
    bool startSent_ = false;
    std::deque<Envelope> held_;
    // The packet being built. A packet sets only its own fields; every other byte
    // keeps what the previous packet of this engine left (0xFF to begin with).
    Envelope packet_;
};

}  // namespace korvane

Q_DECLARE_METATYPE(korvane::DownloadProgress)
Q_DECLARE_METATYPE(korvane::DownloadResult)
