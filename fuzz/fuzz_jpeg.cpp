// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the JPEG loader with any bytes as a picture file.
#include "records/JpegFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QImage image = records::JpegToBitmap(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), QStringLiteral("fuzz"));
        (void)image;
    } catch (const records::FileError &) {
    }
    return 0;
}
