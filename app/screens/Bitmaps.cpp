// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel work shared by the picture windows: 24-bit working copies and the colour negative.
#include "app/screens/Bitmaps.h"

#include <cstdint>

QImage workingBitmap(const QImage &picture)
{
    if (picture.isNull())
        return QImage();
    QImage copy = picture.convertToFormat(QImage::Format_RGB888);
    copy.detach(); // the caller keeps its own picture untouched
    return copy;
}

void complementColours(QImage &picture)
{
    if (picture.isNull())
        return;
    if (picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    // Only the pixel bytes of each row: the padding at a row's end is not picture.
    const qsizetype rowBytes = qsizetype(picture.width()) * 3;
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t *row = picture.scanLine(y);
        for (qsizetype i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(~row[i]);
    }
}
