#pragma once
// A main window with a TCP link marked open and Start enabled (or, after
// useUsbLink, a USB link open to a fake processor), image files in a temporary
// folder, the packets the link recorded, and answers injected as received envelopes.

#include "app/AppContext.h"
#include "core/firmware/DownloadPackets.h"
#include "firmware/FirmwareController.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from block to block, so a misplaced block shows.
inline Bytes patternImage(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>((i * 31 + i / 256 + 7) & 0xFF);
    return image;
}

// One recorded TCP send.
struct Packet {
    std::string bytes;
    std::uint8_t at(int offset) const { return static_cast<std::uint8_t>(bytes.at(static_cast<std::size_t>(offset))); }
    std::uint32_t u32(int offset) const
    {
        return firmware::getU32(reinterpret_cast<const std::uint8_t*>(bytes.data()), offset);
    }
    std::uint32_t code() const { return u32(firmware::CodeOffset); }
    std::uint32_t value() const { return u32(firmware::ValueOffset); }
    Bytes range(int offset, int count) const
    {
        return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
    }
};

class FirmwareFixture : public ::testing::Test {
protected:
    FirmwareFixture()
    {
        // As after a TCP link has opened.
        w.ui().RBTCP->setChecked(true);
        w.state().LinkOpen = true;
        w.ui().ProgBtn->setEnabled(true);
    }

    // Opens a USB link to a fake processor instead of the TCP link marked open; the
    // packets are then the output reports written to it, cut to its report length.
    void useUsbLink()
    {
        w.state().LinkOpen = false;
        QCoreApplication::processEvents();  // the HID controller's first notification
        usb = &w.hid().plugIn(DeviceVendorId, DeviceProductId);
        w.ui().RBUSB->setChecked(true);  // finds the processor
        w.ui().CNTBTN->click();
        ASSERT_TRUE(w.state().LinkOpen);
        ASSERT_TRUE(w.ui().ProgBtn->isEnabled());
    }

    QString writeFile(const QString& name, const Bytes& bytes) { return writeTestFile(dir.filePath(name), bytes); }
    // "..." with the dialog answering path.
    void choose(const QString& path)
    {
        w.dialogs.fileAnswers.push_back(path);
        w.ui().BtnLoad->click();
    }
    void pressStart() { w.ui().ProgBtn->click(); }
    // Chooses a new file with these bytes and presses Start.
    void startWith(const QString& name, const Bytes& image)
    {
        choose(writeFile(name, image));
        pressStart();
    }

    // An envelope from the processor with four 32-bit words from offset 8.
    void answer(std::array<std::uint32_t, 4> words = {})
    {
        auto* envelope = w.state().ReceivedEnvelope.data() + 1;
        std::fill_n(envelope, firmware::PacketSize, std::uint8_t{0xFF});
        firmware::putU32(envelope, 4, 4108);
        for (int i = 0; i < 4; ++i)
            firmware::putU32(envelope, 8 + 4 * i, words[static_cast<std::size_t>(i)]);
        w.ctx().firmware->DownloadStep();
    }
    // Answers until a packet with this code has been sent.
    void answerUntil(std::uint32_t code)
    {
        for (int guard = 0; guard < 5000 && lastCode() != code; ++guard)
            answer();
        ASSERT_EQ(lastCode(), code);
    }

    std::vector<Packet> packets() const
    {
        std::vector<Packet> result;
        if (usb) {
            for (const auto& report : usb->written())
                result.push_back(Packet{report.substr(1)});  // after the report id
            return result;
        }
        for (const auto& bytes : w.links.tcp->sent)
            result.push_back(Packet{bytes});
        return result;
    }
    std::vector<std::uint32_t> codes() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& p : packets())
            result.push_back(p.code());
        return result;
    }
    std::uint32_t lastCode() const
    {
        if (usb) {
            const auto written = usb->written();
            return written.empty() ? 0 : Packet{written.back().substr(1)}.code();
        }
        const auto& sent = w.links.tcp->sent;
        return sent.empty() ? 0 : Packet{sent.back()}.code();
    }
    std::int32_t downloadState() { return w.state().DownloadState; }
    QColor barColour() { return w.ui().ProgressBar2->palette().color(QPalette::Highlight); }

    TestWindow w;
    QTemporaryDir dir;
    // The fake processor of the USB link, once useUsbLink has opened it.
    FakeHidEntry* usb = nullptr;
};

}  // namespace korvane::test
