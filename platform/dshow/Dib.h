// SPDX-License-Identifier: GPL-2.0-or-later
// Turns device-independent bitmap bits (bottom-up or top-down, 24 or 32 bits) into an upright QImage.
#pragma once

#include "platform/dshow/MediaType.h"

#include <QImage>

namespace dshow {

// An upright copy of the DIB described by header with bits (size bytes), written as
// Format_RGB32 into target (reused when it has the right size), for drawing. False when the bit
// count is not 24 or 32, the size is zero, or size is too small for the header's rows (the last
// row need not carry its padding). The capture component's frames of any depth become pictures
// through vcap::dibToImage.
bool dibToRgb32(const BITMAPINFOHEADER &header, const BYTE *bits, std::size_t size, QImage &target);

} // namespace dshow
