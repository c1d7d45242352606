#pragma once
// A QR code of a text, as a square of dark and light modules, for the window to
// draw the remote's address with (a phone's camera opens it).

#include <QByteArray>

#include <optional>
#include <vector>

namespace korvane {

struct QrCode {
    int size = 0;              // modules per side
    std::vector<bool> dark;    // size * size, row by row
    bool isDark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// text as a QR code with medium error correction; nothing when it cannot be made
// (too long for a QR code).
std::optional<QrCode> encodeQrCode(const QByteArray& text);

}  // namespace korvane
