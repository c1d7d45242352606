#pragma once
// A main window offscreen with the serial link selected over the fake port, and a
// small stand-in for the processor that answers each frame the tool sends.

#include "core/params/ParameterTable.h"
#include "params/ParamControls.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace korvane::test {

class ParamsWindow : public TestWindow {
public:
    ParamsWindow() { ui().RBCOM->setChecked(true); }

    void openLink() { state().LinkOpen = true; }

    ParamSlider& slider(const char* name) { return *find<ParamSlider>(name); }
    DigitEdit& edit(const char* name) { return *find<DigitEdit>(name); }
    ParamSlider& slider(int param) { return slider(std::string(Params[param].slider).c_str()); }

    // The frames written to the serial port, as their first ten characters.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> frames;
        for (const std::string& f : links.serial->written) {
            EXPECT_EQ(f.size(), 12u);
            EXPECT_EQ(f.substr(10), "\r\n");
            frames.push_back(f.substr(0, 10));
        }
        return frames;
    }
    void clearSent()
    {
        links.serial->written.clear();
        clock.waits.clear();
    }

    // Places a reply (ten characters, CR LF added) in ReplyBuffer and announces it.
    void reply(const std::string& firstTen)
    {
        for (int i = 0; i < 10; ++i)
            state().ReplyBuffer[i] = static_cast<std::uint8_t>(firstTen.at(i));
        state().ReplyBuffer[10] = '\r';
        state().ReplyBuffer[11] = '\n';
        form().SendDeviceReply();
    }

    // Sends key presses to a widget: digits, letters, ' ' and '\b' (backspace).
    static void type(QWidget& widget, const std::string& keys)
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
};

// Answers every frame the tool has sent and not yet had answered, one reply at a
// time, until the tool sends nothing more. It keeps what is written per command
// (slot and output letters included) and answers a read request with the value
// kept for it: four digits, as the processor does.
class AnsweringDevice {
public:
    std::map<std::string, int> memory;  // key: frame bytes 3..5, e.g. "XAA", "HRA", "MLT"

    void answerAll(ParamsWindow& w)
    {
        while (answerOne(w)) {
        }
    }
    // Answers the oldest frame not yet answered; false when there is none.
    bool answerOne(ParamsWindow& w)
    {
        if (answered_ >= w.links.serial->written.size())
            return false;
        const std::string frame = w.links.serial->written[answered_++].substr(0, 10);
        w.reply(answerTo(frame));
        return true;
    }
    // Forgets frames sent so far (for a test that drives some replies by hand).
    void skipSent(ParamsWindow& w) { answered_ = w.links.serial->written.size(); }

    std::string answerTo(const std::string& frame)
    {
        const std::string key = frame.substr(3, 3);
        const auto digit = [&](int i) { return frame[i] - '0'; };
        if (frame[6] == 'R') {
            const int v = memory[key];
            std::string reply = frame.substr(0, 6);
            reply += static_cast<char>('0' + v / 1000);
            reply += static_cast<char>('0' + v / 100 % 10);
            reply += static_cast<char>('0' + v / 10 % 10);
            reply += static_cast<char>('0' + v % 10);
            return reply;
        }
        memory[key] = (frame[6] == '+' ? 0 : 1000 * digit(6)) + 100 * digit(7) + 10 * digit(8) + digit(9);
        return frame;
    }

private:
    std::size_t answered_ = 0;
};

}  // namespace korvane::test
