// SPDX-License-Identifier: GPL-2.0-or-later
// The bitmap handed to OnBitmapGrabbed, and the DIB-to-image conversion that makes it.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// One grabbed frame. It lives only while OnBitmapGrabbed runs; a handler that wants to keep
// the picture copies it (a QImage copy shares nothing the component frees).
class TCapturedBitmap : public QImage
{
public:
    using QImage::QImage;
    explicit TCapturedBitmap(const QImage &image) : QImage(image) {}
};

namespace vcap {

// What the frame's bitmap header says about its pixels.
struct DibLayout
{
    std::int32_t width = 0;
    std::int32_t height = 0;   // positive: rows stored bottom-up
    std::uint16_t bitCount = 0;
    std::uint32_t colorsUsed = 0;
};

// Turns the bits of a device-independent bitmap into an upright image of the same size:
// 24 bits give RGB888, 32 bits RGB32, 16 bits RGB565, 15 bits RGB555; 1, 4 and 8 bits use
// `palette` (BGRX entries, `paletteEntries` of them) or a grey ramp without one. Returns a null
// image when the header is unusable or `size` holds fewer bytes than the rows need.
QImage dibToImage(const DibLayout &layout, const std::uint8_t *bits, std::size_t size,
                  const std::uint8_t *palette = nullptr, std::size_t paletteEntries = 0);

// Bytes in one stored row: rows are padded to a multiple of four bytes.
std::size_t dibStride(std::int32_t width, std::uint16_t bitCount);

} // namespace vcap
