#pragma once
// One processor as the tool drives it: the link to it and the engines that talk
// over that link, wired together. The window binds one; a command-line tool makes
// one per processor it drives, all on one thread.
//
//  - connectTo() has the link factory make a link to an address and opens it; once
//    it is open the model query runs. close() (or the device going away, or the
//    processor closing the connection) ends whatever runs on the link, and no
//    reply that comes later is applied. Both
//    connectTo() and close() end real-time mode.
//  - Each reception goes to the firmware download while one runs, otherwise to the
//    sequence runner; each takes only what is its own (a download never a reply
//    frame, the runner nothing else).
//  - A frame the link drops after it took it (a serial port that took nothing of
//    it for 2 s) ends live commands and a sequence under way, and the runner's
//    failed() tells of it, as of any failed send.
//  - The operations below are refused (Busy) while another one runs: a read-back
//    or write, live commands going out, a download. While a download runs no live
//    command goes out, whatever the real-time switch says.
//  - canStart() is the one answer to "would this operation act now?", with every
//    reason an operation is refused; availabilityChanged() follows each change of
//    it. Whatever it finds startable starts when asked for, and an operation it
//    finds refused changes nothing.
//
// The parts are there to be bound to (their signals) and to be read; starting an
// operation goes through the Processor so that the rules above hold.

#include "core/base/Clock.h"
#include "core/device/ProcessorLink.h"
#include "core/firmware/DownloadEngine.h"
#include "core/firmware/FirmwareImage.h"
#include "core/link/LinkFactory.h"
#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/LiveCommandSender.h"
#include "core/sequences/MemorySlotOperations.h"
#include "core/sequences/SequenceRunner.h"

#include <QObject>

#include <memory>

namespace korvane {

class Processor : public QObject {
    Q_OBJECT
public:
    using Start = SequenceRunner::Start;
    enum class Operation { ReadBack, Write, Reset, LoadProfile, SaveProfile, SelectSlot, Download };
    Q_ENUM(Operation)

    // Links come from links; every wait is a timer of clock. Both must outlive the
    // processor.
    Processor(LinkFactory& links, Clock& clock, QObject* parent = nullptr);
    ~Processor() override;

    // ---- The link
    // Starts opening a link to address: opened() or openFailed() follows. False, and
    // nothing happens, while a link is open or opening. Ends real-time mode either way.
    bool connectTo(const LinkAddress& address);
    // Closes the link, or ends the attempt to open one; closed() follows when there
    // was one. Everything running on it ends at once, and real-time mode ends.
    void close();
    DeviceLink::State linkState() const { return link_.state(); }
    bool isOpen() const { return link_.isOpen(); }
    // Where the link goes (a USB link names the node it claimed), or went last.
    LinkAddress address() const { return link_.address(); }
    // Every frame and packet sent and received from now on goes to sink (null: none).
    // The sink must outlive the processor or be unset first.
    void setTraceSink(TraceSink* sink) { link_.traceTransportsTo(sink); }

    // ---- The parts
    DeviceLink& link() { return link_; }
    const DeviceLink& link() const { return link_; }
    ParameterSet& parameters() { return parameters_; }
    const ParameterSet& parameters() const { return parameters_; }
    CommandSet& commands() { return commands_; }
    SequenceRunner& runner() { return runner_; }
    LiveCommandSender& live() { return live_; }
    MemorySlotOperations& memorySlots() { return memorySlots_; }
    DownloadEngine& download() { return download_; }
    // Model and resolution as the model query found them; empty while no link is open.
    DeviceInfo deviceInfo() const { return runner_.deviceInfo(); }

    // ---- Operations
    // Memory slot 1..10 and profile 1..5 for the operations below; nothing is sent.
    // The slot stays as it is (false) while a read-back or write runs, so that all of
    // its frames address one slot.
    bool selectSlot(int slot);
    void selectProfile(int profile) { memorySlots_.selectProfile(profile); }
    // Read: the selected slot into the parameter set. Write: the parameter set into
    // the slot. Reset: every value back to its default, then written (without a link
    // only the values change; refused, it changes nothing). Read, Write and Reset are
    // also refused in real-time mode and while the runner pauses between frames, in
    // its closing wait, or holds replies for a live command.
    Start readBack();
    Start write();
    Start reset();
    // The processor loads or saves the selected profile. Clicked while a live
    // command's waits run, it goes out when they end (Started).
    Start loadProfile();
    Start saveProfile();
    // Downloads image in the flow its size and name call for. Refused without a link
    // that carries downloads (serial). A model query still under way is abandoned.
    Start startDownload(std::shared_ptr<const FirmwareImage> image);

    // The "Real Time" switch: while on (and no download runs), each changed value goes
    // out as its live command.
    void setRealTime(bool on);
    bool realTime() const { return realTime_; }

    // Whether an operation runs: a link opening, a read-back or write, live commands,
    // a download.
    bool isBusy() const;
    // Whether operation, asked for now, would act (see the operations above): start,
    // be kept for the end of a live command's wait (profiles), or change the values
    // without a link (Reset). Download: a link that carries downloads is open and
    // nothing else runs; the image is the caller's to check.
    bool canStart(Operation operation) const;

signals:
    void linkStateChanged(korvane::DeviceLink::State state);
    void opened();
    void openFailed(const QString& message);
    // The link closed: on request, the device went away, or the processor closed
    // the connection. The engines have ended what ran on it when this is emitted.
    void closed(korvane::DeviceLink::CloseReason reason);
    void busyChanged(bool busy);
    void realTimeChanged(bool on);
    // canStart() may give another answer for some operation than before.
    void availabilityChanged();

private:
    bool downloadRunning() const { return download_.isRunning(); }
    void linkOpened();
    void linkFailed(const QString& message);
    void linkClosed(DeviceLink::CloseReason reason);
    void route(const Reception& reception);
    void frameDropped(const QString& message);
    void downloadFinished();
    void applyRealTime();
    void updateBusy();
    void updateAvailability();
    // One bit per Operation: canStart() as last told.
    unsigned availableOperations() const;

    ProcessorLink link_;
    ParameterSet parameters_;
    CommandSet commands_;
    SequenceRunner runner_;
    LiveCommandSender live_;
    MemorySlotOperations memorySlots_;
    DownloadEngine download_;
    bool realTime_ = false;
    bool busy_ = false;
    unsigned available_ = 0;
};

}  // namespace korvane
