// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing helpers of the synthetic pictures: the fold's frame, vessels as tubes, the skin.
#pragma once

#include <opencv2/core.hpp>

#include <random>
#include <vector>

namespace analysis::synth {

// Where the fold lies. Micrometres are measured from the picture's centre; s runs along the
// fold, h toward the cuticle from the fold line (h > 0 beyond it).
struct FoldFrame {
    double cx = 0, cy = 0;  // picture centre, px
    double umPerPixel = 1.5;
    cv::Point2d t, n;       // along the fold, toward the cuticle (picture axes, y down)
    double offset_um = 0;   // fold line's distance from the centre along n at s = 0
    double bend_um = 0;     // sagitta over a 1 mm chord

    double foldH(double s) const { return -bend_um * (s / 500) * (s / 500); }
    // A point of the fold line and the local directions there, in µm from the centre.
    cv::Point2d foldPoint(double s) const { return s * t + (offset_um + foldH(s)) * n; }
    cv::Point2d tangentAt(double s) const;
    cv::Point2d normalAt(double s) const { const cv::Point2d a = tangentAt(s); return {a.y, -a.x}; }
    cv::Point2d toPx(cv::Point2d um) const { return {cx + um.x / umPerPixel, cy + um.y / umPerPixel}; }
    // s and h of a picture pixel (h measured along n; exact for a straight fold).
    void sh(double x, double y, double &s, double &h) const;
};

// Red cells and plasma gaps filling a stretch of a vessel in a clip: how much of the vessel's
// absorption shows, sampled every step_px along a train that has moved shift_px along the
// vessel (wrapping: the train is much longer than any vessel).
struct CellTrain {
    std::vector<float> shown;
    double step_px = 0.5;
    double shift_px = 0;
    double from_px = 0, to_px = 0;  // the stretch of the vessel, px along its centre line
    double at(double along) const;
};

// A vessel: a centre line in picture px with a width (px) per point, drawn as a box profile with
// one pixel of antialiasing, and the flow's granularity along it.
struct Vessel {
    std::vector<cv::Point2d> pts;
    std::vector<double> widths;
    double absorb = 0.4;  // green absorption at full cover
    double phase = 0;
    double grain_px = 18; // wavelength of the granularity
    // Per point, how much of absorb shows (1 when empty): limbs dive into the skin toward their
    // feet and fade, where an apex near the surface stays sharp.
    std::vector<double> fade;
    // In a clip, moving cells instead of the still granularity where a train lies.
    std::vector<CellTrain> trains;
};

// Absorption = max(existing, cover * absorb * flow), only within the vessel's segments' boxes.
void drawVessel(cv::Mat1f &absorption, const Vessel &v);

// Soft blob (union of discs, px) into a 0..1 map by max.
void drawBlob(cv::Mat1f &map, const std::vector<cv::Point3d> &discs);

// Lit skin before any vessel: tone, mottling, lamp, the brighter cuticle beyond the fold and,
// with keratin, its whitish fibrous band with flakes. CV_32FC3 in RGB order.
struct SkinLook {
    double red, green, blue;
    double gradient, vignette, hotSpot;
    bool keratin;
};
cv::Mat3f drawSkin(int width, int height, const FoldFrame &fold, const SkinLook &look, std::mt19937 &rng);

// An engine for one feature of the picture, so that what one feature draws does not shift another.
std::mt19937 stream(unsigned seed, unsigned feature);

} // namespace analysis::synth
