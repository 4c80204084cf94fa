// SPDX-License-Identifier: GPL-2.0-or-later
// DIB bits to upright QImages.
#include "platform/dshow/Dib.h"

#include <cstring>

namespace dshow {
namespace {

// height is always positive; the sign of biHeight is kept in bottomUp instead.
struct DibLayout
{
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    // The number of bytes per stored row, padding included.
    DWORD stride = 0;
};

bool layoutOf(const BITMAPINFOHEADER &h, std::size_t size, DibLayout &out)
{
    // Only 24- and 32-bit DIBs with a positive width, a non-zero height and a non-empty buffer are
    // accepted.
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 || h.biHeight == 0 || size == 0)
        return false;
    // BI_BITFIELDS is accepted only at 32 bits; its masks are not read, and the bytes are taken as
    // BGRX.
    if (h.biCompression != BI_RGB && !(h.biBitCount == 32 && h.biCompression == BI_BITFIELDS))
        return false;
    out.width = h.biWidth;
    out.bottomUp = h.biHeight > 0;
    // For example, biHeight -480 gives a top-down layout with a height of 480.
    out.height = out.bottomUp ? h.biHeight : -h.biHeight;
    out.stride = dibStride(h.biWidth, h.biBitCount);
    // The last row need not carry its padding.
    const std::size_t need = std::size_t(out.stride) * (out.height - 1) + std::size_t(out.width) * (h.biBitCount / 8);
    return size >= need;
}

const BYTE *sourceRow(const BYTE *bits, const DibLayout &l, int y)
{
    // A bottom-up DIB stores the top picture row last: with height 4, y 0 reads stored row 3.
    const int row = l.bottomUp ? l.height - 1 - y : y;
    return bits + std::size_t(row) * l.stride;
}

} // namespace

bool dibToRgb32(const BITMAPINFOHEADER &header, const BYTE *bits, std::size_t size, QImage &target)
{
    DibLayout l;
    if (!bits || !layoutOf(header, size, l))
        return false;
    // target is reallocated only when its size or format differs, so repeated frames of one size
    // reuse its buffer.
    if (target.width() != l.width || target.height() != l.height || target.format() != QImage::Format_RGB32)
        target = QImage(l.width, l.height, QImage::Format_RGB32);
    if (target.isNull())
        return false;
    for (int y = 0; y < l.height; ++y) {
        const BYTE *src = sourceRow(bits, l, y);
        auto *dst = reinterpret_cast<QRgb *>(target.scanLine(y));
        if (header.biBitCount == 32) {
            std::memcpy(dst, src, std::size_t(l.width) * 4); // little-endian BGRX is RGB32's layout
            // The fourth byte may hold anything, so alpha is forced to opaque.
            for (int x = 0; x < l.width; ++x)
                dst[x] |= 0xFF000000u;
        } else {
            for (int x = 0; x < l.width; ++x, src += 3)
                dst[x] = 0xFF000000u | (QRgb(src[2]) << 16) | (QRgb(src[1]) << 8) | src[0];
        }
    }
    return true;
}

} // namespace dshow
