// SPDX-License-Identifier: GPL-2.0-or-later
// Loops in a frame turned so that the nail fold lies at the top: apexes, limbs and rows.
#pragma once

#include "analysis/VesselMap.h"

#include <opencv2/core.hpp>

#include <vector>

namespace analysis {

// The working picture turned so that the direction toward the nail fold points up.
struct FoldFrame {
    double rotation_deg = 0;  // direction toward the fold, clockwise from the picture's up
    cv::Mat toFrame;          // 2x3, working pixels -> frame pixels
    cv::Mat toWorking;        // 2x3, the inverse
    cv::Mat mask;             // CV_8U vessels, turned
    cv::Mat absorb;           // the working picture's absorption (shared, not turned)

    // Whether frame pixel (x, y) shows the picture, one pixel in from its edge.
    bool valid(double x, double y) const;
    // The absorption at frame pixel (x, y); 0 outside the picture.
    float absorbAt(double x, double y) const;
    cv::Point2d toWorkingPoint(double x, double y) const;
};

FoldFrame turnToFold(const VesselMap &map, double rotation_deg);

// One followed limb, top to bottom, frame pixels.
struct FrameLimb {
    std::vector<cv::Point2f> centre;
    std::vector<float> runWidth;  // the mask's width across it, per point
};

struct FrameLoop {
    cv::Point2f apex;       // frame pixels
    int apexTop = 0;        // first mask row of the apex
    double span = 0;        // the arc's outer width near the top, frame pixels
    double depth = 0;       // how far the vessel runs down from the apex, frame pixels
    bool hole = false;      // limbs apart below the arc
    bool turnsBack = false; // the limbs part right below the top: an arc, not two ends
    double endStrength = 1; // absorption at the top over that 40-80 µm further down
    int peaks = 1;          // tops merged into this loop (a bumpy, giant or branched arc)
    FrameLimb left, right;  // empty when the limbs are merged into one streak
    FrameLimb streak;       // the merged streak's centre, when there is no hole
    double foldOffset = 0;  // below the fitted fold line (negative: above it), frame pixels
    bool distal = false;
};

// Candidate apexes of the frame: tops of the vessel mask that a vessel runs down from for at
// least 60 µm, one per loop (tops of one arc, or closer than a loop's width, are merged).
std::vector<FrameLoop> findLoops(const FoldFrame &frame);

// The fold line y = a + b x + c x^2 (frame pixels), fitted to the row of apexes nearest the
// fold; false when fewer than two apexes or no row stands out.
struct FoldCurve {
    double a = 0, b = 0, c = 0;
    double xMin = 0, xMax = 0;  // the apexes' extent; beyond it the line goes on straight
    double y(double x) const;
    double slope(double x) const;
};
bool fitFoldCurve(std::vector<FrameLoop> &loops, FoldCurve &curve);

} // namespace analysis
