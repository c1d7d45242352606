// A second instance for the USB mode lock tests, as its own process.
//   usb_lock_holder <folder> hold   takes the lock, prints "held" (or "refused") and
//                                   keeps it until its standard input closes
//   usb_lock_holder <folder> probe  prints "taken" or "free" without taking it

#include "core/link/UsbModeLock.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    korvane::UsbModeLock lock(argv[1]);
    if (std::strcmp(argv[2], "probe") == 0) {
        std::puts(lock.heldElsewhere() ? "taken" : "free");
        return 0;
    }
    std::puts(lock.take() && lock.held() ? "held" : "refused");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}
