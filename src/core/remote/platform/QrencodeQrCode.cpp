// encodeQrCode on libqrencode.

#include "core/remote/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace korvane {

std::optional<QrCode> encodeQrCode(const QByteArray& text)
{
    // Version 0 lets the library choose the smallest symbol that fits, at level M; the unique_ptr
    // frees the symbol on every return path.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return std::nullopt;
    QrCode result;
    result.size = code->width;
    // The symbol is width by width modules in row-major order: width 25 gives 625 entries.
    result.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < result.dark.size(); ++i)
        result.dark[i] = (code->data[i] & 1) != 0;  // bit 0: the module is dark
    return result;
}

}  // namespace korvane
