#pragma once
// The processors one run drives. Each is named on the command line (--tcp,
// --serial, --usb) or on a line of a targets file, and is called by its link's
// description everywhere the tool names it: "tcp 127.0.0.1:7", "serial /dev/ttyUSB0",
// "usb" (the first processor found) or "usb /dev/hidraw2".

#include "core/link/DeviceLink.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane::cli {

// The processor's own TCP port, used when a target names none.
constexpr std::uint16_t DefaultTcpPort = 7;

struct Target {
    LinkAddress address;

    QString name() const { return describeLink(address); }
    // The name made fit for a file name: "127.0.0.1_7", "ttyUSB0", "pts_3", "usb",
    // "usb_hidraw2".
    QString fileTag() const;
};

// A target, or why the text names none.
struct TargetText {
    std::optional<Target> target;
    QString error;
};

// "HOST" or "HOST:PORT" (port 1..65535; 7 when left out).
TargetText tcpTarget(const QString& text);
// A serial device path.
TargetText serialTarget(const QString& path);
// A hidraw node; empty for the first processor found, as the window finds it.
TargetText usbTarget(const QString& node);

// One line of a targets file: "tcp HOST[:PORT]", "serial PATH", "usb [NODE]", or a
// bare "HOST[:PORT]" for TCP; the same words the tool prints as target names, so its
// output can be pasted back. A blank line or a line starting with '#' names no
// target and is no error.
TargetText targetLine(const QString& line);

struct TargetsFile {
    std::vector<Target> targets;
    QString error;  // "FILE:LINE: what is wrong", or why the file cannot be read
};
TargetsFile readTargetsFile(const QString& path);

}  // namespace korvane::cli
