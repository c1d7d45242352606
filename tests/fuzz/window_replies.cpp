// The main window's receive paths with any input: serial bytes as the serial port
// delivers them and envelopes as the TCP reader hands them over, while links open
// and close and a read-back, a write, the model query or a firmware download runs.
// The window is the real one with the test fakes for links, clock and dialogs; each
// input gets a window of its own.
//
// Input: a series of operations, each an operation byte and its data.
//
// What must hold after every operation:
//  - the reply step is idle, ignoring, or a step of the step tables, and the
//    download state is 0 or a state of the download table;
//  - every parameter's slider lies within its range, the progress bars too;
//  - the model shown is empty, "Vela2" or "Vela8";
//  - every frame the serial link wrote is a 12-byte frame "S00..." + CR LF, and
//    every envelope TCP sent is 512 bytes.

#include "FuzzCheck.h"
#include "app/AppContext.h"
#include "core/firmware/DownloadPackets.h"
#include "firmware/FirmwareController.h"
#include "link/LinkController.h"
#include "params/ParamControls.h"
#include "core/params/ParameterTable.h"
#include "core/sequences/ReplyTables.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

// The part of a received envelope that the window reads.
constexpr int EnvelopeHeadRead = 64;

QApplication* application = nullptr;
QTemporaryDir* images = nullptr;
// Images of the three flows: standard, prefix, large.
QString imagePaths[3];

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

enum Op : std::uint8_t {
    ToggleSerial,
    ToggleTcp,
    ReadBack,
    Write,
    SerialBytes,
    Envelope,
    StartDownload,
    Timeouts,
    OpCount
};

void checkWindow(TestWindow& w, const ParamControls& controls)
{
    const AppState& state = w.state();
    FUZZ_CHECK(state.ReplyStep == ReplyStepIdle || state.ReplyStep == ReplyStepIgnore ||
               findStepRow(state.ReplyStep) != nullptr);
    FUZZ_CHECK(state.DownloadState == 0 || firmware::findDownloadState(state.DownloadState) != nullptr);
    for (int p = 0; p < ParamCount; ++p) {
        const auto& slider = controls.slider(p);
        FUZZ_CHECK(slider.position() >= slider.minimum() && slider.position() <= slider.maximum());
    }
    for (const QProgressBar* bar : {w.ui().ProgressBar1, w.ui().ProgressBar2})
        FUZZ_CHECK(bar->value() == bar->minimum() - 1 || (bar->value() >= bar->minimum() && bar->value() <= bar->maximum()));
    const QString model = w.ui().StModel->text();
    FUZZ_CHECK(model.isEmpty() || model == QLatin1String("Vela2") || model == QLatin1String("Vela8"));
    for (const auto& frame : w.serial().written)
        FUZZ_CHECK(frame.size() == FrameSize && frame.compare(0, 3, "S00") == 0 && frame.compare(10, 2, "\r\n") == 0);
    for (const auto& envelope : w.tcp().sent)
        FUZZ_CHECK(envelope.size() == EnvelopeSize);
}

void toggleLink(TestWindow& w, QRadioButton* button)
{
    if (!w.state().LinkOpen)
        button->setChecked(true);
    if (button->isChecked() && w.ui().CNTBTN->isEnabled())
        w.ui().CNTBTN->click();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    images = new QTemporaryDir;
    imagePaths[0] = writeTestFile(images->filePath(QStringLiteral("image.bin")), pattern(700));
    imagePaths[1] = writeTestFile(images->filePath(QStringLiteral("KT5VBL_image.bin")), pattern(300));
    imagePaths[2] = writeTestFile(images->filePath(QStringLiteral("large.bin")), pattern(firmware::LargeImageThreshold));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    TestWindow w;
    w.ui().ComComboBox1->setEditText(QStringLiteral("/dev/ttyFAKE1"));
    w.ui().IpAddressBox->setText(QStringLiteral("127.0.0.1"));
    const ParamControls controls(w.form());

    // Bounded so that a large image's download cannot make one input run for long.
    for (int ops = 0; ops < 256 && !in.empty(); ++ops) {
        switch (in.take<std::uint8_t>() % OpCount) {
        case ToggleSerial:
            toggleLink(w, w.ui().RBCOM);
            break;
        case ToggleTcp:
            toggleLink(w, w.ui().RBTCP);
            break;
        case ReadBack:
            w.ui().ReadBtn->click();
            break;
        case Write:
            w.ui().WriteBtn->click();
            break;
        case SerialBytes: {
            const auto bytes = in.bytes(in.take<std::uint8_t>() % 40);
            w.serial().receive(std::string(bytes.begin(), bytes.end()));
            break;
        }
        case Envelope: {
            // Received in place: a short receive leaves the rest as it was. Replies
            // and download answers lie within the first 64 bytes; the rest is never read.
            const auto bytes = in.bytes(in.take<std::uint8_t>() % (EnvelopeHeadRead + 1));
            std::copy(bytes.begin(), bytes.end(), w.state().ReceivedEnvelope.begin() + 1);
            w.ctx().link->DeliverEnvelope();
            break;
        }
        case StartDownload:
            w.dialogs.fileAnswers.push_back(imagePaths[in.take<std::uint8_t>() % 3]);
            w.ui().BtnLoad->click();
            if (w.ui().ProgBtn->isEnabled())
                w.ui().ProgBtn->click();
            break;
        case Timeouts:
            if (in.take<std::uint8_t>() & 1)
                w.ctx().link->Timer1Timer();
            else
                w.ctx().firmware->DownloadTimeout();
            break;
        }
        checkWindow(w, controls);
    }
    return 0;
}
