/*
 * Builds the message shown when a serial port cannot be opened for lack of rights: a port name
 * becomes its device path, access() tells whether the rights are missing, and the hint names the
 * group and the current user.
 */
#include "core/link/platform/SerialAccess.h"

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

namespace korvane {

std::string SerialDevicePath(const std::string& portName)
{
    // The same rule the serial port library applies when it opens the name.
    if (portName.starts_with('/') || portName.starts_with("./") || portName.starts_with("../"))
        return portName;
    return "/dev/" + portName;
}

bool LacksDeviceAccess(const std::string& path)
{
    if (::access(path.c_str(), R_OK | W_OK) == 0)
        return false;
    // Only a refusal counts; a missing device (ENOENT) returns false.
    return errno == EACCES || errno == EPERM;
}

std::string SerialAccessHint(const std::string& userName)
{
    return std::string("\nThis user may not use the port. Members of the group \"") + SerialAccessGroup +
           "\" may: add the user (sudo adduser " + userName + " " + SerialAccessGroup + "), then log in again.";
}

std::string CurrentUserName()
{
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name && *user->pw_name)
        return user->pw_name;
    return "$USER";
}

}  // namespace korvane
