// SPDX-License-Identifier: GPL-2.0-or-later
// Records the live stream into a clip: frames queued on the streaming thread, written on its own thread.
#pragma once

#include "platform/dshow/FrameTap.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// One recording at a time. The owner starts it (GUI thread), sets it as the capture filter's
// frame tap (TVideoCapture::SetFrameTap), and hears finished() on the GUI thread once the clip
// is complete or failed; it then removes the tap. A camera's Motion-JPEG frames are stored as
// they came; other frames are encoded with the station's JPEG encoder on the writer thread.
// The sharpest frame (FocusMeasure.h) is kept as the clip's picture.
class TClipRecorder final : public QObject, public dshow::FrameTap
{
    Q_OBJECT
public:
    // Frames waiting for the writer hold at most this many bytes; beyond it a frame is dropped
    // and counted (a disk that stalls for seconds), never the station's memory.
    static constexpr std::size_t kMaxQueued_bytes = 512u << 20;

    explicit TClipRecorder(QObject *parent = nullptr);
    ~TClipRecorder() override; // abandons a recording still running

    // GUI thread. Records the frames of the next seconds into path (written through
    // "<path>.tmp"). False when a recording runs already.
    bool start(const QString &path, double seconds);
    // GUI thread. Ends the recording now with the frames so far (finished() follows).
    void stop();
    // GUI thread. Ends the recording and removes what it wrote; no finished() follows.
    void abandon();

    bool recording() const { return running_.load(); }
    // Any thread: the seconds of stream recorded so far.
    double secondsRecorded() const { return recorded_us_.load() / 1e6; }
    double secondsWanted() const { return wanted_us_ / 1e6; }

    // After finished(): the outcome.
    bool succeeded() const { return ok_; }
    const QString &error() const { return error_; }
    const QString &path() const { return path_; }
    long long frames() const { return frames_; }
    long long droppedFrames() const { return dropped_; }
    const QImage &sharpestFrame() const { return sharpest_; }

    // Streaming thread (dshow::FrameTap).
    void frameArrived(const dshow::TappedFrame &frame) override;

Q_SIGNALS:
    void finished();

private:
    struct Item
    {
        std::vector<std::uint8_t> bytes; // JPEG, or a bottom-up 24-bit DIB to encode
        bool isJpeg = false;
        int width = 0, height = 0;
        std::int64_t capture_us = 0;
        double fps = 0;
    };
    void writerLoop();
    void joinWriter();
    // Writer thread: ends the recording, then tells the GUI thread.
    void complete(bool ok, const QString &error, long long frames);

    std::mutex mutex_; // Protects queue_, queued_bytes_, closing_, abandoning_, best*, dropped_
    std::condition_variable wake_;
    std::deque<Item> queue_;
    std::size_t queued_bytes_ = 0;
    bool closing_ = false;    // no frame comes any more: write what is queued and finish
    bool abandoning_ = false; // drop everything and remove the temporary
    double bestFocus_ = -1;
    std::vector<std::uint8_t> bestDib_;
    int bestWidth_ = 0, bestHeight_ = 0;
    long long dropped_ = 0;

    // Streaming thread only while running.
    std::int64_t first_us_ = -1;
    std::vector<float> focusScratch_;

    std::atomic<bool> running_{false};   // accepting frames
    std::atomic<std::int64_t> recorded_us_{0};
    std::int64_t wanted_us_ = 0;
    std::thread writer_;

    // GUI thread (set from the writer's result).
    bool ok_ = false;
    QString error_;
    QString path_;
    long long frames_ = 0;
    QImage sharpest_;
};
