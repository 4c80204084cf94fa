// SPDX-License-Identifier: GPL-2.0-or-later
// libjpeg behind an error manager that jumps back instead of calling exit().
#include "platform/jpeg/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace jpeg {
namespace {

// libjpeg's own handler calls exit(); ours jumps back to the step that called the library.
// The jumps only cross libjpeg's C frames and the step functions below, which hold no C++
// objects.
struct ErrorManager
{
    jpeg_error_mgr pub; // first: libjpeg hands back a pointer to it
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

} // namespace

struct Decoder::State
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool headerRead = false;
    // Kept APPn segments (marker, data) copied at the header: libjpeg frees its own at the end.
    std::vector<std::pair<int, std::string>> segments;
};

namespace {

using DecodeState = jpeg_decompress_struct;

bool headerStep(DecodeState &cinfo, ErrorManager &err, const unsigned char *data, std::size_t size,
                std::uint64_t maxPixels)
{
    if (setjmp(err.jump))
        return false;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // A header may ask for any size; nothing is allocated for one beyond the limit.
    if (std::uint64_t(cinfo.image_width) * cinfo.image_height > maxPixels) {
        std::snprintf(err.message, sizeof err.message, "the picture is larger than %.3g megapixels",
                      double(maxPixels) / 1e6);
        return false;
    }
    return true;
}

bool pixelStep(DecodeState &cinfo, ErrorManager &err, unsigned char *bits, std::size_t bytesPerLine, Order order,
               Rows rows)
{
    if (setjmp(err.jump))
        return false;
    cinfo.out_color_space = order == Order::Bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t y = rows == Rows::TopDown ? cinfo.output_scanline
                                                    : cinfo.output_height - 1 - cinfo.output_scanline;
        JSAMPROW row = bits + bytesPerLine * y;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

Decoder::Decoder() : state_(std::make_unique<State>())
{
    installErrorManager(state_->err);
    state_->cinfo.err = &state_->err.pub;
    jpeg_create_decompress(&state_->cinfo);
}

Decoder::~Decoder()
{
    jpeg_destroy_decompress(&state_->cinfo);
}

bool Decoder::readHeader(const unsigned char *data, std::size_t size, std::uint64_t maxPixels)
{
    if (size == 0) {
        error_ = "the data is empty";
        return false;
    }
    state_->headerRead = headerStep(state_->cinfo, state_->err, data, size, maxPixels);
    state_->segments.clear();
    if (!state_->headerRead) {
        error_ = state_->err.message;
        return false;
    }
    for (jpeg_saved_marker_ptr m = state_->cinfo.marker_list; m; m = m->next)
        state_->segments.emplace_back(int(m->marker) - JPEG_APP0,
                                      std::string(reinterpret_cast<const char *>(m->data), m->data_length));
    return true;
}

void Decoder::keepAppSegments(int n)
{
    if (n >= 0 && n <= 15)
        jpeg_save_markers(&state_->cinfo, JPEG_APP0 + n, 0xFFFF);
}

std::vector<std::string> Decoder::appSegments(int n) const
{
    std::vector<std::string> found;
    for (const auto &[marker, data] : state_->segments)
        if (marker == n)
            found.push_back(data);
    return found;
}

int Decoder::width() const
{
    return state_->headerRead ? int(state_->cinfo.image_width) : 0;
}

int Decoder::height() const
{
    return state_->headerRead ? int(state_->cinfo.image_height) : 0;
}

bool Decoder::readPixels(unsigned char *bits, std::size_t bytesPerLine, Order order, Rows rows)
{
    if (!state_->headerRead) {
        error_ = "no header has been read";
        return false;
    }
    // Once only: libjpeg's state after a jump is not worth another try.
    state_->headerRead = false;
    if (!pixelStep(state_->cinfo, state_->err, bits, bytesPerLine, order, rows)) {
        error_ = state_->err.message;
        return false;
    }
    return true;
}

namespace {

struct Encoder
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
};

bool compressStep(Encoder &enc, const unsigned char *bits, std::size_t bytesPerLine, int width, int height,
                  int quality, const std::vector<AppSegment> &segments)
{
    if (setjmp(enc.err.jump))
        return false;
    jpeg_mem_dest(&enc.cinfo, &enc.out, &enc.outSize);
    enc.cinfo.image_width = JDIMENSION(width);
    enc.cinfo.image_height = JDIMENSION(height);
    enc.cinfo.input_components = 3;
    enc.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&enc.cinfo);
    jpeg_set_quality(&enc.cinfo, quality, TRUE);
    jpeg_start_compress(&enc.cinfo, TRUE);
    // Right after the JFIF header that jpeg_start_compress wrote, before the tables.
    for (const AppSegment &a : segments) {
        if (a.n < 1 || a.n > 15 || a.n == 14 || a.data.size() > 65533) {
            std::snprintf(enc.err.message, sizeof enc.err.message, "an APP%d segment of %zu bytes cannot be written",
                          a.n, a.data.size());
            return false;
        }
        jpeg_write_marker(&enc.cinfo, JPEG_APP0 + a.n, reinterpret_cast<const JOCTET *>(a.data.data()),
                          unsigned(a.data.size()));
    }
    while (enc.cinfo.next_scanline < enc.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bits + bytesPerLine * enc.cinfo.next_scanline);
        jpeg_write_scanlines(&enc.cinfo, &row, 1);
    }
    jpeg_finish_compress(&enc.cinfo);
    return true;
}

} // namespace

bool encodeRgb(const unsigned char *bits, std::size_t bytesPerLine, int width, int height, int quality,
               std::vector<unsigned char> &out, std::string &error, const std::vector<AppSegment> &segments)
{
    Encoder enc;
    installErrorManager(enc.err);
    enc.cinfo.err = &enc.err.pub;
    jpeg_create_compress(&enc.cinfo);
    const bool ok = compressStep(enc, bits, bytesPerLine, width, height, quality, segments);
    if (ok)
        out.assign(enc.out, enc.out + enc.outSize);
    else
        error = enc.err.message;
    jpeg_destroy_compress(&enc.cinfo);
    std::free(enc.out);
    return ok;
}

bool endsWithEndMarker(const unsigned char *data, std::size_t size)
{
    while (size > 0 && data[size - 1] == 0)
        --size;
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

} // namespace jpeg
