// SPDX-License-Identifier: GPL-2.0-or-later
// The flow engine refuses what it cannot measure, says why, and reports stops and reversals.
#include "analysis/FlowMeasure.h"
#include "analysis/SyntheticClip.h"
#include "platform/dshow/Dib.h"
#include "platform/dshow/VirtualCameraDevice.h"

#include <QBuffer>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using analysis::FlowRefusal;
using analysis::SyntheticClipOptions;
using analysis::SyntheticFlow;

namespace {

// Frames from memory, with their times; counts how often it was rewound.
class Frames : public analysis::FlowFrameSource {
public:
    // Frames in playback order; next() passes out a pointer to one image's pixels, so an image
    // must not be changed or dropped while the engine may still be reading it.
    std::vector<QImage> images;
    // One time in seconds per image, read by the same index as images, so it must be at least as
    // long as images; the spoiling cases below keep the two lengths equal.
    std::vector<double> times;
    // Counts every call to rewind(), including the ones that answer false.
    int rewinds = 0;
    // What rewind() answers; false stands for a source that cannot go back to its first frame.
    bool canRewind = true;

    // Fills f from the image at the current position and steps forward; the pixels are borrowed,
    // with the stride taken from the image's own bytes per line; past the last image it returns
    // false and leaves f as it was.
    bool next(analysis::FlowFrame &f) override
    {
        if (at_ >= images.size())
            return false;
        const QImage &q = images[at_];
        f.width = q.width();
        f.height = q.height();
        f.rgb = q.constBits();
        f.stride = q.bytesPerLine();
        f.seconds = times[at_];
        ++at_;
        return true;
    }
    // The position returns to the start even when the answer is false, so a refused rewind still
    // counts and still resets.
    bool rewind() override
    {
        ++rewinds;
        at_ = 0;
        return canRewind;
    }

private:
    // Index of the next frame that next() hands out.
    std::size_t at_ = 0;
};

// The options every test here starts from: the same mild noise and blur as the accuracy test, and
// steady flow of 500 um/s unless changed.
SyntheticClipOptions clipOptions(unsigned seed, double seconds = 2)
{
    SyntheticClipOptions o;
    o.picture.seed = seed;
    o.picture.noiseSigma = 3;
    o.picture.blurSigma_px = 0.6;
    o.seconds = seconds;
    o.velocity_um_s = 500;
    return o;
}

// The clip's frames, each changed by edit (frame number, picture) when given.
Frames framesOf(const analysis::SyntheticClip &clip, const std::function<QImage(int, const QImage &)> &edit = {})
{
    Frames f;
    for (int i = 0; i < clip.frameCount(); ++i) {
        const QImage q = clip.frame(i);
        // An edited picture is converted to three-byte RGB whatever format edit returned, such as
        // a painter's output; an unedited frame goes in exactly as the clip made it.
        f.images.push_back(edit ? edit(i, q).convertToFormat(QImage::Format_RGB888) : q);
        f.times.push_back(clip.frameTime(i));
    }
    return f;
}

TEST(FlowMeasure, ClipsThatCannotBeMeasuredAreRefusedWithTheirReason)
{
    const analysis::SyntheticClip clip(clipOptions(11));
    struct Case {
        const char *name;
        std::function<void(Frames &)> spoil;
        double umPerPixel;
        FlowRefusal want;
    };
    // Each case spoils one thing: no frames, too few frames, frame 20 at 320x240, frames 10 and 11
    // with their times swapped so time runs back, a calibration of 0, or skin with no vessels.
    const Case cases[] = {
        {"no frames", [](Frames &f) { f.images.clear(); f.times.clear(); }, 1.5, FlowRefusal::NoClip},
        {"five frames", [](Frames &f) { f.images.resize(5); f.times.resize(5); }, 1.5, FlowRefusal::NoClip},
        {"a frame of another size", [](Frames &f) { f.images[20] = f.images[20].scaled(320, 240); }, 1.5, FlowRefusal::NoClip},
        {"times that go back", [](Frames &f) { std::swap(f.times[10], f.times[11]); }, 1.5, FlowRefusal::NoClip},
        {"no calibration", [](Frames &) {}, 0.0, FlowRefusal::NoClip},
        {"bare skin", [](Frames &f) { for (QImage &q : f.images) q.fill(QColor(225, 175, 160)); }, 1.5, FlowRefusal::NoLoops},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of frames for each case, since spoil changes them in place.
        Frames f = framesOf(clip);
        c.spoil(f);
        const analysis::FlowMeasurement m = analysis::measureFlow(f, c.umPerPixel);
        EXPECT_FALSE(m.measurable);
        EXPECT_EQ(m.refusal, c.want) << analysis::flowRefusalKey(m.refusal);
        EXPECT_TRUE(m.loops.empty());
        EXPECT_EQ(m.medianVelocity_um_s, 0);
    }
    // Bare skin again, to check that the refusal also carries the picture's own reason.
    Frames bare = framesOf(clip, [](int, const QImage &q) { QImage b = q; b.fill(QColor(225, 175, 160)); return b; });
    EXPECT_EQ(analysis::measureFlow(bare, 1.5).pictureRefusal, analysis::Refusal::TooFewVessels);
}

// A probe that turns or slides away leaves nothing a shift can register: refused, with the
// motion it found; a probe that only wanders is registered and measured.
TEST(FlowMeasure, APictureThatMovesTooMuchIsRefused)
{
    const analysis::SyntheticClip clip(clipOptions(12));
    const int n = clip.frameCount();
    Frames turning = framesOf(clip, [n](int i, const QImage &q) {
        QImage out(q.size(), QImage::Format_RGB888);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(q.width() / 2.0, q.height() / 2.0);
        // The turn grows with the frame number, from 0 at the first frame to nearly 4 degrees at
        // the last, about the picture's centre.
        p.rotate(4.0 * i / n);
        p.translate(-q.width() / 2.0, -q.height() / 2.0);
        p.drawImage(0, 0, q);
        return out;
    });
    const analysis::FlowMeasurement turned = analysis::measureFlow(turning, clip.umPerPixel());
    EXPECT_EQ(turned.refusal, FlowRefusal::Moves) << analysis::flowRefusalKey(turned.refusal);
    EXPECT_GT(turned.motion_px, 2.0);

    // Frame i is shifted by int(200 * i / n) pixels, so the last frame has moved nearly 200
    // pixels; the probe motion must be found above 120.
    Frames sliding = framesOf(clip, [n](int i, const QImage &q) { return q.copy(-int(200.0 * i / n), 0, q.width(), q.height()); });
    const analysis::FlowMeasurement slid = analysis::measureFlow(sliding, clip.umPerPixel());
    EXPECT_EQ(slid.refusal, FlowRefusal::Moves) << analysis::flowRefusalKey(slid.refusal);
    EXPECT_GT(slid.probeMotion_px, 120);

    SyntheticClipOptions wandering = clipOptions(12);
    wandering.jitter_um = 15;
    const analysis::SyntheticClip held(wandering);
    Frames hand = framesOf(held);
    const analysis::FlowMeasurement m = analysis::measureFlow(hand, held.umPerPixel());
    EXPECT_TRUE(m.measurable) << analysis::flowRefusalKey(m.refusal);
    // The largest distance the probe was drawn away from where it started, over all frames; the
    // engine must find it within 1.5 pixels and be left with under 2 pixels of motion it cannot
    // register.
    double drawn = 0;
    for (int i = 0; i < held.frameCount(); ++i)
        drawn = std::max(drawn, std::hypot(held.probeShift(i).x(), held.probeShift(i).y()));
    EXPECT_NEAR(m.probeMotion_px, drawn, 1.5);
    EXPECT_LT(m.motion_px, 2.0);
}

// Cells that stand give no velocity: the engine does not read one out of noise.
TEST(FlowMeasure, StandingCellsGiveNoVelocity)
{
    SyntheticClipOptions o = clipOptions(13);
    // Cells drawn with no speed at all must be refused as no flow, not measured as a small
    // velocity.
    o.velocity_um_s = 0;
    const analysis::SyntheticClip clip(o);
    Frames f = framesOf(clip);
    const analysis::FlowMeasurement m = analysis::measureFlow(f, clip.umPerPixel());
    EXPECT_FALSE(m.measurable);
    EXPECT_EQ(m.refusal, FlowRefusal::NoFlow) << analysis::flowRefusalKey(m.refusal);
}

// Stops and reversals are reported where they were drawn, and nowhere else.
TEST(FlowMeasure, StopsAndReversalsAreReported)
{
    const struct {
        SyntheticFlow flow;
        bool stops, reverses;
    } cases[] = {
        {SyntheticFlow::Constant, false, false},
        {SyntheticFlow::Stopping, true, false},
        {SyntheticFlow::Reversing, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.flow));
        // Four seconds, so that a stop or a reversal has room to appear within the clip.
        SyntheticClipOptions o = clipOptions(14, 4);
        o.flow = c.flow;
        const analysis::SyntheticClip clip(o);
        Frames f = framesOf(clip);
        const analysis::FlowMeasurement m = analysis::measureFlow(f, clip.umPerPixel());
        ASSERT_TRUE(m.measurable);
        EXPECT_EQ(m.stops, c.stops);
        EXPECT_EQ(m.reverses, c.reverses);
    }
}

// A clip too long to keep is read a second time, with the same result; a source that cannot go
// back is refused rather than measured from half the frames.
TEST(FlowMeasure, ALongClipIsReadTwiceWithTheSameResult)
{
    const analysis::SyntheticClip clip(clipOptions(15));
    Frames kept = framesOf(clip);
    const analysis::FlowMeasurement inMemory = analysis::measureFlow(kept, clip.umPerPixel());
    EXPECT_EQ(kept.rewinds, 0);

    Frames again = framesOf(clip);
    // With 0 as the third argument the clip is not kept, so the engine goes back over the frames
    // once, as the one rewind asserted below shows.
    const analysis::FlowMeasurement readTwice = analysis::measureFlow(again, clip.umPerPixel(), 0);
    EXPECT_EQ(again.rewinds, 1);
    ASSERT_TRUE(readTwice.measurable);
    EXPECT_EQ(readTwice.medianVelocity_um_s, inMemory.medianVelocity_um_s);
    EXPECT_EQ(readTwice.measuredLoops, inMemory.measuredLoops);

    // The same clip from a source that refuses to rewind: the answer must be a refusal.
    Frames once = framesOf(clip);
    once.canRewind = false;
    EXPECT_EQ(analysis::measureFlow(once, clip.umPerPixel(), 0).refusal, FlowRefusal::NoClip);
}

} // namespace

namespace {

// The virtual capture machine's drawn flow, as the station records it (frames as JPEG at the
// machine's 30 frames a second): the engine reads the speed it was drawn at.
Frames virtualFlow(double px_s, double seconds)
{
    // The drawn speed in pixels a second reaches the virtual device through this variable, so it
    // is set before the device starts; it is removed again at the end so later tests do not draw
    // at this speed.
    setenv("VENULUX_VIRTUAL_FLOW_PX_S", std::to_string(px_s).c_str(), 1);
    dshow::VirtualCameraDevice device;
    dshow::CaptureMode mode;
    mode.width = 640;
    mode.height = 480;
    // In DirectShow's 100-nanosecond units 333333 is about 33.3 ms, one frame at 30 frames a
    // second.
    mode.defaultInterval = 333333;
    EXPECT_EQ(device.start(mode, 0), S_OK);
    Frames f;
    // For example, 3 seconds gives 90 frames at times 0, 1/30, … 89/30.
    const int n = int(seconds * 30);
    for (int i = 0; i < n; ++i) {
        std::vector<BYTE> bits;
        device.drawFrameAt(std::uint32_t(i), i / 30.0, bits);
        // Describes the device's bits as an uncompressed 24-bit 640 x 480 picture, which
        // dibToRgb32 turns upright.
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = 640;
        header.biHeight = 480;
        header.biPlanes = 1;
        header.biBitCount = 24;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage upright;
        EXPECT_TRUE(dshow::dibToRgb32(header, bits.data(), bits.size(), upright));
        // A JPEG round trip at quality 85, so the engine sees the same compression losses as a
        // stored recording.
        EXPECT_TRUE(upright.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 85));
        f.images.push_back(QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB888));
        f.times.push_back(i / 30.0);
    }
    unsetenv("VENULUX_VIRTUAL_FLOW_PX_S");
    return f;
}

} // namespace

TEST(FlowMeasure, TheVirtualMachinesDrawnFlowMeasuresAsDrawn)
{
    // At 1.5 um a pixel these are drawn speeds of 90, 180 and 600 um/s, each of which must be
    // measured within 10 %.
    for (const double px_s : {60.0, 120.0, 400.0}) {
        SCOPED_TRACE(px_s);
        Frames f = virtualFlow(px_s, 3);
        const analysis::FlowMeasurement m = analysis::measureFlow(f, 1.5);
        ASSERT_TRUE(m.measurable) << analysis::flowRefusalKey(m.refusal) << " " << analysis::refusalKey(m.pictureRefusal);
        EXPECT_NEAR(m.medianVelocity_um_s, px_s * 1.5, 0.1 * px_s * 1.5);
        std::printf("drawn %.0f um/s, measured %.0f um/s over %d loops\n", px_s * 1.5, m.medianVelocity_um_s, m.measuredLoops);
    }
}
