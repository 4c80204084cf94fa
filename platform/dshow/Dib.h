// SPDX-License-Identifier: GPL-2.0-or-later
// Turns device-independent bitmap bits (bottom-up or top-down, 24 or 32 bits) into an upright QImage.
#pragma once

#include "platform/dshow/MediaType.h"

#include <QImage>

namespace dshow {

// An upright copy of the DIB described by header with bits (size bytes). 24-bit gives
// QImage::Format_RGB888, 32-bit Format_RGB32. A null image when the bit count is not 24
// or 32, the size is zero, or size is too small for the header's rows.
QImage dibToImage(const BITMAPINFOHEADER &header, const BYTE *bits, std::size_t size);

// The same, written as Format_RGB32 into target (reused when it has the right size);
// false on the cases above.
bool dibToRgb32(const BITMAPINFOHEADER &header, const BYTE *bits, std::size_t size, QImage &target);

} // namespace dshow
