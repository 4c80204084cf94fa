// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files as JPEG through the shared codec, whose error handling never ends the process.
#include "records/JpegFiles.h"

#include "records/CaptureSettings.h"

#include "records/AtomicFile.h"
#include "platform/jpeg/JpegCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace records {

namespace {

// why comes from the codec or from a literal here and is read as local 8-bit text. The message
// names the file as the caller gave it.
QString damaged(const QString &name, const char *why)
{
    return QStringLiteral("The picture \"%1\" cannot be read: %2")
        .arg(name, QString::fromLocal8Bit(why));
}

} // namespace

QByteArray EncodeJpeg(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // Format_RGB888 gives three bytes per pixel in rows padded to four bytes, so bytesPerLine is
    // passed as the stride. A width of 1001 needs 3003 bytes, and its rows take 3004.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw FileError(QStringLiteral("The picture cannot be converted for saving"));

    std::vector<unsigned char> out;
    std::string error;
    // The settings the picture was taken with travel in the file itself.
    std::vector<jpeg::AppSegment> segments;
    // The text stored under kCaptureSettingsKey is wrapped by captureSegmentOf into an application
    // segment that JpegToBitmap reads back into the same key. A picture without that text gets no
    // segment.
    const QString settings = picture.text(QLatin1String(kCaptureSettingsKey));
    if (!settings.isEmpty()) {
        const QByteArray data = captureSegmentOf(settings.toUtf8());
        segments.push_back({kCaptureSegmentApp, data.toStdString()});
    }
    // Quality is fixed at 85. On failure, the codec's error text becomes part of the FileError
    // message.
    if (!jpeg::encodeRgb(rgb.constBits(), std::size_t(rgb.bytesPerLine()), rgb.width(), rgb.height(), 85, out,
                         error, segments))
        throw FileError(QStringLiteral("The picture cannot be encoded: %1").arg(QString::fromLocal8Bit(error)));
    QByteArray bytes(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
    return bytes;
}

void SaveAsJpeg(const QImage &picture, const QString &path)
{
    if (picture.isNull())
        return;
    // Encoding happens before any folder is created, so a picture that cannot be encoded leaves no
    // new folders behind.
    const QByteArray jpeg = EncodeJpeg(picture);
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolders(folder))
        throw FileError(QStringLiteral("Cannot create the folder \"%1\"").arg(folder));
    AtomicFile file(path);
    file.write(jpeg.constData(), std::size_t(jpeg.size()));
    file.commit();
}

QImage JpegToBitmap(const QByteArray &jpeg, const QString &nameForErrors)
{
    if (jpeg.isEmpty())
        throw FileError(damaged(nameForErrors, "the file is empty"));

    jpeg::Decoder dec;
    dec.keepAppSegments(kCaptureSegmentApp);
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
    // kMaxJpegPixels is handed to readHeader, so an oversized header fails here, before the QImage
    // buffer below is allocated.
    if (!dec.readHeader(data, std::size_t(jpeg.size()), kMaxJpegPixels))
        throw FileError(damaged(nameForErrors, dec.error().c_str()));
    QImage image(dec.width(), dec.height(), QImage::Format_RGB888);
    // QImage is null when its buffer cannot be allocated for the header's size.
    if (image.isNull())
        throw FileError(damaged(nameForErrors, "the picture is too large"));
    // The pixels are decoded straight into the image's buffer, using its padded stride, in RGB
    // order to match Format_RGB888 and with the top row first.
    if (!dec.readPixels(image.bits(), std::size_t(image.bytesPerLine()), jpeg::Order::Rgb, jpeg::Rows::TopDown))
        throw FileError(damaged(nameForErrors, dec.error().c_str()));
    // Each segment whose text is not empty overwrites the key, so with several segments the last
    // one wins. A file without them yields an image with no settings text.
    for (const std::string &segment : dec.appSegments(kCaptureSegmentApp)) {
        const QByteArray text = captureTextOfSegment(QByteArray::fromStdString(segment));
        if (!text.isEmpty())
            image.setText(QLatin1String(kCaptureSettingsKey), QString::fromUtf8(text));
    }
    return image;
}

QImage JpegToBitmap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("The picture \"%1\" cannot be opened: %2")
                            .arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll does not report a failure part-way through, so the device error is checked
    // afterwards.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("The picture \"%1\" cannot be read: %2")
                            .arg(path, file.errorString()));
    return JpegToBitmap(bytes, path);
}

} // namespace records
