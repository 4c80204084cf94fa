// SPDX-License-Identifier: GPL-2.0-or-later
// Motion-JPEG frames through the shared JPEG decoder, damage refused.
#include "platform/dshow/MjpegFrame.h"

#include "platform/dshow/MediaType.h"
#include "platform/jpeg/JpegCodec.h"

namespace dshow {

bool decodeMjpegFrame(const BYTE *data, std::size_t size, LONG width, LONG height, std::vector<BYTE> &frame,
                      std::string &why)
{
    // A frame cut short on the wire may still decode without a word when the cut falls
    // between two restart intervals; its missing end marker tells.
    if (!jpeg::endsWithEndMarker(data, size)) {
        why = "no end-of-image marker (cut short)";
        return false;
    }
    jpeg::Decoder decoder;
    if (!decoder.readHeader(data, size, std::uint64_t(width) * std::uint64_t(height))) {
        why = decoder.error();
        return false;
    }
    if (decoder.width() != width || decoder.height() != height) {
        why = "a frame of " + std::to_string(decoder.width()) + " x " + std::to_string(decoder.height());
        return false;
    }
    const DWORD stride = dibStride(width, 24);
    // Zeroed, so that the padding at the end of each row is too.
    frame.assign(std::size_t(stride) * std::size_t(height), 0);
    if (!decoder.readPixels(frame.data(), stride, jpeg::Order::Bgr, jpeg::Rows::BottomUp)) {
        why = decoder.error();
        return false;
    }
    return true;
}

} // namespace dshow
