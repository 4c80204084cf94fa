// SPDX-License-Identifier: GPL-2.0-or-later
// Records the live stream into a clip: frames queued on the streaming thread, written on its own thread.
#include "capture/ClipRecorder.h"

#include "capture/CaptureLog.h"
#include "capture/CapturedBitmap.h"
#include "capture/FocusMeasure.h"
#include "platform/clip/ClipWriter.h"
#include "platform/jpeg/JpegCodec.h"

#include <QFile>
#include <QMetaObject>

#include <pthread.h>

namespace {
// The station's JPEG quality for frames it encodes itself (as for pictures saved as JPEG).
constexpr int kJpegQuality = 85;
} // namespace

TClipRecorder::TClipRecorder(QObject *parent) : QObject(parent) {}

// running_ goes false first so frameArrived stops queuing. abandoning_ makes the writer drop its
// queue and return, and the join then blocks until it has.
TClipRecorder::~TClipRecorder()
{
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        abandoning_ = true;
    }
    wake_.notify_all();
    joinWriter();
}

// Does nothing when no writer was started or it was already joined; it is only called from the GUI
// thread.
void TClipRecorder::joinWriter()
{
    if (writer_.joinable())
        writer_.join();
}

// Also refused while a finished writer is still unjoined, that is, until the lambda queued by
// complete has run. running_ is set only after the thread exists, so no frame is queued before the
// writer can take it.
bool TClipRecorder::start(const QString &path, double seconds)
{
    if (running_ || writer_.joinable())
        return false;
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queued_bytes_ = 0;
        closing_ = false;
        abandoning_ = false;
        bestFocus_ = -1;
        bestDib_.clear();
        dropped_ = 0;
    }
    first_us_ = -1;
    recorded_us_ = 0;
    // For example, 5 s becomes 5,000,000 µs.
    wanted_us_ = static_cast<std::int64_t>(seconds * 1e6);
    ok_ = false;
    error_.clear();
    path_ = path;
    frames_ = 0;
    sharpest_ = QImage();
    writer_ = std::thread(&TClipRecorder::writerLoop, this);
    // Linux thread names are limited to 15 characters, which "vx-clip" fits.
    pthread_setname_np(writer_.native_handle(), "vx-clip");
    running_ = true;
    qCDebug(lcCapture) << "recording" << seconds << "s into" << path;
    return true;
}

// Does not join: the writer drains the queue and finishes, and the join happens in the lambda that
// complete posts.
void TClipRecorder::stop()
{
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
}

// Unlike stop, this waits for the writer here. Its abandoning_ branch returns without calling
// complete.
void TClipRecorder::abandon()
{
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        abandoning_ = true;
    }
    wake_.notify_all();
    joinWriter();
}

void TClipRecorder::frameArrived(const dshow::TappedFrame &frame)
{
    if (!running_)
        return;
    // The first frame's capture time becomes time zero of the clip.
    if (first_us_ < 0)
        first_us_ = frame.capture_us;
    const std::int64_t at_us = frame.capture_us - first_us_;
    // A frame that starts within half a period of the end would show after it: the set time
    // is full (5 s at 30 fps: 150 frames).
    const std::int64_t halfPeriod_us = frame.interval / 20;
    // interval is in 100 ns units, so interval / 20 is half a period in µs: at 30 fps, 333333
    // gives 16666. The frame at 4,966,666 µs passes (4,983,332 < 5,000,000); the next, at
    // 5,000,000, stops the recording.
    if (at_us + halfPeriod_us >= wanted_us_) {
        // Later frames return at the running_ check.
        stop();
        return;
    }
    recorded_us_ = at_us;

    // Well under a millisecond at 640 x 480 (bench_focus): every frame is measured.
    const double focus = vcap::focusMeasure(frame.dib, frame.dibLength, frame.width, frame.height, 24, focusScratch_);
    Item item;
    // The clip takes the camera's JPEG when there is one, but focus is always measured on the DIB,
    // assumed to be 24 bits.
    item.isJpeg = frame.jpeg != nullptr;
    if (item.isJpeg)
        item.bytes.assign(frame.jpeg, frame.jpeg + frame.jpegLength);
    else
        item.bytes.assign(frame.dib, frame.dib + frame.dibLength);
    item.width = frame.width;
    item.height = frame.height;
    item.capture_us = frame.capture_us;
    // At 333333 × 100 ns this gives 30.0.
    item.fps = frame.interval > 0 ? 1e7 / double(frame.interval) : 0;
    {
        std::lock_guard lock(mutex_);
        // The sharpest frame is recorded before the size check, so a frame dropped from the queue
        // can still become the clip's picture.
        if (focus > bestFocus_) {
            bestFocus_ = focus;
            bestDib_.assign(frame.dib, frame.dib + frame.dibLength);
            bestWidth_ = frame.width;
            bestHeight_ = frame.height;
        }
        // A dropped frame only raises dropped_; the writer is not woken.
        if (queued_bytes_ + item.bytes.size() > kMaxQueued_bytes) {
            ++dropped_;
            return;
        }
        queued_bytes_ += item.bytes.size();
        queue_.push_back(std::move(item));
    }
    wake_.notify_one();
}

// The temporary buffers rgb and encoded are reused from frame to frame, so steady recording stops
// allocating once they have grown.
void TClipRecorder::writerLoop()
{
    venulux::clip::ClipWriter writer;
    const std::string path = QFile::encodeName(path_).toStdString();
    std::vector<unsigned char> rgb, encoded;
    long long written = 0;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            // abandoning_ is checked first, so an abandon discards frames that are still queued.
            wake_.wait(lock, [this] { return abandoning_ || closing_ || !queue_.empty(); });
            if (abandoning_) {
                writer.abandon();
                return;
            }
            if (queue_.empty()) // closing, everything written
                break;
            item = std::move(queue_.front());
            queue_.pop_front();
            // Frees room so that frameArrived can queue again.
            queued_bytes_ -= item.bytes.size();
        }
        // The clip is opened lazily, with the size and rate of the first item; later items are not
        // compared against them.
        if (!writer.isOpen() && !writer.open(path, item.width, item.height, item.fps)) {
            complete(false, QString::fromStdString(writer.error()), 0);
            return;
        }
        const std::uint8_t *jpeg = item.bytes.data();
        std::size_t size = item.bytes.size();
        if (!item.isJpeg) {
            // A bottom-up BGR DIB to top-down RGB, then the station's encoder.
            const std::size_t stride = vcap::dibStride(item.width, 24);
            // The RGB copy is packed without row padding, so its stride is width × 3.
            rgb.resize(std::size_t(item.width) * item.height * 3);
            for (int y = 0; y < item.height; ++y) {
                // Output row y reads stored row height − 1 − y, turning the bottom-up DIB upright.
                const std::uint8_t *src = item.bytes.data() + stride * std::size_t(item.height - 1 - y);
                unsigned char *dst = rgb.data() + std::size_t(y) * item.width * 3;
                for (int x = 0; x < item.width; ++x) {
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                }
            }
            std::string why;
            if (!jpeg::encodeRgb(rgb.data(), std::size_t(item.width) * 3, item.width, item.height, kJpegQuality,
                                 encoded, why)) {
                // Removes the partial output before reporting the failure.
                writer.abandon();
                complete(false, QString::fromStdString("cannot encode a frame: " + why), written);
                return;
            }
            jpeg = encoded.data();
            size = encoded.size();
        }
        if (!writer.writeFrame(jpeg, size, item.capture_us)) {
            writer.abandon();
            complete(false, QString::fromStdString(writer.error()), written);
            return;
        }
        ++written;
    }
    // Reached when stop came before any frame was queued.
    if (written == 0) {
        writer.abandon();
        complete(false, QStringLiteral("no frame came from the capture machine"), 0);
        return;
    }
    if (!writer.finish()) {
        complete(false, QString::fromStdString(writer.error()), written);
        return;
    }
    complete(true, QString(), written);
}

// Runs on the writer thread just before it returns. The lambda runs on the recorder's own thread,
// joins the writer and only then copies the result into GUI-side fields.
void TClipRecorder::complete(bool ok, const QString &error, long long frames)
{
    running_ = false;
    if (!ok)
        qCWarning(lcCapture) << "recording into" << path_ << "failed:" << error;
    // To the GUI thread; a recorder deleted meanwhile gets nothing (its posted calls go with it).
    QMetaObject::invokeMethod(
        this,
        [this, ok, error, frames] {
            joinWriter();
            ok_ = ok;
            error_ = error;
            frames_ = frames;
            {
                std::lock_guard lock(mutex_);
                if (!bestDib_.empty())
                    sharpest_ = vcap::dibToImage({bestWidth_, bestHeight_, 24, 0}, bestDib_.data(), bestDib_.size());
                // Swapping with an empty vector releases the frame's memory, which clear alone
                // would keep.
                std::vector<std::uint8_t>().swap(bestDib_);
                if (dropped_ > 0)
                    qCWarning(lcCapture) << "recording into" << path_ << "dropped" << dropped_ << "frames";
            }
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}
