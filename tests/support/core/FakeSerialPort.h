#pragma once
// A fake serial port: it records the frames written and lets a test feed bytes
// (raising the bytes-received event), fail the open or the writes, limit what a
// write takes (a port that takes nothing, or part), and pull the device out.

#include "core/link/SerialPort.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::test {

class FakeSerialPort final : public SerialPort {
public:
    std::vector<std::string> ports{"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    std::vector<std::string> listPorts() override { return ports; }
    LinkResult<void> open(const std::string& name) override
    {
        if (failOpen)
            return LinkFailure{"Unable to open com port (Error: 2)"};
        if (!openError.empty())
            return LinkFailure{openError};
        openedName = name;
        open_ = true;
        if (onAfterOpen)
            onAfterOpen();
        return {};
    }
    bool isOpen() const override { return open_; }
    void purge() override
    {
        ++purges;
        incoming.clear();
    }
    void purgeInput() override
    {
        ++inputPurges;
        incoming.clear();
    }
    LinkResult<int> write(const std::uint8_t* data, int count) override
    {
        if (!open_ && !writeWhileClosed)
            return LinkFailure{"Port Not Open"};
        if (!writeError.empty())
            return LinkFailure{writeError};
        if (gone) {
            ++dropped;
            return count;
        }
        const int taken = room < 0 ? count : std::min(count, room);
        if (room >= 0)
            room -= taken;
        if (taken > 0)
            written.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        return taken;
    }
    void watchWritable(bool on) override { watching = on; }
    int waitingCount() override { return static_cast<int>(incoming.size()); }
    int read(std::uint8_t* buffer, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), n, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + n);
        return n;
    }
    void close() override { open_ = false; }

    // The port can take `bytes` more; the link hears of it when it is watching.
    void makeRoom(int bytes)
    {
        room = room < 0 ? bytes : room + bytes;
        if (watching && onWritable)
            onWritable();
    }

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

    // The bytes each write took, as text: whole frames (12 bytes, CR LF included)
    // while the port has room.
    std::vector<std::string> written;
    std::vector<std::uint8_t> incoming;
    std::string openedName;
    int purges = 0;       // both directions
    int inputPurges = 0;  // what was received only
    int room = -1;        // bytes writes can still take; -1: no limit
    bool watching = false;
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
