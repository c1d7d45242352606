#pragma once
// Why a serial port could not be opened when the user lacks the rights to it, and
// what gives them: on Debian and its kin the serial devices belong to the group
// "dialout", whose members may read and write them.

#include <string>

namespace korvane {

inline constexpr const char* SerialAccessGroup = "dialout";

// The device file of a port name: a name from the port list ("ttyUSB0") lives in
// /dev, a path is taken as it is.
std::string SerialDevicePath(const std::string& portName);

// Whether this user may not read and write the device at path. A missing device is
// no lack of rights.
bool LacksDeviceAccess(const std::string& path);

// The words put after "Unable to open com port (Error: 13)" when the user lacks the
// rights: the group that gives them and the command that adds userName to it.
std::string SerialAccessHint(const std::string& userName);

// The name of the user this program runs as ("$USER" when it has none).
std::string CurrentUserName();

}  // namespace korvane
