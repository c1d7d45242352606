// Opens a serial port with the platform's serial port and prints what happened:
// "opened", or the failure's message. The serial access tests run it as a user
// without rights to the device.
//   serial_open_probe <port>

#include "core/link/platform/QtSerialPort.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    korvane::QtSerialPort port;
    const korvane::LinkResult<void> opened = port.open(argv[1]);
    std::fputs(opened ? "opened" : opened.error().c_str(), stdout);
    return 0;
}
