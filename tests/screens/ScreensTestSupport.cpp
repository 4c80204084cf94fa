// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the picture window tests: test pictures and driving a window that runs modally.
#include "tests/screens/ScreensTestSupport.h"

#include "records/JpegFiles.h"

#include <QWidget>

namespace screenstest {

QImage testPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y) % 200, (y * 5 + x / 3) % 256, (x + y) % 256));
    return picture;
}

QImage negativeOf(const QImage &picture)
{
    QImage negative = picture.convertToFormat(QImage::Format_RGB888);
    negative.invertPixels();
    return negative;
}

QByteArray jpegBytesOf(const QImage &picture)
{
    return records::EncodeJpeg(picture);
}

QImage renderOf(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB888);
}

} // namespace screenstest
