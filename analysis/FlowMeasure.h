// SPDX-License-Identifier: GPL-2.0-or-later
// The red cells' velocity in the loops of a clip, from space-time diagrams along each limb.
#pragma once

#include "analysis/LoopMeasure.h"

#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace analysis {

// One frame as a source hands it over: 8-bit RGB rows; valid until the next call.
struct FlowFrame {
    int width = 0;
    int height = 0;
    const std::uint8_t *rgb = nullptr;
    std::ptrdiff_t stride = 0;  // bytes from one row to the next
    double seconds = 0;         // presentation time since the clip's start
};

// Where the frames of a clip come from. The engine may read them twice (the loops are found on
// the whole clip first), so a source can go back to its first frame.
class FlowFrameSource {
public:
    virtual ~FlowFrameSource() = default;
    virtual bool next(FlowFrame &frame) = 0;  // false at the end
    virtual bool rewind() = 0;                // false when the frames cannot be read again
};

// Why a clip has no velocity.
enum class FlowRefusal {
    None,
    NoClip,        // no frames, too few, or frames of changing size
    Moves,         // the picture moves too much
    NoLoops,       // the clip's picture shows no measurable loops (see pictureRefusal)
    NoFlow,        // no limb shows a flow that can be followed
};
const char *flowRefusalKey(FlowRefusal reason);   // "moves", "no_loops", ... ("" for None)
const char *flowRefusalText(FlowRefusal reason);  // in English, for tools and logs

// The flow in one limb. Velocities are µm/s along the blood's direction (>= 0); a fifth of a
// second of the clip whose cells go the other way counts as a reversal, one whose cells stand
// as a stop.
struct LimbFlow {
    std::vector<QPointF> centreLine;  // first frame's pixels, from the apex down
    bool measured = false;
    double velocity_um_s = 0;  // mean over the clip's time (a pulse's fast and slow phases alike)
    double confidence = 0;     // 0..1: how well the cells' streaks line up, and how steadily
    double stoppedShare = 0;   // share of the windows with standing cells
    double reversedShare = 0;  // share of the windows with the flow reversed
};

struct LoopFlow {
    QPointF apex;
    bool distal = false;
    // Blood rises in the arterial limb toward the apex and falls in the venous limb. Known
    // when the limbs' flows say so (both, or one of them); otherwise the narrower limb is
    // taken as arterial and directionKnown is false.
    LimbFlow arterial;
    LimbFlow venous;
    bool arterialLeft = true;  // with the fold at the top
    bool directionKnown = false;
    bool measured = false;     // at least one limb measured
    double velocity_um_s = 0;  // mean of the measured limbs
};

struct FlowMeasurement {
    int frames = 0;
    double framesPerSecond = 0;  // from the frames' times
    double seconds = 0;
    double umPerPixel = 0;

    bool measurable = false;
    FlowRefusal refusal = FlowRefusal::NoClip;
    Refusal pictureRefusal = Refusal::None;  // why the clip's picture was refused (NoLoops)

    double probeMotion_px = 0;  // the largest movement of the picture against the first frame
    double motion_px = 0;       // what registering the frames left: the largest local mismatch

    std::vector<LoopFlow> loops;      // as the picture's loops, those with a limb to follow
    int measuredLoops = 0;
    double medianVelocity_um_s = 0;   // over the measured loops
    bool stops = false;               // some limb's flow stands for a while
    bool reverses = false;            // some limb's flow reverses for a while

    Measurement picture;  // the loops of the clip's mean picture, registered
};

// Green frames kept in memory between the engine's two looks at a clip; a longer clip is read
// a second time (its source must rewind).
inline constexpr std::size_t kFlowFrameMemory = std::size_t(384) << 20;

// Measures a clip at the given calibration (µm per pixel of its frames). Never throws for
// frame content.
FlowMeasurement measureFlow(FlowFrameSource &frames, double umPerPixel,
                            std::size_t frameMemory = kFlowFrameMemory);

} // namespace analysis
