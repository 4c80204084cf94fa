// SPDX-License-Identifier: GPL-2.0-or-later
// Clips written from JPEG frames and read back: times, sizes, pixels, and damaged files.
#include "platform/clip/ClipReader.h"
#include "platform/clip/ClipWriter.h"
#include "platform/jpeg/JpegCodec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

using venulux::clip::ClipFrame;
using venulux::clip::ClipReader;
using venulux::clip::ClipWriter;
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 30;
constexpr std::int64_t kStart_us = 5'000'000'123; // a capture clock far from zero
// 33 333 µs is about one thirtieth of a second, which matches the 30.0 frames per second given to
// the writer.
constexpr std::int64_t kPeriod_us = 33'333;

// Frame i: a smooth gradient with a bright square that moves i pixels, so that frames differ.
std::vector<std::uint8_t> drawRgb(int i)
{
    // 320 × 240 × 3 = 230 400 bytes, row after row, with three bytes per pixel in R, G, B order.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t *p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            // The square is 40 by 60 pixels and starts at x = 40 + 4i, so it moves 4 pixels a
            // frame; in frame 29 it spans x 156 to 195, still inside the width.
            const bool square = x >= 40 + 4 * i && x < 80 + 4 * i && y >= 60 && y < 120;
            // Outside the square, red runs from 60 to 139 across x (319 / 4 = 79), green from 30
            // to 89 down y, and blue stays at 90.
            p[0] = square ? 240 : static_cast<std::uint8_t>(60 + x / 4);
            p[1] = square ? 220 : static_cast<std::uint8_t>(30 + y / 4);
            p[2] = square ? 200 : 90;
        }
    return rgb;
}

std::uint8_t lumaOf(const std::uint8_t *p)
{
    // Rounded BT.601 luma: the square's (240, 220, 200) gives 71.76 + 129.14 + 22.8 = 223.7, so
    // 224.
    return static_cast<std::uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
}

double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    // Mean absolute difference per byte; b must be at least as long as a, and an empty a gives 0 /
    // 0, NaN, which fails any EXPECT_LT.
    double sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += std::abs(int(a[k]) - int(b[k]));
    return sum / double(a.size());
}

std::vector<std::uint8_t> grayOf(const std::vector<std::uint8_t> &rgb)
{
    std::vector<std::uint8_t> gray(rgb.size() / 3);
    for (std::size_t k = 0; k < gray.size(); ++k)
        gray[k] = lumaOf(&rgb[k * 3]);
    return gray;
}

std::vector<unsigned char> encode(int i)
{
    const auto rgb = drawRgb(i);
    std::vector<unsigned char> jpeg;
    std::string error;
    EXPECT_TRUE(jpeg::encodeRgb(rgb.data(), kWidth * 3, kWidth, kHeight, 90, jpeg, error)) << error;
    return jpeg;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("20260501_3.mkv")).toStdString();
    }

    // Writes kFrames frames to path; frameCount can be made smaller.
    void writeClip(const std::string &path, int frameCount = kFrames)
    {
        ClipWriter writer;
        ASSERT_TRUE(writer.open(path, kWidth, kHeight, 30.0)) << writer.error();
        for (int i = 0; i < frameCount; ++i) {
            const auto jpeg = encode(i);
            // Frame i is stamped kStart_us + i × kPeriod_us; an ASSERT that fails here returns
            // from writeClip only, and the calling test goes on.
            ASSERT_TRUE(writer.writeFrame(jpeg.data(), jpeg.size(), kStart_us + i * kPeriod_us)) << writer.error();
        }
        ASSERT_TRUE(writer.finish()) << writer.error();
        EXPECT_EQ(writer.framesWritten(), frameCount);
    }

    QTemporaryDir dir_;
    std::string path_;
};

TEST_F(ClipTest, FramesComeBackWithTheirTimesSizeAndPixels)
{
    writeClip(path_);
    // The writer works in path + ".tmp", as the test below sees while writing, and a finished clip
    // leaves none behind.
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ClipReader reader;
    // The true argument asks for rgb as well; grayOnly below opens without it and gets an empty
    // rgb.
    ASSERT_TRUE(reader.open(path_, true)) << reader.error();
    EXPECT_NEAR(reader.framesPerSecond(), 30.0, 0.01);
    EXPECT_EQ(reader.frameCountHint(), kFrames);

    ClipFrame frame;
    int n = 0;
    while (reader.next(frame)) {
        ASSERT_EQ(frame.width, kWidth);
        ASSERT_EQ(frame.height, kHeight);
        ASSERT_EQ(frame.gray.size(), std::size_t(kWidth * kHeight));
        ASSERT_EQ(frame.rgb.size(), std::size_t(kWidth * kHeight * 3));
        // Matroska keeps milliseconds.
        EXPECT_NEAR(frame.seconds, n * kPeriod_us / 1e6, 0.0011) << "frame " << n;
        const auto source = drawRgb(n);
        // Both reads must stay close to the drawn frame: on average within half a level for gray
        // and one and a half per channel for RGB.
        EXPECT_LT(meanDifference(frame.gray, grayOf(source)), 0.5) << "frame " << n;
        EXPECT_LT(meanDifference(frame.rgb, source), 1.5) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(reader.error(), "");
    EXPECT_EQ(n, kFrames);

    // Back at the start, the first frame again, without RGB unless asked.
    ASSERT_TRUE(reader.rewind()) << reader.error();
    ASSERT_TRUE(reader.next(frame));
    EXPECT_EQ(frame.seconds, 0.0);
    EXPECT_LT(meanDifference(frame.gray, grayOf(drawRgb(0))), 0.5);
    ClipReader grayOnly;
    ASSERT_TRUE(grayOnly.open(path_));
    ASSERT_TRUE(grayOnly.next(frame));
    EXPECT_TRUE(frame.rgb.empty());
}

TEST_F(ClipTest, TheCameraJpegBytesAreStoredAsTheyCame)
{
    writeClip(path_, 3);
    const std::string clip = readAll(path_);
    // Encoding frame i again with the same inputs must give bytes that appear verbatim in the
    // clip, so the writer stores the JPEGs it was given; this relies on the encoder giving the
    // same bytes twice.
    for (int i = 0; i < 3; ++i) {
        const auto jpeg = encode(i);
        const std::string bytes(jpeg.begin(), jpeg.end());
        EXPECT_NE(clip.find(bytes), std::string::npos) << "frame " << i;
    }
}

TEST_F(ClipTest, AnUnfinishedClipNeverReplacesTheOneInPlace)
{
    writeClip(path_, 2);
    const std::string good = readAll(path_);
    {
        ClipWriter writer;
        ASSERT_TRUE(writer.open(path_, kWidth, kHeight, 30.0));
        const auto jpeg = encode(5);
        ASSERT_TRUE(writer.writeFrame(jpeg.data(), jpeg.size(), 0));
        EXPECT_TRUE(fs::exists(path_ + ".tmp"));
        // While a writer is open, the finished clip in place is untouched and the new frames sit
        // in the .tmp file.
        EXPECT_EQ(readAll(path_), good);
        writer.abandon();
        EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    }
    {
        // Going out of scope without finish or abandon must also remove the .tmp file, as the
        // checks after the block show.
        ClipWriter writer; // destroyed unfinished
        ASSERT_TRUE(writer.open(path_, kWidth, kHeight, 30.0));
    }
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    EXPECT_EQ(readAll(path_), good);

    // A later finish replaces it.
    writeClip(path_, 4);
    ClipReader reader;
    ASSERT_TRUE(reader.open(path_));
    EXPECT_EQ(reader.frameCountHint(), 4);
}

TEST_F(ClipTest, WriterErrorsAreTextNeverAnAbort)
{
    ClipWriter writer;
    EXPECT_FALSE(writer.open(dir_.filePath(QStringLiteral("no/such/folder/a.mkv")).toStdString(), kWidth, kHeight, 30));
    // Opening into a folder that does not exist fails with text containing "cannot create" instead
    // of ending the process.
    EXPECT_NE(writer.error().find("cannot create"), std::string::npos) << writer.error();
    // A width of 0 is refused too; with no open writer, writeFrame and finish fail, and neither
    // the clip nor its .tmp appears.
    EXPECT_FALSE(writer.open(path_, 0, kHeight, 30));
    EXPECT_FALSE(writer.error().empty());
    const auto jpeg = encode(0);
    EXPECT_FALSE(writer.writeFrame(jpeg.data(), jpeg.size(), 0));
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// Timestamps that stand still or step back keep the frames in order.
TEST_F(ClipTest, TimestampsThatDoNotMoveForwardKeepTheOrder)
{
    ClipWriter writer;
    ASSERT_TRUE(writer.open(path_, kWidth, kHeight, 0));
    // Stamps are in microseconds: two equal, then one back by 500, then one far ahead; the last
    // frame reads (100000 − 1000) / 1e6 = 0.099 s, timed from the first stamp.
    const std::int64_t stamps[] = {1000, 1000, 500, 100'000};
    for (std::int64_t t : stamps) {
        const auto jpeg = encode(0);
        ASSERT_TRUE(writer.writeFrame(jpeg.data(), jpeg.size(), t)) << writer.error();
    }
    ASSERT_TRUE(writer.finish());
    ClipReader reader;
    ASSERT_TRUE(reader.open(path_));
    ClipFrame frame;
    std::vector<double> seconds;
    while (reader.next(frame))
        seconds.push_back(frame.seconds);
    EXPECT_EQ(reader.error(), "");
    ASSERT_EQ(seconds.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_NEAR(seconds.back(), 0.099, 0.0011);
}

// Damaged files: the frames that are whole, then an error; files that are no clip fail to open.
TEST_F(ClipTest, DamagedOrForeignFilesGiveWholeFramesAndAnError)
{
    writeClip(path_);
    const std::string good = readAll(path_);
    const std::string bad = dir_.filePath(QStringLiteral("bad.mkv")).toStdString();

    static const struct
    {
        const char *name;
        std::size_t keepPercent; // of the good clip; 0 with text below: a file of that text
        const char *text;
        std::size_t overwriteAtPercent; // 0: nothing overwritten
        bool opens;
    } cases[] = {
        {"cut at 60 %", 60, nullptr, 0, true},
        {"cut at 97 %", 97, nullptr, 0, true},
        {"cut at 30 %", 30, nullptr, 0, true},
        {"bytes overwritten at 50 %", 100, nullptr, 50, true},
        {"a text file", 0, "these are not the frames you are looking for\n", 0, false},
        {"an empty file", 0, "", 0, false},
        {"only the first bytes", 1, nullptr, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A case with text writes that text; otherwise it writes the first keepPercent of the good
        // clip, for example 60 % of its bytes.
        std::string bytes = c.text ? std::string(c.text) : good.substr(0, good.size() * c.keepPercent / 100);
        if (c.overwriteAtPercent)
            std::fill_n(bytes.begin() + bytes.size() * c.overwriteAtPercent / 100, 2000, '\x5a');
        writeAll(bad, bytes);

        ClipReader reader;
        if (!c.opens) {
            EXPECT_FALSE(reader.open(bad));
            EXPECT_FALSE(reader.error().empty());
            ClipFrame frame;
            EXPECT_FALSE(reader.next(frame));
            continue;
        }
        ASSERT_TRUE(reader.open(bad)) << reader.error();
        ClipFrame frame;
        int n = 0;
        while (reader.next(frame)) {
            EXPECT_LT(meanDifference(frame.gray, grayOf(drawRgb(n))), 0.5) << "frame " << n;
            ++n;
        }
        // Every damaged case must stop short of all 30 frames, report an error, and keep returning
        // false afterwards.
        EXPECT_LT(n, kFrames);
        EXPECT_FALSE(reader.error().empty());
        EXPECT_FALSE(reader.next(frame)); // stays ended
    }

    ClipReader missing;
    EXPECT_FALSE(missing.open(dir_.filePath(QStringLiteral("gone.mkv")).toStdString()));
    // A missing file's error carries the system's "No such file" text, and rewind fails on a
    // reader that never opened.
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
    EXPECT_FALSE(missing.rewind());
}

// Clips of other codecs go through FFmpeg's decoders: a raw 4:2:0 video-range stream (YUV4MPEG).
TEST_F(ClipTest, OtherClipsAreReadThroughFfmpeg)
{
    const std::string path = dir_.filePath(QStringLiteral("raw.y4m")).toStdString();
    // W and H give the size, F25:1 gives 25 frames a second, Ip means progressive, A1:1 means
    // square pixels and C420jpeg means 4:2:0 chroma.
    std::string bytes = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 Ip A1:1 C420jpeg\n";
    constexpr int kRawFrames = 5;
    for (int i = 0; i < kRawFrames; ++i) {
        bytes += "FRAME\n";
        for (std::uint8_t y : grayOf(drawRgb(i)))
            bytes += static_cast<char>(16 + (y * 219 + 127) / 255);
        // The two chroma planes, each a quarter of the pixels, take w × h / 2 bytes together; at
        // 128, the neutral value, each frame is gray.
        bytes += std::string(kWidth * kHeight / 2, '\x80');
    }
    writeAll(path, bytes);

    ClipReader reader;
    ASSERT_TRUE(reader.open(path, true)) << reader.error();
    EXPECT_NEAR(reader.framesPerSecond(), 25.0, 1e-9);
    ClipFrame frame;
    int n = 0;
    while (reader.next(frame)) {
        EXPECT_NEAR(frame.seconds, n / 25.0, 1e-9);
        // The bound is 1.0 instead of 0.5, since luma is scaled into video range on the way in and
        // back on the way out.
        EXPECT_LT(meanDifference(frame.gray, grayOf(drawRgb(n))), 1.0) << "frame " << n;
        ASSERT_EQ(frame.rgb.size(), std::size_t(kWidth * kHeight * 3));
        ++n;
    }
    EXPECT_EQ(reader.error(), "");
    EXPECT_EQ(n, kRawFrames);
}

} // namespace
