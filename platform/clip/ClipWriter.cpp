// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a clip: the camera's JPEG frames as they are, in Matroska, completed by a rename.
#include "platform/clip/ClipWriter.h"

#include "platform/clip/ClipLog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace venulux::clip {

namespace {

// FFmpeg fills this buffer before calling writeToFd. It is allocated with av_malloc because FFmpeg
// may free or replace it, which is why closeAll frees io->buffer rather than the original pointer.
constexpr int kIoBufferSize = 64 * 1024;

// The temporary file behind FFmpeg's I/O: our descriptor, so that the mode is 0600 and the
// data can be synced before the rename.
extern "C" int writeToFd(void *opaque, std::uint8_t *buf, int size) // FFmpeg 5 has no const here
{
    // opaque points at State::fd. State lives on the heap behind a unique_ptr, so that address
    // holds for as long as the context does.
    const int fd = *static_cast<int *>(opaque);
    int done = 0;
    // Partial writes are continued, so FFmpeg sees either all size bytes or a negative FFmpeg
    // code; an interrupted write is retried.
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

extern "C" std::int64_t seekFd(void *opaque, std::int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    // FFmpeg asks for the file's size this way; fstat answers without moving the offset.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is only a hint bit; it is cleared so lseek gets a plain whence.
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// For example, "clips/a.mkv" gives "clips", "/a.mkv" gives "/", and "a.mkv" gives ".".
std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

struct ClipWriter::State
{
    int fd = -1;
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVPacket *packet = nullptr;
    AVStream *stream = nullptr;
    // Set only once avformat_write_header has succeeded; writeFrame and finish require it through
    // isOpen().
    bool headerWritten = false;
    std::int64_t firstTimestamp_us = 0;
    std::int64_t lastPts = AV_NOPTS_VALUE; // in the stream's time base
    // Zero until a second frame has been written.
    std::int64_t lastGap = 0;              // the gap before the last frame, in the same base
};

ClipWriter::ClipWriter() = default;

// After finish() state_ is empty, so this removes nothing.
ClipWriter::~ClipWriter()
{
    abandon();
}

bool ClipWriter::isOpen() const
{
    return state_ && state_->headerWritten;
}

bool ClipWriter::fail(const std::string &what)
{
    error_ = what;
    qCWarning(lcClip).noquote() << QString::fromStdString(tmpPath_) << QString::fromStdString(what);
    return false;
}

void ClipWriter::closeAll()
{
    if (!state_)
        return;
    if (state_->format) {
        // pb is detached first because the I/O context belongs to this writer and is freed just
        // below. The descriptor is closed, but the file is not removed.
        state_->format->pb = nullptr;
        avformat_free_context(state_->format);
    }
    if (state_->io) {
        av_freep(&state_->io->buffer);
        avio_context_free(&state_->io);
    }
    av_packet_free(&state_->packet);
    if (state_->fd >= 0)
        ::close(state_->fd);
    state_.reset();
}

bool ClipWriter::open(const std::string &path, int width, int height, double framesPerSecond)
{
    // Any earlier unfinished clip is dropped and its temporary removed before path_ and tmpPath_
    // change.
    abandon();
    routeFfmpegLog();
    error_.clear();
    frames_ = 0;
    path_ = path;
    tmpPath_ = path + ".tmp";
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("unusable frame size " + std::to_string(width) + "x" + std::to_string(height));

    state_ = std::make_unique<State>();
    State &s = *state_;
    // A temporary left by a killed run is replaced: it was never a good clip.
    s.fd = ::open(tmpPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s.fd < 0) {
        // The message is taken from errno before the reset can overwrite it.
        const std::string why = std::strerror(errno);
        state_.reset();
        return fail("cannot create " + tmpPath_ + ": " + why);
    }
    // Once the temporary exists, every failure closes everything and deletes it, so open() leaves
    // no file behind.
    auto failAndRemove = [this](const std::string &what) {
        closeAll();
        ::unlink(tmpPath_.c_str());
        return fail(what);
    };

    int rc = avformat_alloc_output_context2(&s.format, nullptr, "matroska", nullptr);
    if (rc < 0 || !s.format)
        return failAndRemove("no Matroska writer: " + ffmpegError(rc));
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIoBufferSize));
    // The third argument (1) marks the context writable. It has no read callback and writes and
    // seeks on s.fd through the two functions above.
    s.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &s.fd, nullptr, writeToFd, seekFd) : nullptr;
    if (!s.io) {
        av_free(buffer);
        return failAndRemove("out of memory");
    }
    s.format->pb = s.io;
    // Tells FFmpeg that pb is not its own to close.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.packet = av_packet_alloc();
    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.packet || !s.stream)
        return failAndRemove("out of memory");

    AVCodecParameters *par = s.stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MJPEG;
    par->width = width;
    par->height = height;
    par->format = AV_PIX_FMT_YUVJ422P; // what USB cameras send; the decoder reads each frame's own
    par->color_range = AVCOL_RANGE_JPEG;
    s.stream->time_base = AVRational{1, 1000}; // Matroska's own: milliseconds
    if (framesPerSecond > 0 && std::isfinite(framesPerSecond)) {
        // For example, 29.97 becomes 2997/100.
        const AVRational rate = av_d2q(framesPerSecond, 100000);
        s.stream->avg_frame_rate = rate;
        s.stream->r_frame_rate = rate;
    }

    rc = avformat_write_header(s.format, nullptr);
    if (rc < 0)
        return failAndRemove("cannot start the clip: " + ffmpegError(rc));
    s.headerWritten = true;
    return true;
}

bool ClipWriter::writeFrame(const std::uint8_t *jpeg, std::size_t size, std::int64_t timestamp_us)
{
    if (!isOpen())
        return fail("the clip is not open");
    // av_new_packet adds padding after size bytes, so size is capped below INT32_MAX minus that
    // padding.
    if (!jpeg || size == 0 || size > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return fail("empty or oversized frame");
    State &s = *state_;
    if (frames_ == 0)
        s.firstTimestamp_us = timestamp_us;

    const AVRational tb = s.stream->time_base;
    // Times are relative to the first frame and rounded to the nearest millisecond; for example,
    // 33,366 us gives pts 33.
    std::int64_t pts = av_rescale_q(timestamp_us - s.firstTimestamp_us, AVRational{1, 1000000}, tb);
    // For example, two frames both at pts 40 become 40 and 41.
    if (s.lastPts != AV_NOPTS_VALUE && pts <= s.lastPts)
        pts = s.lastPts + 1;
    if (s.lastPts != AV_NOPTS_VALUE)
        s.lastGap = pts - s.lastPts;

    av_packet_unref(s.packet);
    int rc = av_new_packet(s.packet, static_cast<int>(size));
    if (rc < 0)
        return fail("out of memory");
    std::memcpy(s.packet->data, jpeg, size);
    s.packet->stream_index = s.stream->index;
    s.packet->pts = pts;
    s.packet->dts = pts;
    // The next frame's time is not known yet; the gap before this one stands in for it.
    s.packet->duration = s.lastGap > 0 ? s.lastGap
                         : s.stream->avg_frame_rate.num > 0
                             ? av_rescale_q(1, av_inv_q(s.stream->avg_frame_rate), tb)
                             : 0;
    // Every frame is a keyframe, as each JPEG stands alone. For the duration set above, frames at
    // 0, 33 and 67 ms give the third a duration of 34. The first frame has no gap yet and takes
    // one frame at the nominal rate, 33 at 30 fps, or 0 without a rate.
    s.packet->flags |= AV_PKT_FLAG_KEY;
    rc = av_write_frame(s.format, s.packet);
    av_packet_unref(s.packet);
    // io->error catches a write failure that the buffered write did not return.
    if (rc < 0 || s.io->error < 0)
        return fail("cannot write frame " + std::to_string(frames_ + 1) + ": " +
                    ffmpegError(rc < 0 ? rc : s.io->error));
    // The last time and the count advance only after a successful write.
    s.lastPts = pts;
    ++frames_;
    return true;
}

// The order is trailer, flush, fsync, close, rename, then folder sync. The rename comes only once
// the data is on disk, so path holds either what it held before or a whole clip.
bool ClipWriter::finish()
{
    if (!isOpen())
        return fail("the clip is not open");
    State &s = *state_;
    int rc = av_write_trailer(s.format);
    // The flush pushes the buffered tail through writeToFd; a failure there shows only in
    // io->error.
    avio_flush(s.io);
    if (rc >= 0 && s.io->error < 0)
        rc = s.io->error;
    if (rc < 0) {
        const std::string why = "cannot complete the clip: " + ffmpegError(rc);
        abandon();
        return fail(why);
    }
    // This must precede closeAll(), which closes the descriptor.
    if (::fsync(s.fd) != 0) {
        const std::string why = std::string("cannot sync the clip: ") + std::strerror(errno);
        abandon();
        return fail(why);
    }
    closeAll();
    // The rename replaces an existing file at path in one step.
    if (::rename(tmpPath_.c_str(), path_.c_str()) != 0) {
        const std::string why = "cannot rename " + tmpPath_ + ": " + std::strerror(errno);
        ::unlink(tmpPath_.c_str());
        return fail(why);
    }
    // The rename itself lasts only once the folder is synced.
    const int dir = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped; finish() still succeeds because the rename has
    // already happened.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ClipWriter::abandon()
{
    // A writer whose open() failed before creating the file, or one already finished, has no
    // state, so nothing is removed.
    if (!state_)
        return;
    closeAll();
    ::unlink(tmpPath_.c_str());
}

} // namespace venulux::clip
