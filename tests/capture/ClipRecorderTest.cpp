// SPDX-License-Identifier: GPL-2.0-or-later
// Recording frames of the streaming thread into a clip: as sent, encoded, timed, sharpest frame.
#include "capture/CapturedBitmap.h"
#include "capture/ClipRecorder.h"
#include "platform/clip/ClipReader.h"
#include "platform/jpeg/JpegCodec.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr std::int64_t kPeriod_us = 33'333;
constexpr int kSharpFrame = 17;

// A frame as the streaming thread has it: a bottom-up BGR DIB, and its JPEG when "sent" so.
// Frame kSharpFrame carries a fine checkerboard, the others a smooth ramp: it is the sharpest.
struct StreamFrame
{
    std::vector<BYTE> dib;
    std::vector<unsigned char> jpeg;
    std::vector<unsigned char> rgb; // top-down, for comparing
};

StreamFrame makeFrame(int n)
{
    StreamFrame f;
    const std::size_t stride = vcap::dibStride(kWidth, 24);
    f.dib.assign(stride * kHeight, 0);
    f.rgb.resize(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool sharp = n == kSharpFrame;
            const auto v = static_cast<unsigned char>(sharp ? (((x / 8 + y / 8) % 2) ? 220 : 30) : 40 + (x + 3 * n) % 160);
            unsigned char *rgb = &f.rgb[(std::size_t(y) * kWidth + x) * 3];
            rgb[0] = v;
            rgb[1] = static_cast<unsigned char>(v / 2);
            rgb[2] = 90;
            BYTE *d = &f.dib[stride * std::size_t(kHeight - 1 - y) + std::size_t(x) * 3];
            d[0] = rgb[2];
            d[1] = rgb[1];
            d[2] = rgb[0];
        }
    std::string error;
    jpeg::encodeRgb(f.rgb.data(), kWidth * 3, kWidth, kHeight, 90, f.jpeg, error);
    return f;
}

// Feeds frames from a thread of its own, as the streaming thread does, at full speed.
void stream(TClipRecorder &recorder, int count, bool asJpeg)
{
    std::thread streaming([&] {
        for (int n = 0; n < count; ++n) {
            const StreamFrame f = makeFrame(n);
            dshow::TappedFrame t;
            t.dib = f.dib.data();
            t.dibLength = f.dib.size();
            t.width = kWidth;
            t.height = kHeight;
            if (asJpeg) {
                t.jpeg = f.jpeg.data();
                t.jpegLength = f.jpeg.size();
            }
            t.capture_us = 7'000'000 + n * kPeriod_us;
            t.interval = 333'333;
            recorder.frameArrived(t);
        }
    });
    streaming.join();
}

bool waitFinished(TClipRecorder &recorder)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&recorder, &TClipRecorder::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    double sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += std::abs(int(a[k]) - int(b[k]));
    return sum / double(a.size());
}

// The frames of one second recorded from a stream that runs on: as sent, or encoded here.
TEST(ClipRecorder, RecordsTheSetTimeWithTheSharpestFrameAsPicture)
{
    for (const bool asJpeg : {true, false}) {
        SCOPED_TRACE(asJpeg ? "Motion-JPEG stored as sent" : "frames encoded by the station");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("20260501_2.mkv"));
        TClipRecorder recorder;
        ASSERT_TRUE(recorder.start(path, 1.0));
        EXPECT_FALSE(recorder.start(path, 1.0)); // one at a time
        stream(recorder, 45, asJpeg);
        ASSERT_TRUE(waitFinished(recorder));
        ASSERT_TRUE(recorder.succeeded()) << recorder.error().toStdString();
        EXPECT_EQ(recorder.frames(), 30); // 0 .. 0.967 s; the frame at 1.0 s is after the clip
        EXPECT_EQ(recorder.droppedFrames(), 0);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

        // The picture is the sharp frame.
        const QImage picture = recorder.sharpestFrame().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
        const StreamFrame sharp = makeFrame(kSharpFrame);
        EXPECT_EQ(std::memcmp(picture.constScanLine(5), &sharp.rgb[5 * kWidth * 3], kWidth * 3), 0);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray clip = file.readAll();
        const StreamFrame first = makeFrame(0);
        EXPECT_EQ(clip.contains(QByteArray(reinterpret_cast<const char *>(first.jpeg.data()), qsizetype(first.jpeg.size()))),
                  asJpeg);

        venulux::clip::ClipReader reader;
        ASSERT_TRUE(reader.open(path.toStdString(), true));
        EXPECT_NEAR(reader.framesPerSecond(), 30.0, 0.01);
        venulux::clip::ClipFrame frame;
        int n = 0;
        while (reader.next(frame)) {
            EXPECT_NEAR(frame.seconds, n * kPeriod_us / 1e6, 0.0011);
            // Hard edges ring in JPEG; the smooth frames come back close.
            EXPECT_LT(meanDifference(frame.rgb, makeFrame(n).rgb), n == kSharpFrame ? 15.0 : 3.0) << "frame " << n;
            ++n;
        }
        EXPECT_EQ(reader.error(), "");
        EXPECT_EQ(n, 30);
    }
}

TEST(ClipRecorder, StoppedEarlyKeepsTheFramesSoFarAndAbandonedLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20260501_4.mkv"));
    {
        TClipRecorder recorder;
        ASSERT_TRUE(recorder.start(path, 5.0));
        stream(recorder, 12, true);
        EXPECT_NEAR(recorder.secondsRecorded(), 11 * kPeriod_us / 1e6, 1e-6);
        recorder.stop();
        ASSERT_TRUE(waitFinished(recorder));
        EXPECT_TRUE(recorder.succeeded());
        EXPECT_EQ(recorder.frames(), 12);
    }
    {
        TClipRecorder recorder;
        ASSERT_TRUE(recorder.start(path + QStringLiteral(".2"), 5.0));
        stream(recorder, 5, true);
        recorder.abandon();
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2.tmp")));
    }
    {
        // No frame at all: a failure, no clip.
        TClipRecorder recorder;
        ASSERT_TRUE(recorder.start(path + QStringLiteral(".3"), 5.0));
        recorder.stop();
        ASSERT_TRUE(waitFinished(recorder));
        EXPECT_FALSE(recorder.succeeded());
        EXPECT_FALSE(recorder.error().isEmpty());
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    }
}

} // namespace
