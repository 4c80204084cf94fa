// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic clips of a nail fold with flowing blood, with the velocities that were drawn.
#pragma once

#include "analysis/FlowMeasure.h"
#include "analysis/SyntheticLoops.h"

#include <QImage>
#include <QPointF>

#include <memory>
#include <vector>

namespace analysis {

// How the blood moves over the clip.
enum class SyntheticFlow {
    Constant,  // every loop at its own steady speed
    Pulsing,   // the speed swings ±50 % with the heart beat (about 1.1 per second)
    Stopping,  // steady, with one stop of 0.6 to 1.2 s in the middle part of the clip
    Reversing, // steady, running back at 60 % of its speed for 0.6 to 1.2 s in the middle part
};

struct SyntheticClipOptions {
    SyntheticOptions picture;       // skin, loops, blur, noise and JPEG of every frame
    double framesPerSecond = 30;
    double seconds = 5;
    double velocity_um_s = 600;     // the loops' speeds spread around this (arterial limbs)
    double velocitySpread = 0.3;    // each loop's speed lies within this share either way
    SyntheticFlow flow = SyntheticFlow::Constant;
    double jitter_um = 0;           // the hand-held probe wanders up to this far from its start
    double timeJitter = 0;          // frame times vary by up to this share of a frame period
};

// A loop's flow as drawn. The speeds are means over the frames' times, µm/s, always >= 0;
// the direction is that of the blood: up the arterial limb, down the venous one.
struct SyntheticFlowLoop {
    QPointF apex;          // in the first frame
    bool counted = false;  // a distal loop well inside the picture (as for stills)
    int row = 0;
    bool arterialLeft = true;  // with the fold at the top
    double arterial_um_s = 0;
    double venous_um_s = 0;
    bool stops = false;     // the flow stops for a while in this clip
    bool reverses = false;  // the flow runs back for a while in this clip
};

// The same options give the same clip, bit for bit. Frames are drawn on demand.
class SyntheticClip {
public:
    explicit SyntheticClip(const SyntheticClipOptions &options);
    ~SyntheticClip();
    SyntheticClip(const SyntheticClip &) = delete;
    SyntheticClip &operator=(const SyntheticClip &) = delete;

    int frameCount() const;
    double frameTime(int frame) const;  // seconds since the first frame
    QImage frame(int frame) const;      // Format_RGB888
    QPointF probeShift(int frame) const; // px, of the picture against the first frame
    const std::vector<SyntheticFlowLoop> &loops() const;
    double umPerPixel() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// A clip's frames for the flow engine, drawn as they are read.
class SyntheticClipFrames : public FlowFrameSource {
public:
    explicit SyntheticClipFrames(const SyntheticClip &clip) : clip_(clip) {}
    bool next(FlowFrame &frame) override;
    bool rewind() override;

private:
    const SyntheticClip &clip_;
    int next_ = 0;
    QImage current_;
};

} // namespace analysis
