/*
 * Owns the link and the engines built on it: the sequence runner, the live command sender, the
 * memory-slot operations and the download engine, which share references to the link, the command
 * templates and the parameter set. Received frames go to the download engine while a download runs
 * and to the runner otherwise. Slot operations return Busy while a download runs. Busy and
 * availability are recomputed after each change, and busyChanged and availabilityChanged are
 * emitted only when the value actually changes.
 */
#include "core/device/Processor.h"

namespace korvane {

namespace {
Processor::Start fromDownloadStart(DownloadEngine::Start start)
{
    switch (start) {
    case DownloadEngine::Start::Started: return Processor::Start::Started;
    case DownloadEngine::Start::NoLink: return Processor::Start::NoLink;
    case DownloadEngine::Start::Busy: break;
    }
    return Processor::Start::Busy;
}
}  // namespace

Processor::Processor(LinkFactory& links, Clock& clock, QObject* parent)
    : QObject(parent),
      link_(links),
      runner_(clock, link_, commands_, parameters_),
      live_(clock, link_, commands_, parameters_, runner_),
      memorySlots_(link_, commands_, parameters_, runner_, live_),
      download_(clock, link_)
{
    // The engines listen to the link closing themselves, and were connected first:
    // by the time closed() is reported here they have ended what ran.
    connect(&link_, &DeviceLink::opened, this, &Processor::linkOpened);
    connect(&link_, &DeviceLink::openFailed, this, &Processor::linkFailed);
    connect(&link_, &DeviceLink::closed, this, &Processor::linkClosed);
    connect(&link_, &DeviceLink::received, this, &Processor::route);
    connect(&link_, &DeviceLink::sendFailed, this, &Processor::frameDropped);
    connect(&runner_, &SequenceRunner::busyChanged, this, &Processor::updateBusy);
    connect(&runner_, &SequenceRunner::startableChanged, this, &Processor::updateAvailability);
    connect(&live_, &LiveCommandSender::busyChanged, this, &Processor::updateBusy);
    connect(&download_, &DownloadEngine::finished, this, &Processor::downloadFinished);
    // Seeded here, so the first updateAvailability emits only on a real change.
    available_ = availableOperations();
}

Processor::~Processor()
{
    // Ends what runs while every part is still there.
    link_.close();
}

bool Processor::connectTo(const LinkAddress& address)
{
    // Real-time mode is switched off on every connect and close; realTimeChanged is emitted only
    // if it was on.
    setRealTime(false);
    if (!link_.openTo(address))
        return false;
    // A successful openTo reports the new state at once; Opening counts as busy, so busyChanged
    // follows.
    emit linkStateChanged(link_.state());
    updateBusy();
    return true;
}

void Processor::close()
{
    setRealTime(false);
    link_.close();
}

void Processor::linkOpened()
{
    emit linkStateChanged(link_.state());
    updateBusy();
    // Started before anyone hears of the open link, so that whatever they start
    // next finds the query under way.
    runner_.startModelQuery();
    emit opened();
}

void Processor::linkFailed(const QString& message)
{
    emit linkStateChanged(link_.state());
    updateBusy();
    emit openFailed(message);
}

void Processor::linkClosed(DeviceLink::CloseReason reason)
{
    emit linkStateChanged(link_.state());
    updateBusy();
    emit closed(reason);
}

void Processor::route(const Reception& reception)
{
    // During a download every reception belongs to it; the runner sees only a reception's reply.
    if (downloadRunning())
        download_.receptionArrived(reception);
    else
        runner_.replyArrived(reception.reply);
}

void Processor::frameDropped(const QString& message)
{
    // As after any failed send, live commands waiting their turn are dropped, and
    // the runner ends a sequence waiting for an answer and tells of the failure.
    live_.cancel();
    runner_.frameDropped(message);
}

bool Processor::selectSlot(int slot)
{
    // Refused while the runner is busy; nothing is sent then.
    if (!canStart(Operation::SelectSlot))
        return false;
    memorySlots_.selectSlot(slot);
    return true;
}

Processor::Start Processor::readBack()
{
    return downloadRunning() ? Start::Busy : memorySlots_.read();
}

Processor::Start Processor::write()
{
    return downloadRunning() ? Start::Busy : memorySlots_.write();
}

Processor::Start Processor::reset()
{
    // A link still opening gets its model query first; Reset would change the
    // values without writing them.
    if (downloadRunning() || link_.state() == DeviceLink::State::Opening)
        return Start::Busy;
    return memorySlots_.reset();
}

Processor::Start Processor::loadProfile()
{
    return downloadRunning() ? Start::Busy : memorySlots_.loadProfile();
}

Processor::Start Processor::saveProfile()
{
    return downloadRunning() ? Start::Busy : memorySlots_.saveProfile();
}

Processor::Start Processor::startDownload(std::shared_ptr<const FirmwareImage> image)
{
    if (!link_.isOpen() || !link_.offersDownload())
        return Start::NoLink;
    if (runner_.isBusy() || live_.isBusy() || downloadRunning())
        return Start::Busy;
    // The replies of a model query still under way would be taken as answers.
    runner_.cancel();
    // The flow is read before the image is moved into the download engine.
    const firmware::DownloadFlow flow = image->flow();
    const Start start = fromDownloadStart(download_.start(std::move(image), flow));
    // Live commands are held off while the download runs.
    applyRealTime();
    updateBusy();
    return start;
}

void Processor::downloadFinished()
{
    // Once the download ends, real-time goes back to the requested setting.
    applyRealTime();
    updateBusy();
}

void Processor::setRealTime(bool on)
{
    // Compared before the assignment, so realTimeChanged is emitted only on a change.
    const bool changed = on != realTime_;
    realTime_ = on;
    applyRealTime();
    if (changed)
        emit realTimeChanged(on);
    updateAvailability();
}

void Processor::applyRealTime()
{
    live_.setRealTime(realTime_ && !downloadRunning());
}

bool Processor::isBusy() const
{
    // A link still opening counts as busy.
    return link_.state() == DeviceLink::State::Opening || runner_.isBusy() || live_.isBusy() || downloadRunning();
}

bool Processor::canStart(Operation operation) const
{
    using Slots = MemorySlotOperations::Operation;
    switch (operation) {
    case Operation::SelectSlot:
        return !runner_.isBusy();
    case Operation::Download:
        return link_.isOpen() && link_.offersDownload() && !runner_.isBusy() && !live_.isBusy() && !downloadRunning();
    case Operation::ReadBack:
        return !downloadRunning() && memorySlots_.canStart(Slots::Read);
    case Operation::Write:
        return !downloadRunning() && memorySlots_.canStart(Slots::Write);
    case Operation::Reset:
        return !downloadRunning() && link_.state() != DeviceLink::State::Opening &&
               memorySlots_.canStart(Slots::Reset);
    case Operation::LoadProfile:
        return !downloadRunning() && memorySlots_.canStart(Slots::LoadProfile);
    case Operation::SaveProfile:
        return !downloadRunning() && memorySlots_.canStart(Slots::SaveProfile);
    }
    // Reached only for a value outside the enum.
    return false;
}

unsigned Processor::availableOperations() const
{
    unsigned bits = 0;
    for (Operation operation : {Operation::ReadBack, Operation::Write, Operation::Reset, Operation::LoadProfile,
                                Operation::SaveProfile, Operation::SelectSlot, Operation::Download})
        if (canStart(operation))
            bits |= 1u << static_cast<unsigned>(operation);
    return bits;
}

void Processor::updateAvailability()
{
    const unsigned available = availableOperations();
    if (available == available_)
        return;
    available_ = available;
    emit availabilityChanged();
}

void Processor::updateBusy()
{
    const bool busy = isBusy();
    if (busy != busy_) {
        busy_ = busy;
        emit busyChanged(busy);
    }
    // Availability can change while busy does not, so it is checked every time.
    updateAvailability();
}

}  // namespace korvane
