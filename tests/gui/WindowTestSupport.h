#pragma once
// Helpers of the window tests: the serial link opened on the fake port, the frames
// written to it, a stand-in for the processor that answers them, and key presses.

#include "gui/ParameterControls.h"
#include "support/core/EventLoop.h"
#include "support/core/ProcessorMemory.h"
#include "support/gui/TestWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::test {

// Selects the serial link and connects: the fake port opens, and the link is open
// once its 100 ms settle wait has passed. The model query's first frame has gone out.
inline FakeSerialPort& openSerialLink(TestWindow& w)
{
    w.ui().serialRadio->click();
    w.ui().connectButton->click();
    w.clock.advance(100);
    EXPECT_TRUE(w.processor().isOpen());
    return *w.fakes.serial;
}

// Plugged in before: lets the window's first look at the devices run, connects
// over USB and waits until the link to the fake processor is open.
inline void openUsbLink(TestWindow& w)
{
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.ui().connectButton->isEnabled());
    w.ui().connectButton->click();
    ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
}

// An envelope as the processor sends it over TCP and USB: FF FF FF FF, the code 4108,
// the frame from offset 8, FF fill.
inline std::string envelopeWith(const std::string& frame)
{
    std::string envelope(512, '\xFF');
    envelope.replace(4, 4, std::string("\x0C\x10\x00\x00", 4));
    envelope.replace(8, frame.size(), frame);
    return envelope;
}

// The frames written to a fake serial port, as their first ten characters.
inline std::vector<std::string> framesOn(const FakeSerialPort& port)
{
    std::vector<std::string> frames;
    for (const std::string& f : port.written) {
        EXPECT_EQ(f.size(), 12u);
        EXPECT_EQ(f.substr(10), "\r\n");
        frames.push_back(f.substr(0, 10));
    }
    return frames;
}

// The intervals the clock's timers were started with since `from` (an index into
// ManualClock::starts), those of one length only.
inline std::vector<int> waitsOf(const ManualClock& clock, std::size_t from, int ms)
{
    std::vector<int> waits;
    for (std::size_t i = from; i < clock.starts.size(); ++i)
        if (clock.starts[i] == ms)
            waits.push_back(ms);
    return waits;
}

// Answers every frame the tool has written to the fake serial port and not yet had
// answered, one at a time, each after the 30 ms the tool waits before it takes a
// reply, from the processor's store (ProcessorMemory); the resolution query with
// index 1 and the model query with 403 unless told otherwise.
class AnsweringDevice {
public:
    explicit AnsweringDevice(TestWindow& window) : w_(window)
    {
        memory["OPM"] = 1;
        memory["MDN"] = 403;
    }

    ProcessorMemory memory;

    // Answers until the tool sends nothing more, then lets a closing wait pass.
    void answerAll()
    {
        while (answerOne()) {
        }
        w_.clock.advance(500);
    }
    // Answers the oldest frame not yet answered; false when there is none.
    bool answerOne()
    {
        follow();
        const auto& written = w_.fakes.serial->written;
        if (answered_ >= written.size())
            return false;
        const std::string frame = written[answered_++].substr(0, 10);
        w_.fakes.serial->receive(memory.answerTo(frame) + "\r\n");
        w_.clock.advance(30);
        return true;
    }
    // Forgets the frames written so far (for a test that drives some replies by hand).
    void skipSent()
    {
        follow();
        answered_ = w_.fakes.serial->written.size();
    }

private:
    // A new link has a new port, whose frames are all still to be answered.
    void follow()
    {
        if (port_ != w_.fakes.serialPorts) {
            port_ = w_.fakes.serialPorts;
            answered_ = 0;
        }
    }

    TestWindow& w_;
    int port_ = 0;  // the count of ports made when this one was made
    std::size_t answered_ = 0;
};

// Opens the serial link and lets the model query finish (1920 x 1080, four outputs);
// clears what was written.
inline FakeSerialPort& openSerialLinkAndQuery(TestWindow& w, AnsweringDevice& device)
{
    FakeSerialPort& port = openSerialLink(w);
    device.answerAll();
    EXPECT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::None);
    port.written.clear();
    device.skipSent();
    return port;
}

// Sends key presses to a widget: digits, letters, ' ', '-' and '\b' (backspace).
inline void type(QWidget& widget, const std::string& keys)
{
    for (char c : keys) {
        int key = 0;
        if (c == '\b')
            key = Qt::Key_Backspace;
        else if (c == ' ')
            key = Qt::Key_Space;
        else if (c >= '0' && c <= '9')
            key = Qt::Key_0 + (c - '0');
        else if (c >= 'a' && c <= 'z')
            key = Qt::Key_A + (c - 'a');
        else if (c == '-')
            key = Qt::Key_Minus;
        const QString text = QString(QChar(c));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(&widget, &release);
    }
}

}  // namespace korvane::test
