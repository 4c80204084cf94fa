// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a clip one decoded frame at a time: luma, and RGB when asked.
#include "platform/clip/ClipReader.h"

#include "platform/clip/ClipLog.h"
#include "platform/jpeg/JpegCodec.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace venulux::clip {

namespace {

// As for pictures: anything larger is taken as damage, before anything is allocated for it.
constexpr long long kMaxFramePixels = 64'000'000;

// The full-range ("J") pixel formats are deprecated in the scaler: it wants the plain format
// and the range said apart.
AVPixelFormat plainFormat(AVPixelFormat format, bool &fullRange)
{
    // Each full-range format maps to its plain twin and sets fullRange to true. Any other format
    // passes through unchanged and leaves fullRange as the caller set it from the frame. For
    // example, YUVJ420P gives YUV420P with fullRange true.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

// 8-bit planar YUV (or gray): its first plane is the luma itself.
bool lumaIsFirstPlane(AVPixelFormat format)
{
    // An unknown format has no descriptor and yields false, so the caller falls back to the
    // scaler. Only formats whose component 0 sits alone in plane 0, as one whole byte per pixel
    // with no shift or offset, pass. A row of data[0] can then be used directly as luma.
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
           (d->flags & AV_PIX_FMT_FLAG_PLANAR || d->nb_components == 1) && d->comp[0].plane == 0 &&
           d->comp[0].depth == 8 && d->comp[0].step == 1 && d->comp[0].shift == 0 &&
           d->comp[0].offset == 0;
}

// An EBML variable-length number at data[at]: its value and length; false when unreadable.
bool readVint(const unsigned char *data, std::size_t size, std::size_t at, bool keepMarker,
              unsigned long long &value, int &length, bool &unknown)
{
    // A zero first byte has no marker bit within eight bits. It is rejected here, so the loop
    // below always stops at a length of 8 or less.
    if (at >= size || data[at] == 0)
        return false;
    // The length is the count of leading zero bits plus one. For example, 0x1A (00011010) gives 4
    // and 0x81 gives 1.
    length = 1;
    while (!(data[at] & (0x80 >> (length - 1))))
        ++length;
    // A number that runs past the bytes read is unreadable; it is not cut short.
    if (at + length > size)
        return false;
    // IDs keep the marker bit, so they compare whole against the element IDs below. Sizes drop it
    // with the mask 0xFF >> length; for example, 0x82 with length 1 gives 2.
    value = keepMarker ? data[at] : data[at] & (0xFF >> length);
    // allOnes starts from whether the masked first byte has every value bit set, and each further
    // byte must then be 0xFF. For example, the single byte 0xFF is all ones, and so is 0x01
    // followed by seven 0xFF bytes.
    bool allOnes = value == (0xFFu >> length);
    for (int k = 1; k < length; ++k) {
        value = (value << 8) | data[at + k];
        allOnes = allOnes && data[at + k] == 0xFF;
    }
    // Only a size can be flagged unknown; an ID read with its marker never is.
    unknown = !keepMarker && allOnes;
    return true;
}

// The byte where the Matroska file says it ends (the end of its Segment element), or 0 when it
// does not say (a live stream's "unknown" size) or cannot be read.
long long matroskaDeclaredEnd(const std::string &path)
{
    // Only 64 bytes are read, which is room for a short header plus the Segment's ID and size.
    // With a longer header the Segment's fields lie beyond size, readVint fails and the result is
    // 0. A tiny file gives fewer bytes, and every read is checked against size.
    unsigned char head[64] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    const std::size_t size = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::size_t at = 0;
    for (int element = 0; element < 2; ++element) {
        unsigned long long id = 0, length = 0;
        int idBytes = 0, sizeBytes = 0;
        bool unknown = false;
        if (!readVint(head, size, at, true, id, idBytes, unknown) ||
            !readVint(head, size, at + idBytes, false, length, sizeBytes, unknown))
            return 0;
        // at now points at the element's data, past its ID and size fields.
        at += idBytes + sizeBytes;
        if (element == 0) { // the EBML header
            if (id != 0x1A45DFA3 || unknown)
                return 0;
            // The header's body is skipped by its stated size, so at lands on the Segment's ID.
            at += length;
        } else { // the Segment
            if (id != 0x18538067 || unknown)
                return 0;
            // The end is where the Segment's data starts plus its size. For example, data starting
            // at byte 40 with size 1,000,000 ends at 1,000,040.
            return static_cast<long long>(at + length);
        }
    }
    return 0;
}

} // namespace

// Everything one opened clip needs. open() builds it in a local and moves it into state_ only on
// success, so a failed open leaves state_ empty and the partly built State is freed on return.
struct ClipReader::State
{
    AVFormatContext *format = nullptr;
    // Null for Motion-JPEG clips, whose packets go to the JPEG decoder instead; receive() takes a
    // null codec as nothing to receive.
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // Scaler contexts are created on first use by sws_getCachedContext and reused while the frame
    // size and format stay the same.
    SwsContext *toGray = nullptr;
    SwsContext *toRgb = nullptr;
    int streamIndex = -1;
    bool mjpeg = false;
    // Set once the demuxer reports end of file and the decoder has been sent its flush. From then
    // on next() only collects frames the decoder still holds.
    bool draining = false;
    // Set on any failure or when draining finds no more frames; next() then returns false at once.
    bool ended = false;
    // The origin for frame times, in the stream's time base. It comes from the stream's
    // start_time, or else from the first timed frame in secondsOf.
    std::int64_t startPts = AV_NOPTS_VALUE;
    // Matroska states its length in bytes: a file shorter than that was cut short (a copy
    // broken off, a full disk), even when the frames it still holds are whole.
    long long declaredEnd = 0;
    // Stays -1 for other containers or when the size cannot be read, which turns off the cut-short
    // check in next().
    long long fileSize = -1;
    // The frames handed out so far. They are counted in error texts and used to space frames that
    // carry no time.
    long long delivered = 0;
    std::vector<std::uint8_t> scratchRgb; // a Motion-JPEG frame's pixels when RGB is not wanted

    // Each of these frees accepts a null object, so a State built only part of the way is torn
    // down the same way.
    ~State()
    {
        sws_freeContext(toGray);
        sws_freeContext(toRgb);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

ClipReader::ClipReader() = default;
ClipReader::~ClipReader() = default;

// Marks the reader ended so that later next() calls return false without touching FFmpeg. It
// always returns false, so callers can write return fail(...).
bool ClipReader::fail(const std::string &what)
{
    error_ = what;
    if (state_)
        state_->ended = true;
    qCWarning(lcClip).noquote() << QString::fromStdString(path_) << QString::fromStdString(what);
    return false;
}

void ClipReader::close()
{
    // path_, wantRgb_ and error_ survive the reset, which lets rewind() reopen the same clip.
    state_.reset();
}

bool ClipReader::open(const std::string &path, bool wantRgb)
{
    // Installed before the first FFmpeg call, so messages from opening already go to the clip
    // category.
    routeFfmpegLog();
    close();
    path_ = path;
    wantRgb_ = wantRgb;
    error_.clear();
    // path_ is set before any failure, so rewind() can retry even after a failed open.
    auto s = std::make_unique<State>();

    // "file:" keeps a name with a colon from being taken for another protocol.
    int rc = avformat_open_input(&s->format, ("file:" + path).c_str(), nullptr, nullptr);
    if (rc < 0)
        return fail("cannot open the clip: " + ffmpegError(rc));
    rc = avformat_find_stream_info(s->format, nullptr);
    if (rc < 0)
        return fail("not a clip: " + ffmpegError(rc));
    const AVCodec *decoder = nullptr;
    s->streamIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->streamIndex < 0 || !decoder)
        return fail("not a clip: no video stream that can be decoded");
    const AVCodecParameters *par = s->format->streams[s->streamIndex]->codecpar;
    // The product is taken in 64 bits: for example, 70000x70000 would overflow int before the
    // comparison.
    if (static_cast<long long>(par->width) * par->height > kMaxFramePixels)
        return fail("frames of " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                    " are too large");
    // Motion-JPEG frames go through the station's own decoder, which takes damaged or cut-short
    // data as an error; FFmpeg's would show such a frame with a smeared remainder.
    s->mjpeg = par->codec_id == AV_CODEC_ID_MJPEG;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame)
        return fail("out of memory");
    // start_time may be unset; secondsOf then takes the first frame's own time as zero.
    const AVStream *st = s->format->streams[s->streamIndex];
    if (st->start_time != AV_NOPTS_VALUE)
        s->startPts = st->start_time;
    // The Matroska demuxer's name is a list that also covers WebM, so a substring is searched for.
    if (std::strstr(s->format->iformat->name, "matroska")) {
        s->declaredEnd = matroskaDeclaredEnd(path);
        std::error_code ec;
        // This overload reports failure through ec and does not throw; a failure leaves fileSize
        // at -1.
        const auto size = std::filesystem::file_size(path, ec);
        s->fileSize = ec ? -1 : static_cast<long long>(size);
    }
    // No FFmpeg decoder is needed: the reader is ready once the demuxer is open.
    if (s->mjpeg) {
        state_ = std::move(s);
        return true;
    }

    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, par) < 0)
        return fail("out of memory");
    // One thread: a frame-threaded decoder would hold several frames at once.
    s->codec->thread_count = 1;
    // Damaged frame data is an error, not a picture with a grey remainder.
    s->codec->err_recognition |= AV_EF_EXPLODE;
    rc = avcodec_open2(s->codec, decoder, nullptr);
    if (rc < 0)
        return fail("cannot decode the clip: " + ffmpegError(rc));
    state_ = std::move(s);
    return true;
}

// Going back means opening again, which rebuilds all state, so delivered and startPts restart as
// well. An empty path_ means open() was never called.
bool ClipReader::rewind()
{
    if (path_.empty())
        return fail("no clip is open");
    return open(path_, wantRgb_);
}

double ClipReader::framesPerSecond() const
{
    if (!state_)
        return 0;
    const AVStream *st = state_->format->streams[state_->streamIndex];
    // A rational with a zero or negative part counts as unset. r_frame_rate is only the fallback.
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        return av_q2d(st->avg_frame_rate);
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0)
        return av_q2d(st->r_frame_rate);
    return 0;
}

long long ClipReader::frameCountHint() const
{
    if (!state_)
        return 0;
    const AVStream *st = state_->format->streams[state_->streamIndex];
    // The count stated by the container comes first. Otherwise it is the duration times the rate:
    // a stream duration of 90,000 in a time base of 1/90,000 is 1 second, which at 25 fps gives
    // 25. With no rate the result is 0.
    if (st->nb_frames > 0)
        return st->nb_frames;
    double seconds = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = st->duration * av_q2d(st->time_base);
    else if (state_->format->duration != AV_NOPTS_VALUE && state_->format->duration > 0)
        seconds = state_->format->duration / double(AV_TIME_BASE);
    return std::llround(seconds * framesPerSecond());
}

// Requires an open state; only decodeJpeg and convert call it, and they call it before counting
// the frame.
double ClipReader::secondsOf(std::int64_t pts)
{
    State &s = *state_;
    if (pts == AV_NOPTS_VALUE) {
        // No times in the clip: the frames are taken as evenly spaced.
        const double fps = framesPerSecond();
        // For example, the frame with 50 already delivered, at 25 fps, is placed at 2 s; the first
        // is at 0.
        return fps > 0 ? s.delivered / fps : 0;
    }
    // The first timed frame fixes the origin when the stream gave none; a later frame timed
    // earlier gives a negative value.
    if (s.startPts == AV_NOPTS_VALUE)
        s.startPts = pts;
    return (pts - s.startPts) * av_q2d(s.format->streams[s.streamIndex]->time_base);
}

bool ClipReader::decodeJpeg(ClipFrame &out)
{
    State &s = *state_;
    const AVPacket *p = s.packet;
    jpeg::Decoder decoder;
    // The header is read first, with the pixel limit passed in, so an oversized picture fails
    // before any pixels are allocated.
    if (!decoder.readHeader(p->data, static_cast<std::size_t>(p->size), kMaxFramePixels))
        return fail("damaged frame after " + std::to_string(s.delivered) + " frames: " + decoder.error());
    const int w = decoder.width(), h = decoder.height();
    // The picture is always decoded to RGB. Without wantRgb_ it goes into the reused scratch
    // buffer, so out.rgb stays empty and no buffer is allocated anew each frame.
    std::vector<std::uint8_t> &rgb = wantRgb_ ? out.rgb : s.scratchRgb;
    rgb.resize(static_cast<std::size_t>(w) * h * 3);
    if (!decoder.readPixels(rgb.data(), static_cast<std::size_t>(w) * 3, jpeg::Order::Rgb, jpeg::Rows::TopDown))
        return fail("damaged frame after " + std::to_string(s.delivered) + " frames: " + decoder.error());
    out.width = w;
    out.height = h;
    out.gray.resize(static_cast<std::size_t>(w) * h);
    const std::uint8_t *px = rgb.data();
    for (std::uint8_t &g : out.gray) {
        // BT.601 luma, as the JPEG's own Y (within rounding).
        g = static_cast<std::uint8_t>((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
        px += 3;
    }
    if (!wantRgb_)
        out.rgb.clear();
    // A packet without a pts falls back to its dts, and then to even spacing in secondsOf.
    out.seconds = secondsOf(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
    ++s.delivered;
    return true;
}

bool ClipReader::convert(ClipFrame &out)
{
    State &s = *state_;
    const AVFrame *f = s.frame;
    // The decoded size is checked again because a frame can differ from the stream parameters
    // tested in open().
    if (f->width <= 0 || f->height <= 0 || static_cast<long long>(f->width) * f->height > kMaxFramePixels)
        return fail("a frame of unusable size " + std::to_string(f->width) + "x" + std::to_string(f->height));
    const int w = f->width, h = f->height;
    // The range comes from the frame itself; plainFormat can only turn it on.
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(f->format), fullRange);

    out.width = w;
    out.height = h;
    out.gray.resize(static_cast<std::size_t>(w) * h);
    if (lumaIsFirstPlane(format)) {
        for (int y = 0; y < h; ++y) {
            // Source rows are stepped by linesize, which may exceed the width because of padding.
            // out.gray is packed at exactly w bytes per row.
            const std::uint8_t *row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            std::uint8_t *dst = out.gray.data() + static_cast<std::size_t>(y) * w;
            if (fullRange) {
                std::memcpy(dst, row, static_cast<std::size_t>(w));
            } else {
                // Video range 16..235 spread over 0..255.
                for (int x = 0; x < w; ++x) {
                    // For example, 16 gives 0, 235 gives 255, and 126 gives 110*255/219 = 128.
                    // Values outside 16..235 are clamped.
                    const int v = (row[x] - 16) * 255 / 219;
                    dst[x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
    } else {
        // Every format that fails the plane test, such as RGB, paletted, packed YUV or deeper than
        // 8 bits, goes through the scaler at the same size.
        s.toGray = sws_getCachedContext(s.toGray, w, h, format, w, h, AV_PIX_FMT_GRAY8, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
        if (!s.toGray)
            return fail("cannot convert frames of pixel format " +
                        std::string(av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?"));
        std::uint8_t *dst[4] = {out.gray.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {w, 0, 0, 0};
        sws_scale(s.toGray, f->data, f->linesize, 0, h, dst, dstStride);
    }

    if (wantRgb_) {
        out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
        s.toRgb = sws_getCachedContext(s.toRgb, w, h, format, w, h, AV_PIX_FMT_RGB24,
                                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                       nullptr, nullptr);
        if (!s.toRgb)
            return fail("cannot convert frames to RGB");
        // BT.601 is used on both sides. The source range follows fullRange and the output is full
        // range. Brightness 0 with contrast and saturation 1<<16 (1.0 in 16.16 fixed point) leave
        // the picture as it is.
        const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(s.toRgb, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
        std::uint8_t *dst[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 3, 0, 0, 0};
        sws_scale(s.toRgb, f->data, f->linesize, 0, h, dst, dstStride);
    } else {
        out.rgb.clear();
    }

    // The decoder's best-effort time comes first; the frame's raw pts is the fallback.
    std::int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = f->pts;
    out.seconds = secondsOf(pts);
    ++s.delivered;
    return true;
}

// Takes at most one frame from the decoder. It returns false only on failure, and got tells
// whether frame was filled. EAGAIN (more input needed) and EOF (fully drained) both count as
// success with no frame.
bool ClipReader::receive(ClipFrame &frame, bool &got)
{
    State &s = *state_;
    got = false;
    if (!s.codec)
        return true;
    const int rc = avcodec_receive_frame(s.codec, s.frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
        return true;
    if (rc < 0)
        return fail("damaged frame after " + std::to_string(s.delivered) + " frames: " + ffmpegError(rc));
    const bool damaged = (s.frame->flags & AV_FRAME_FLAG_CORRUPT) || s.frame->decode_error_flags != 0;
    if (damaged) {
        // The frame's buffers are released before failing, so nothing stays held after an error.
        av_frame_unref(s.frame);
        return fail("damaged frame after " + std::to_string(s.delivered) + " frames");
    }
    got = convert(frame);
    // Released after every conversion, so at most one decoded frame is held at a time.
    av_frame_unref(s.frame);
    return got;
}

bool ClipReader::next(ClipFrame &frame)
{
    if (!state_ || state_->ended)
        return false;
    State &s = *state_;
    // Each turn first takes a frame the decoder already holds, and only then reads a packet. Each
    // send therefore follows a receive that found no frame, when the decoder is ready for input.
    for (;;) {
        bool got = false;
        if (!receive(frame, got))
            return false;
        if (got)
            return true;
        if (s.draining) {
            s.ended = true;
            // For example, a 900,000-byte file whose Segment says it ends at 1,000,040 fails here
            // after its whole frames, instead of ending quietly.
            if (s.declaredEnd > 0 && s.fileSize >= 0 && s.fileSize < s.declaredEnd)
                return fail("the clip is cut short: " + std::to_string(s.fileSize) + " of " +
                            std::to_string(s.declaredEnd) + " bytes, " + std::to_string(s.delivered) +
                            " frames whole");
            return false;
        }
        int rc = av_read_frame(s.format, s.packet);
        if (rc == AVERROR_EOF) {
            s.draining = true;
            // An empty packet tells the decoder to flush; later turns collect what it still holds.
            if (s.codec)
                avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (rc < 0)
            return fail("cannot read the clip after " + std::to_string(s.delivered) + " frames: " + ffmpegError(rc));
        // Packets of other streams, such as audio, are dropped.
        if (s.packet->stream_index != s.streamIndex) {
            av_packet_unref(s.packet);
            continue;
        }
        // A frame that the file ends inside of, or a Motion-JPEG frame without its end marker.
        const bool cut = (s.packet->flags & AV_PKT_FLAG_CORRUPT) ||
                         (s.mjpeg && !jpeg::endsWithEndMarker(s.packet->data, static_cast<std::size_t>(s.packet->size)));
        if (cut) {
            av_packet_unref(s.packet);
            return fail("the clip is cut short or damaged after " + std::to_string(s.delivered) + " frames");
        }
        // Each Motion-JPEG packet is one picture, so next() returns straight after decoding it.
        if (s.mjpeg) {
            const bool whole = decodeJpeg(frame);
            av_packet_unref(s.packet);
            return whole;
        }
        // The packet is released whatever the result; the loop then goes back to receive() for any
        // frame this packet completed.
        rc = avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
        if (rc < 0)
            return fail("damaged frame after " + std::to_string(s.delivered) + " frames: " + ffmpegError(rc));
    }
}

} // namespace venulux::clip
