#pragma once
// A fake serial port: it records the frames written and lets a test feed bytes
// (raising the bytes-received event), fail the open or the writes, and pull the
// device out.

#include "core/link/SerialPort.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::test {

class FakeSerialPort final : public SerialPort {
public:
    std::vector<std::string> ports{"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    std::vector<std::string> listPorts() override { return ports; }
    void open(const std::string& name) override
    {
        if (failOpen)
            throw LinkError("Unable to open com port (Error: 2)");
        if (!openError.empty())
            throw LinkError(openError);
        openedName = name;
        open_ = true;
        if (onAfterOpen)
            onAfterOpen();
    }
    bool isOpen() const override { return open_; }
    void purge() override
    {
        ++purges;
        incoming.clear();
    }
    void write(const std::uint8_t* data, int count) override
    {
        if (!open_ && !writeWhileClosed)
            throw LinkError("Port Not Open");
        if (!writeError.empty())
            throw LinkError(writeError);
        if (gone) {
            ++dropped;
            return;
        }
        written.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    }
    int waitingCount() override { return static_cast<int>(incoming.size()); }
    int read(std::uint8_t* buffer, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), n, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + n);
        return n;
    }
    void close() override { open_ = false; }

    // Appends bytes as if they had arrived and raises the bytes-received event.
    void receive(const std::string& bytes)
    {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        if (onBytesReceived)
            onBytesReceived();
    }

    // The device goes away (a USB adapter pulled out): writes are dropped from now
    // on, and while the port is open onDeviceGone is raised, as the real port raises
    // it from the event loop; unnoticed, it waits for reportGone().
    void pull(bool noticed = true)
    {
        gone = true;
        if (noticed)
            reportGone();
    }
    void reportGone()
    {
        if (open_ && onDeviceGone)
            onDeviceGone();
    }

    // The frames written, as text (each 12 bytes, CR LF included).
    std::vector<std::string> written;
    std::vector<std::uint8_t> incoming;
    std::string openedName;
    int purges = 0;
    bool failOpen = false;   // open() fails with "Unable to open com port (Error: 2)"
    std::string openError;   // open() fails with this message
    std::string writeError;  // write() fails with this message
    // Lets tests send over a "link" they have marked open without opening the port.
    bool writeWhileClosed = true;
    bool gone = false;  // pulled out
    int dropped = 0;    // writes dropped because the device was gone

private:
    bool open_ = false;
};

}  // namespace korvane::test
