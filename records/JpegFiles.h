// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files as JPEG: saving a picture and decoding one back into a bitmap.
#pragma once

#include "records/AtomicFile.h" // makePrivateFolders, for the picture folders
#include "records/FileError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace records {

// Encodes a 24-bit copy of the picture as baseline JFIF, three components, IJG quality 85, and
// writes it to path (mode 0600), creating every missing parent folder (0700). The file appears
// whole or not at all: an existing file is replaced only by a complete new one, synced to disk
// with its folder. An empty picture writes nothing and creates no folder. Raises FileError when
// encoding or writing fails.
void SaveAsJpeg(const QImage &picture, const QString &path);

// The compressed JPEG bytes SaveAsJpeg writes (empty for an empty picture).
QByteArray EncodeJpeg(const QImage &picture);

// The largest picture decoded: 64 megapixels (a 1920 x 1080 capture is 2). A header asking for
// more is refused as damaged before anything is allocated.
inline constexpr std::uint64_t kMaxJpegPixels = 64'000'000;

// Decodes a JPEG file at full size into a QImage::Format_RGB888 picture (grey pictures become
// colour). Raises FileError when the file cannot be read, is not a JPEG, or its data is damaged
// or cut short: a damaged picture is reported rather than shown with a grey remainder.
QImage JpegToBitmap(const QString &path);
QImage JpegToBitmap(const QByteArray &jpeg, const QString &nameForErrors = QString());

} // namespace records
