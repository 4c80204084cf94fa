// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of found loops: limb and loop widths, the apex's width, shapes and findings.
#pragma once

#include "analysis/LoopMeasure.h"
#include "analysis/VesselMap.h"

#include <opencv2/core.hpp>

#include <vector>

namespace analysis {

// One loop as found, in picture pixels: its apex, the direction toward the fold, and the
// centre lines of its limbs from the arc down (left and right), or of the one streak its
// merged limbs make.
struct LoopTrace {
    cv::Point2f apex;
    cv::Point2f towardFold;  // unit vector
    std::vector<cv::Point2f> left, right, streak;
    int peaks = 1;           // tops merged into this loop
};

struct LimbFit {
    double width_px = 0;
    bool measured = false;
};

struct LoopFit {
    LimbFit left, right;
    double outerWidth_px = 0;  // outer edge to outer edge across both limbs
    bool measured = false;
    double apexWidth_px = 0;   // the vessel's width across the arc at the apex (0: unknown)
};

struct LoopFits {
    std::vector<LoopFit> loops;  // one per trace
    double blurSigma_px = 0;     // the picture's optical blur, as the profiles show it
    bool blurKnown = false;
};

// Widths of every loop from its cross profiles on absorbFull (relative absorption, picture
// pixels), corrected for the picture's blur.
LoopFits fitLoops(const cv::Mat &absorbFull, const std::vector<LoopTrace> &loops);

// The loop's shape from its limbs' courses.
LoopShape loopShape(const LoopTrace &trace, const LoopFit &fit);

// Dilated and giant loops, microhaemorrhages above apexes, avascular gaps of the distal row.
// m holds the measured loops and the fold line (picture pixels).
std::vector<Finding> findFindings(const Measurement &m, const std::vector<LoopTrace> &traces, const VesselMap &map);

} // namespace analysis
