// One processor's receive paths with any input: serial bytes as the serial port
// delivers them and envelopes as a TCP receive leaves them, while links open and
// close, time passes, and a read-back, a write, the model query, live commands or a
// firmware download run. The processor is the real one; the serial link is the real
// one over a fake port, the TCP link a fake that delivers what the input says. Each
// input gets a processor of its own.
//
// Input: a series of operations, each an operation byte and its data.
//
// What must hold after every operation:
//  - the runner waits for a step of its tables or for nothing, and the download
//    state is 0 or a state of the download table;
//  - every value lies within its range, and the progress within its range;
//  - the model reported is empty, "Vela2" or "Vela8";
//  - the processor counts as busy exactly while a link opens or an operation runs;
//  - every frame the serial link wrote is a 12-byte frame "S00..." + CR LF, and every
//    frame the TCP link sent begins with "S00".

#include "FuzzCheck.h"
#include "core/device/Processor.h"
#include "core/firmware/DownloadPackets.h"
#include "core/link/SerialLink.h"
#include "support/FakeDeviceLink.h"
#include "support/FakeSerialPort.h"
#include "support/ManualClock.h"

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

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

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
                         TimePasses, LiveChange, OpCount };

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
    images[0] = std::make_shared<const FirmwareImage>(QStringLiteral("image.bin"), pattern(700));
    images[1] = std::make_shared<const FirmwareImage>(QStringLiteral("KT5VBL_image.bin"), pattern(300));
    images[2] = std::make_shared<const FirmwareImage>(QStringLiteral("large.bin"), pattern(firmware::LargeImageThreshold));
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

    // Bounded so that a large image's download cannot make one input run for long.
    for (int ops = 0; ops < 256 && !in.empty(); ++ops) {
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
        }
        check(processor, links);
    }
    return 0;
}
