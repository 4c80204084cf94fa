// SPDX-License-Identifier: GPL-2.0-or-later
// One frame of a synthetic clip: the still picture's skin and loops, with moving cells.
#pragma once

#include "analysis/SyntheticLoops.h"

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace analysis::synth {

// Where a loop's cells are at one frame: the trains of its arterial and venous limb, and how
// far each has moved (px along the limb, in the direction of the flow).
struct LoopCells {
    const std::vector<float> *arterial = nullptr;
    const std::vector<float> *venous = nullptr;
    double arterialMoved_px = 0;
    double venousMoved_px = 0;
    bool arterialLeft = true;  // the left limb (fold at the top) carries the blood up to the apex
    double step_px = 0.5;      // the trains' sampling
};

struct FrameState {
    cv::Point2d shift_px;  // the probe's offset from the first frame
    unsigned frame = 0;    // the frame's number: its own sensor noise
    // The cells of the loop planned n-th (rows in turn, along the fold).
    std::function<LoopCells(std::size_t plan)> cellsOf;
    // Out: the plan number of each loop of the picture's truth.
    std::vector<std::size_t> *plans = nullptr;
};

// The still picture when frame is null.
SyntheticPicture synthesize(const SyntheticOptions &options, const FrameState *frame);

} // namespace analysis::synth
