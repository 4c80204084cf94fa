// SPDX-License-Identifier: GPL-2.0-or-later
// One Motion-JPEG frame as a camera sent it, checked and decoded into a 24-bit DIB.
#pragma once

#include "platform/dshow/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace dshow {

// Decodes a frame of a width x height stream into frame, a bottom-up 24-bit DIB (rows padded
// to 4 bytes, resized to fit). False, with why set, when the frame is damaged: no end-of-image
// marker (cut short), data the decoder warns about, or another size than the stream's. A
// damaged frame must be dropped, never shown: its lower part would be grey.
bool decodeMjpegFrame(const BYTE *data, std::size_t size, LONG width, LONG height, std::vector<BYTE> &frame,
                      std::string &why);

} // namespace dshow
