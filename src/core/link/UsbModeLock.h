#pragma once
// The lock that keeps USB mode to one running instance of the tool per user. It is
// an advisory lock on a file in the user's runtime folder: every instance of the
// same user sees it, and it disappears with the last descriptor that holds it, so
// an instance that crashes leaves nothing behind.

#include <string>

namespace korvane {

// The name every instance agrees on.
inline constexpr const char* UsbModeLockName = "UWM-12667599";

class UsbModeLock {
public:
    // folder: where the lock file lives; empty for the user's runtime folder
    // ($XDG_RUNTIME_DIR, or a private folder of this user under /tmp).
    explicit UsbModeLock(std::string folder = {});
    ~UsbModeLock();
    UsbModeLock(const UsbModeLock&) = delete;
    UsbModeLock& operator=(const UsbModeLock&) = delete;

    // Whether another holder has the lock, without taking it. False while this
    // object holds it.
    bool heldElsewhere();
    // Takes the lock unless another holder has it; true when this object holds it
    // afterwards. When the lock file cannot be made (no usable folder) nothing
    // guards USB mode and take() succeeds without holding anything.
    bool take();
    // Gives the lock up; nothing when not held.
    void release();
    bool held() const { return fd_ >= 0; }

    // The lock file's path, empty when no usable folder exists.
    const std::string& path() const { return path_; }

private:
    int openFile() const;

    std::string path_;
    int fd_ = -1;
};

}  // namespace korvane
