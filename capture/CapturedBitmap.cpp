// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the bytes of a grabbed frame, stored as a device-independent bitmap, into an image.
#include "capture/CapturedBitmap.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vcap {

// The row size is |width| times the bits per pixel (15 is counted as 16), rounded up to whole
// 32-bit words and given in bytes. For example, width 3 at 24 bits is 72 bits, which becomes (72 +
// 31) / 32 = 3 words, or 12 bytes where 9 are used. A zero width or bit count gives 0, and
// dibToImage refuses that.
std::size_t dibStride(std::int32_t width, std::uint16_t bitCount)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(width)))
                               * (bitCount == 15 ? 16 : bitCount);
    return static_cast<std::size_t>(((bits + 31) / 32) * 4);
}

namespace {

// Four bits map to Indexed8 because copyRow widens each nibble to a byte. Any other unlisted count
// gives Format_Invalid, which makes dibToImage return a null image.
QImage::Format formatFor(std::uint16_t bitCount)
{
    switch (bitCount) {
    case 1: return QImage::Format_Mono;
    case 4:
    case 8: return QImage::Format_Indexed8;
    case 15: return QImage::Format_RGB555;
    case 16: return QImage::Format_RGB16;
    case 24: return QImage::Format_RGB888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
    }
}

// Fills scanline y from one stored row. src must hold at least the row's packed bytes; dibToImage
// checks this against the buffer size before calling.
void copyRow(QImage &image, int y, const std::uint8_t *src, int width, std::uint16_t bitCount)
{
    std::uint8_t *dst = image.scanLine(y);
    switch (bitCount) {
    case 24:
        // The DIB keeps blue first; RGB888 wants red first.
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
        break;
    case 32:
        // BGRX in memory is 0xXXRRGGBB on a little-endian machine, what RGB32 stores.
        for (int x = 0; x < width; ++x) {
            // The fourth stored byte is ignored and alpha is forced to 0xff, as RGB32 expects.
            const std::uint32_t px = 0xff000000u | (std::uint32_t(src[4 * x + 2]) << 16)
                                     | (std::uint32_t(src[4 * x + 1]) << 8) | src[4 * x];
            reinterpret_cast<std::uint32_t *>(dst)[x] = px;
        }
        break;
    case 15:
    case 16:
        std::memcpy(dst, src, static_cast<std::size_t>(width) * 2);
        break;
    case 8:
        std::memcpy(dst, src, static_cast<std::size_t>(width));
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            dst[x] = (x % 2 == 0) ? (src[x / 2] >> 4) : (src[x / 2] & 0x0f);
        break;
    case 1:
        // Mono rows keep the DIB's most-significant-bit-first packing, so they are copied as
        // bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
        std::memcpy(dst, src, static_cast<std::size_t>((width + 7) / 8));
        break;
    default:
        break;
    }
}

} // namespace

QImage dibToImage(const DibLayout &layout, const std::uint8_t *bits, std::size_t size,
                  const std::uint8_t *palette, std::size_t paletteEntries)
{
    const QImage::Format format = formatFor(layout.bitCount);
    // INT32_MIN is refused here because std::abs of it below would overflow.
    if (format == QImage::Format_Invalid || bits == nullptr || layout.width <= 0
        || layout.height == 0 || layout.height == std::numeric_limits<std::int32_t>::min())
        return {};

    const int width = layout.width;
    const int height = std::abs(layout.height);
    // The size check that follows divides by the stride rather than multiplying it by the height,
    // so a huge header cannot wrap the product.
    const std::size_t stride = dibStride(width, layout.bitCount);
    // A short buffer would make us read past its end: refuse the frame instead.
    if (stride == 0 || size / stride < static_cast<std::size_t>(height))
        return {};

    QImage image(width, height, format);
    if (image.isNull())
        return {};

    if (layout.bitCount <= 8) {
        // There are 2, 16 or 256 entries. For 4 bits the Indexed8 image gets only 16, which is
        // enough because copyRow never writes an index above 15.
        const int entries = 1 << layout.bitCount;
        QList<QRgb> table(entries);
        for (int i = 0; i < entries; ++i) {
            if (palette != nullptr && static_cast<std::size_t>(i) < paletteEntries) {
                const std::uint8_t *e = palette + 4 * i;
                // Entries are BGRX, four bytes each, so palette must span 4 × paletteEntries
                // bytes. Entries beyond paletteEntries fall back to the grey ramp.
                table[i] = qRgb(e[2], e[1], e[0]);
            } else {
                // At 4 bits, entry 5 gets 5 × 255 / 15 = 85.
                const int grey = entries > 1 ? i * 255 / (entries - 1) : 0;
                table[i] = qRgb(grey, grey, grey);
            }
        }
        image.setColorTable(table);
    }

    // A positive height stores the bottom row first: with height 480, stored row 0 lands on y 479.
    const bool bottomUp = layout.height > 0;
    for (int row = 0; row < height; ++row) {
        const int y = bottomUp ? height - 1 - row : row;
        copyRow(image, y, bits + static_cast<std::size_t>(row) * stride, width, layout.bitCount);
    }
    return image;
}

} // namespace vcap
