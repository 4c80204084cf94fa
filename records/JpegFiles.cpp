// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files as JPEG through libjpeg, with an error manager that never ends the process.
#include "records/JpegFiles.h"

#include "records/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>

namespace records {

namespace {

// libjpeg's own handler calls exit(); ours jumps back to the phase that called the library.
// The jumps only cross libjpeg's C frames and our phase functions, which hold no C++ objects.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean the picture data is damaged or cut short: the rest of the picture would
// come out grey, so they count as errors.
bool isDamage(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
        return true;
    default:
        return false;
    }
}

extern "C" void emitMessage(j_common_ptr cinfo, int level)
{
    if (level != -1 || !isDamage(cinfo->err->msg_code))
        return;
    errorExit(cinfo);
}

void installErrorManager(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.message[0] = '\0';
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
};

// Returns false with enc.err.message set when libjpeg reports an error.
bool compressPixels(Encoder &enc, const uchar *bits, qsizetype bytesPerLine, int width,
                    int height)
{
    if (setjmp(enc.err.jump))
        return false;
    jpeg_mem_dest(&enc.cinfo, &enc.out, &enc.outSize);
    enc.cinfo.image_width = JDIMENSION(width);
    enc.cinfo.image_height = JDIMENSION(height);
    enc.cinfo.input_components = 3;
    enc.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&enc.cinfo);
    jpeg_set_quality(&enc.cinfo, 85, TRUE);
    jpeg_start_compress(&enc.cinfo, TRUE);
    while (enc.cinfo.next_scanline < enc.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bits + bytesPerLine * enc.cinfo.next_scanline);
        jpeg_write_scanlines(&enc.cinfo, &row, 1);
    }
    jpeg_finish_compress(&enc.cinfo);
    return true;
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

bool readHeader(Decoder &dec, const uchar *data, std::size_t size)
{
    if (setjmp(dec.err.jump))
        return false;
    jpeg_mem_src(&dec.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&dec.cinfo, TRUE);
    // A header may ask for any size; nothing is allocated for one beyond the limit.
    if (std::uint64_t(dec.cinfo.image_width) * dec.cinfo.image_height > kMaxJpegPixels) {
        std::snprintf(dec.err.message, sizeof dec.err.message,
                      "the picture is larger than %llu megapixels",
                      static_cast<unsigned long long>(kMaxJpegPixels / 1000000));
        return false;
    }
    dec.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&dec.cinfo);
    return true;
}

bool readPixels(Decoder &dec, uchar *bits, qsizetype bytesPerLine)
{
    if (setjmp(dec.err.jump))
        return false;
    while (dec.cinfo.output_scanline < dec.cinfo.output_height) {
        JSAMPROW row = bits + bytesPerLine * dec.cinfo.output_scanline;
        jpeg_read_scanlines(&dec.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&dec.cinfo);
    return true;
}

QString damaged(const QString &name, const char *why)
{
    return QStringLiteral("The picture \"%1\" cannot be read: %2")
        .arg(name, QString::fromLocal8Bit(why));
}

} // namespace

bool makePrivateFolders(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

QByteArray EncodeJpeg(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw FileError(QStringLiteral("The picture cannot be converted for saving"));

    Encoder enc;
    installErrorManager(enc.err);
    enc.cinfo.err = &enc.err.pub;
    jpeg_create_compress(&enc.cinfo);
    const bool ok =
        compressPixels(enc, rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height());
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char *>(enc.out), qsizetype(enc.outSize));
    jpeg_destroy_compress(&enc.cinfo);
    std::free(enc.out);
    if (!ok)
        throw FileError(QStringLiteral("The picture cannot be encoded: %1")
                            .arg(QString::fromLocal8Bit(enc.err.message)));
    return bytes;
}

void SaveAsJpeg(const QImage &picture, const QString &path)
{
    if (picture.isNull())
        return;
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

    Decoder dec;
    installErrorManager(dec.err);
    dec.cinfo.err = &dec.err.pub;
    jpeg_create_decompress(&dec.cinfo);
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());

    QImage image;
    bool ok = readHeader(dec, data, std::size_t(jpeg.size()));
    if (ok) {
        image = QImage(int(dec.cinfo.output_width), int(dec.cinfo.output_height),
                       QImage::Format_RGB888);
        if (image.isNull()) {
            jpeg_destroy_decompress(&dec.cinfo);
            throw FileError(damaged(nameForErrors, "the picture is too large"));
        }
        ok = readPixels(dec, image.bits(), image.bytesPerLine());
    }
    jpeg_destroy_decompress(&dec.cinfo);
    if (!ok)
        throw FileError(damaged(nameForErrors, dec.err.message));
    return image;
}

QImage JpegToBitmap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("The picture \"%1\" cannot be opened: %2")
                            .arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("The picture \"%1\" cannot be read: %2")
                            .arg(path, file.errorString()));
    return JpegToBitmap(bytes, path);
}

} // namespace records
