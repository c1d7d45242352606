#pragma once
// The processor's store as the tests' stand-ins for it keep it: what each command
// wrote, keyed by frame bytes 3..5 (the command with its slot and output letters,
// e.g. "XAA", "HRA", "MLT"), and the answer the processor gives a frame: a read
// request gets the value kept for it in four digits, any other frame is echoed.

#include <map>
#include <string>

namespace korvane::test {

class ProcessorMemory {
public:
    int& operator[](const std::string& key) { return values_[key]; }

    // The reply (bytes 0..9) to a frame (its bytes 0..9).
    std::string answerTo(const std::string& frame)
    {
        const std::string key = frame.substr(3, 3);
        const auto digit = [&](int i) { return frame[i] - '0'; };
        if (frame[6] == 'R') {
            const int v = values_[key];
            std::string reply = frame.substr(0, 6);
            for (int div : {1000, 100, 10, 1})
                reply += static_cast<char>('0' + v / div % 10);
            return reply;
        }
        values_[key] = (frame[6] == '+' ? 0 : 1000 * digit(6)) + 100 * digit(7) + 10 * digit(8) + digit(9);
        return frame;
    }

private:
    std::map<std::string, int> values_;
};

}  // namespace korvane::test
