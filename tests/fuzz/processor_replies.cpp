// One processor's receive paths with any input: serial bytes as the serial port
// delivers them and envelopes as a TCP receive leaves them, while links open and
// close, time passes, and a read-back, a write, the model query, live commands or a
// firmware download run. The processor is the real one; the serial link is the real
// one over a fake port, the TCP link a fake that delivers what the input says. Each
// input gets a processor of its own.
//
// Input: a series of operations, each an operation byte and its data.
//
// Besides raw bytes, an operation delivers a reply frame made from fuzz bytes (every
// position holding a character a processor sends there), so that sequences and
// downloads move on and meet replies as well as bytes that are none.
//
// What must hold after every operation:
//  - the runner waits for a step of its tables or for nothing, and the download
//    state is 0 or a state of the download table;
//  - every value lies within its range, and the progress within its range;
//  - the model reported is empty, "Vela2" or "Vela8";
//  - the processor counts as busy exactly while a link opens or an operation runs;
//  - every frame the serial link wrote is a 12-byte frame "S00..." + CR LF, and every
//    frame the TCP link sent begins with "S00";
//  - a reception that is no reply frame changes nothing while no download runs (no
//    value, no step, no frame sent), and one that is a reply frame changes nothing
//    while a download runs (no state, no packet sent).

#include "FuzzCheck.h"
#include "core/device/Processor.h"
#include "core/firmware/DownloadPackets.h"
#include "core/link/SerialLink.h"
#include "support/core/FakeDeviceLink.h"
#include "support/core/FakeSerialPort.h"
#include "support/core/FirmwareImages.h"
#include "support/core/ManualClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

QCoreApplication* application = nullptr;
// Images of the three flows: standard, prefix, large.
std::shared_ptr<const FirmwareImage> images[3];

// The serial link over a fake port, or a fake TCP link; the latest of each is kept
// in view (the processor owns them).
class FuzzLinks final : public LinkFactory {
public:
    explicit FuzzLinks(Clock& clock) : clock_(clock) {}
    std::unique_ptr<DeviceLink> createLink(const LinkAddress& address) override
    {
        if (address.kind == LinkKind::Serial) {
            auto port = std::make_unique<FakeSerialPort>();
            port->writeWhileClosed = false;
            serial = port.get();
            return std::make_unique<SerialLink>(address, std::move(port), clock_);
        }
        auto link = std::make_unique<FakeDeviceLink>(LinkKind::Tcp, &clock_);
        tcp = link.get();
        return link;
    }

    FakeSerialPort* serial = nullptr;
    FakeDeviceLink* tcp = nullptr;

private:
    Clock& clock_;
};

enum Op : std::uint8_t { ToggleSerial, ToggleTcp, ReadBack, Write, SerialBytes, ReceivedBytes, StartDownload,
                         TimePasses, LiveChange, ReplyFrame, OpCount };

// A reply frame from 10 fuzz bytes: each position gets a character a processor
// sends there.
Frame replyFrameFrom(const std::vector<std::uint8_t>& bytes)
{
    const auto at = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t(0); };
    const auto digit = [](std::uint8_t b) { return static_cast<std::uint8_t>('0' + b % 10); };
    Frame frame = makeFrame("S00AAA0000");
    for (std::size_t i = 3; i < 6; ++i)
        frame[i] = static_cast<std::uint8_t>('A' + at(i) % 26);
    frame[6] = at(6) % 11 == 10 ? '+' : digit(at(6));
    frame[7] = digit(at(7));
    frame[8] = digit(at(8));
    frame[9] = at(9) % 11 == 10 ? ':' : digit(at(9));
    return frame;
}

// What a reception may change, taken before an operation.
struct Snapshot {
    std::size_t framesSent = 0;
    std::size_t packetsSent = 0;
    ParameterValues values{};
    SequenceRunner::Sequence sequence = SequenceRunner::Sequence::None;
    SequenceRunner::Progress progress;
    std::int32_t downloadState = 0;

    Snapshot(Processor& processor, const FuzzLinks& links)
        : framesSent((links.serial ? links.serial->written.size() : 0) + (links.tcp ? links.tcp->frames.size() : 0)),
          packetsSent(links.tcp ? links.tcp->packets.size() : 0),
          values(processor.parameters().values()),
          sequence(processor.runner().sequence()),
          progress(processor.runner().progress()),
          downloadState(processor.download().state())
    {
    }
};

// The one reception an operation brought: what is taken as a reply is a reply
// frame, and a reply frame is never a download answer.
void checkReception(const Reception& reception, const Snapshot& before, Processor& processor,
                    const FuzzLinks& links)
{
    const Snapshot after(processor, links);
    if (before.downloadState != 0) {
        if (isReplyFrame(reception.reply))
            FUZZ_CHECK(after.downloadState == before.downloadState && after.packetsSent == before.packetsSent);
        return;
    }
    if (!isReplyFrame(reception.reply))
        FUZZ_CHECK(after.framesSent == before.framesSent && after.values == before.values &&
                   after.sequence == before.sequence && after.progress == before.progress);
}

void check(Processor& processor, const FuzzLinks& links)
{
    const SequenceRunner& runner = processor.runner();
    FUZZ_CHECK(processor.download().state() == 0 ||
               firmware::findDownloadState(processor.download().state()) != nullptr);
    const ParameterSet& parameters = processor.parameters();
    for (int p = 0; p < ParamCount; ++p)
        FUZZ_CHECK(parameters.value(p) >= parameters.minimum(p) && parameters.value(p) <= parameters.maximum(p));
    const SequenceRunner::Progress progress = runner.progress();
    FUZZ_CHECK(progress.minimum <= progress.value && progress.value <= progress.maximum);
    const QString model = processor.deviceInfo().modelName;
    FUZZ_CHECK(model.isEmpty() || model == QLatin1String("Vela2") || model == QLatin1String("Vela8"));
    FUZZ_CHECK(processor.isBusy() == (processor.linkState() == DeviceLink::State::Opening || runner.isBusy() ||
                                      processor.live().isBusy() || processor.download().isRunning()));
    if (links.serial)
        for (const auto& frame : links.serial->written)
            FUZZ_CHECK(frame.size() == FrameSize && frame.compare(0, 3, "S00") == 0 && frame.compare(10, 2, "\r\n") == 0);
    if (links.tcp)
        for (const auto& frame : links.tcp->frames)
            FUZZ_CHECK(frame.compare(0, 3, "S00") == 0);
}

void toggle(Processor& processor, FuzzLinks& links, ManualClock& clock, LinkKind kind)
{
    if (processor.linkState() != DeviceLink::State::Closed) {
        processor.close();
        return;
    }
    processor.connectTo({kind, QStringLiteral("/dev/ttyFAKE1"), 7});
    if (kind == LinkKind::Tcp)
        links.tcp->finishOpening();
    else
        clock.advance(100);  // the serial link's settle wait
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    application = new QCoreApplication(*argc, *argv);
    images[0] = std::make_shared<const FirmwareImage>(QStringLiteral("image.bin"), patternImage(700));
    images[1] = std::make_shared<const FirmwareImage>(QStringLiteral("KT5VBL_image.bin"), patternImage(300));
    images[2] = std::make_shared<const FirmwareImage>(QStringLiteral("large.bin"), patternImage(LargeImageSize));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    ManualClock clock;
    FuzzLinks links(clock);
    Processor processor(links, clock);
    // What the TCP link's receive buffer holds: a receive is written from its start,
    // a short one leaving the bytes of an earlier one behind it.
    Envelope received{};
    std::vector<Reception> receptions;
    QObject::connect(&processor.link(), &DeviceLink::received, [&](const Reception& r) { receptions.push_back(r); });

    // Bounded so that a large image's download cannot make one input run for long.
    for (int ops = 0; ops < 256 && !in.empty(); ++ops) {
        const Snapshot before(processor, links);
        receptions.clear();
        switch (in.take<std::uint8_t>() % OpCount) {
        case ToggleSerial:
            toggle(processor, links, clock, LinkKind::Serial);
            break;
        case ToggleTcp:
            toggle(processor, links, clock, LinkKind::Tcp);
            break;
        case ReadBack:
            processor.readBack();
            break;
        case Write:
            processor.write();
            break;
        case SerialBytes: {
            const auto bytes = in.bytes(in.take<std::uint8_t>() % 40);
            if (processor.isOpen() && processor.link().kind() == LinkKind::Serial)
                links.serial->receive(std::string(bytes.begin(), bytes.end()));
            break;
        }
        case ReceivedBytes: {
            // Replies and download answers lie within the first 64 bytes.
            const auto bytes = in.bytes(in.take<std::uint8_t>() % 65);
            std::copy(bytes.begin(), bytes.end(), received.begin());
            if (processor.isOpen() && processor.link().kind() == LinkKind::Tcp)
                links.tcp->envelope(received);
            break;
        }
        case StartDownload:
            processor.startDownload(images[in.take<std::uint8_t>() % 3]);
            break;
        case TimePasses:
            clock.advance(in.take<std::uint16_t>() % 32768);
            break;
        case LiveChange: {
            processor.setRealTime(in.take<std::uint8_t>() & 1);
            const int param = in.take<std::uint8_t>() % ParamCount;
            processor.parameters().setValue(param, in.take<std::int16_t>());
            break;
        }
        case ReplyFrame: {
            const Frame frame = replyFrameFrom(in.bytes(10));
            if (!processor.isOpen())
                break;
            if (processor.link().kind() == LinkKind::Serial) {
                links.serial->receive(std::string(frame.begin(), frame.end()));
            } else {
                std::fill(received.begin(), received.end(), 0xFF);
                firmware::putU32(received.data(), 4, 4108);
                std::copy(frame.begin(), frame.end(), received.begin() + 8);
                links.tcp->envelope(received);
            }
            break;
        }
        }
        if (receptions.size() == 1)
            checkReception(receptions[0], before, processor, links);
        check(processor, links);
    }
    return 0;
}
