// SPDX-License-Identifier: GPL-2.0-or-later
// Vessel widths from a profile model, so that focus does not move them.
//
// Across a limb the picture shows a box (the vessel, width w) blurred by the lens (a Gaussian,
// sigma s) on a background:
//   a(x) = B + A * (Phi((x - c + w/2) / s) - Phi((x - c - w/2) / s))
// in relative absorption (background 0, vessels positive). A width at half maximum grows with
// the blur; w does not. For a narrow vessel w and s trade off against each other, so the blur is
// found once per picture from all of its limbs, and every width is then fitted with that blur
// and carries an uncertainty that includes how poorly the blur is known.
//
// Use: sample every limb (and every loop's pair of limbs) of a picture, estimateBlur() over all
// of those profiles, then measureLimb() / measureLoop() each one with that blur.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace analysis {

// A width is reported only when it is known within this share (two standard deviations).
inline constexpr double kWidthTolerance = 0.10;

struct ProfileOptions {
    double halfWindow_px = 16;  // a single limb is sampled from -halfWindow to +halfWindow across
    double step_px = 0.5;       // spacing of the samples across
    int pieces = 4;             // the limb is also averaged in this many consecutive pieces
};

// The cross profile of a limb (one box) or of a loop's two limbs side by side (two boxes),
// sampled perpendicular to the centre line, aligned on the vessel and averaged along it.
// Rows where a neighbour enters the window or the vessel's peak strays from the line are left out.
struct CrossProfile {
    int boxes = 1;
    double step_px = 0.5;
    std::vector<double> offset_px;            // across the limb, 0 on the aligned centre line
    std::vector<double> value;                // mean absorption of the rows used
    std::vector<std::vector<double>> pieces;  // the same mean over consecutive pieces of the limb
    int fitBegin = 0;                         // the samples the fit uses: [fitBegin, fitEnd),
    int fitEnd = 0;                           // cut at the valleys either side of the vessel
    double noise = 0;                         // standard error of one sample of value
    int rowsSampled = 0;
    int rowsUsed = 0;
    bool flipped = false;  // loops: the second limb given lies on the negative side
    bool usable() const;
};

// centreLine: points along the limb in the map's pixel coordinates (CV_32F absorption map).
CrossProfile sampleLimbProfile(const cv::Mat &absorption, const std::vector<cv::Point2f> &centreLine,
                               const ProfileOptions &options = {});
// The two limbs of one loop, each by its centre line (either direction); sampled across both
// along the line midway between them.
CrossProfile sampleLoopProfile(const cv::Mat &absorption, const std::vector<cv::Point2f> &limbA,
                               const std::vector<cv::Point2f> &limbB, const ProfileOptions &options = {});

// One box of a fit.
struct Box {
    double absorption = 0;  // A
    double centre_px = 0;   // c, on the profile's offsets
    double width_px = 0;    // w
    double widthSigma_px = 0;  // from the curvature of the residual, blur held
    double widthPerBlur = 0;   // dw/ds: how far w moves when the blur is taken larger
};

struct ProfileFit {
    bool ok = false;
    int boxes = 1;
    Box box[2];
    double background = 0;  // B
    double blur_px = 0;     // s (given or fitted)
    double blurSigma_px = 0;  // when fitted
    double rms = 0;           // residual per sample
};

// blur_px < 0: the blur is fitted too (poorly determined on a narrow limb alone).
ProfileFit fitProfile(const CrossProfile &profile, double blur_px);

// The blur of a picture, from all of its profiles at once: one s, each profile its own boxes.
struct BlurEstimate {
    double sigma_px = 0;
    double uncertainty_px = 0;    // one standard deviation: the curvature of the residual or
                                  // the spread between pieces of the limbs, whichever is larger
    int profiles = 0;             // usable profiles it rests on
    bool ok = false;
};
BlurEstimate estimateBlur(const std::vector<CrossProfile> &profiles);
// The caller's own blur (a calibration, or the other picture of a pair) in the same form.
BlurEstimate knownBlur(double sigma_px, double uncertainty_px = 0);

struct WidthResult {
    double width_px = 0;
    double uncertainty_px = 0;  // one standard deviation, the blur's uncertainty included
    double absorption = 0;
    bool determined = false;    // within kWidthTolerance at two standard deviations
    std::optional<double> width() const
    {
        return determined ? std::optional<double>(width_px) : std::nullopt;
    }
};

WidthResult measureLimb(const CrossProfile &profile, const BlurEstimate &blur);

struct LoopResult {
    WidthResult limb[2];  // in the order the limbs were given
    double outer_px = 0;  // outer edge of one limb to outer edge of the other
    double outerUncertainty_px = 0;
    // Null when a limb is undetermined, the outer width is not known within kWidthTolerance,
    // or the outer width is below two limb widths (the limbs are not apart).
    std::optional<double> loopWidth_px;
};

LoopResult measureLoop(const CrossProfile &profile, const BlurEstimate &blur);

} // namespace analysis
