// SPDX-License-Identifier: GPL-2.0-or-later
// Vessels of the synthetic pictures as tubes along a centre line, and the fold's frame.
#include "analysis/SyntheticDrawing.h"

#include <algorithm>
#include <cmath>

namespace analysis::synth {

cv::Point2d FoldFrame::tangentAt(double s) const
{
    // Slope of -bend_um·s²/500², a sagitta of bend_um over a 1 mm chord; bend 20 at s = 250 gives
    // -0.04.
    const double slope = -2 * bend_um * s / (500.0 * 500.0);
    const cv::Point2d a = t + slope * n;
    return a / std::hypot(a.x, a.y);
}

void FoldFrame::sh(double x, double y, double &s, double &h) const
{
    // Pixel offset from the centre (cx, cy), scaled to µm.
    const cv::Point2d rel((x - cx) * umPerPixel, (y - cy) * umPerPixel);
    s = rel.dot(t);
    // Subtracting the offset and the curve's height at s puts the bent fold line at h = 0.
    h = rel.dot(n) - offset_um - foldH(s);
}

double CellTrain::at(double along) const
{
    const double n = double(shown.size());
    // Entries lie step_px apart from shift_px and repeat; n = 4, step 3, along 10 gives i = 3.33,
    // blending entries 3 and 0.
    double i = std::fmod((along - shift_px) / step_px, n);
    if (i < 0)
        i += n;
    // If adding n rounds a tiny negative i up to n, the modulo turns it back to 0.
    const std::size_t i0 = std::size_t(i) % shown.size(), i1 = (i0 + 1) % shown.size();
    const double f = i - std::floor(i);
    return shown[i0] + f * (shown[i1] - shown[i0]);
}

void drawVessel(cv::Mat1f &absorption, const Vessel &v)
{
    const int W = absorption.cols, H = absorption.rows;
    // Arc length at the segment's start, so the flow pattern runs on across segments.
    double along = 0;
    for (std::size_t i = 0; i + 1 < v.pts.size(); ++i) {
        const cv::Point2d p0 = v.pts[i], p1 = v.pts[i + 1];
        const double w0 = v.widths[i], w1 = v.widths[i + 1];
        const double a0 = v.fade.empty() ? 1.0 : v.fade[i], a1 = v.fade.empty() ? 1.0 : v.fade[i + 1];
        const cv::Point2d d = p1 - p0;
        const double len2 = d.dot(d);
        const double len = std::sqrt(len2);
        // Half the wider end plus 1 pixel for the edge ramp; the box is clipped to the map.
        const double reach = std::max(w0, w1) / 2 + 1;
        const int x0 = std::max(0, int(std::floor(std::min(p0.x, p1.x) - reach)));
        const int x1 = std::min(W - 1, int(std::ceil(std::max(p0.x, p1.x) + reach)));
        const int y0 = std::max(0, int(std::floor(std::min(p0.y, p1.y) - reach)));
        const int y1 = std::min(H - 1, int(std::ceil(std::max(p0.y, p1.y) + reach)));
        for (int y = y0; y <= y1; ++y) {
            float *row = absorption.ptr<float>(y);
            for (int x = x0; x <= x1; ++x) {
                const cv::Point2d q(x - p0.x, y - p0.y);
                // Clamping to the segment rounds the ends; a zero-length segment measures from p0.
                const double f = len2 > 0 ? std::clamp(q.dot(d) / len2, 0.0, 1.0) : 0.0;
                const double ex = q.x - f * d.x, ey = q.y - f * d.y;
                const double dist = std::sqrt(ex * ex + ey * ey);
                const double w = w0 + f * (w1 - w0);
                // Full inside w/2 - 0.5, zero beyond w/2 + 0.5; w = 6 at dist 3 gives 0.5.
                const double cover = std::clamp(w / 2 - dist + 0.5, 0.0, 1.0);
                if (cover <= 0)
                    continue;
                const double u = along + f * len;
                // A ±12 % ripple of period grain_px; a train covering u replaces it, the last
                // matching train winning.
                double flow = 0.88 + 0.12 * std::sin(u * 2 * M_PI / v.grain_px + v.phase);
                for (const CellTrain &train : v.trains)
                    if (u >= train.from_px && u < train.to_px)
                        flow = train.at(u);
                const double shown = a0 + f * (a1 - a0);
                // Max, not sum, so joints and overlapping vessels do not darken twice.
                row[x] = std::max(row[x], float(cover * v.absorb * shown * flow));
            }
        }
        along += len;
    }
}

// Discs are (x, y, radius in z), filled with the same half-pixel edge ramp and merged by max.
void drawBlob(cv::Mat1f &map, const std::vector<cv::Point3d> &discs)
{
    for (const cv::Point3d &c : discs) {
        const int x0 = std::max(0, int(c.x - c.z - 2)), x1 = std::min(map.cols - 1, int(c.x + c.z + 2));
        const int y0 = std::max(0, int(c.y - c.z - 2)), y1 = std::min(map.rows - 1, int(c.y + c.z + 2));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double cover = std::clamp(c.z - std::hypot(x - c.x, y - c.y) + 0.5, 0.0, 1.0);
                map(y, x) = std::max(map(y, x), float(cover));
            }
    }
}

// One generator per feature, from the seed and the feature number, so extra draws in one feature
// do not shift another's.
std::mt19937 stream(unsigned seed, unsigned feature)
{
    std::seed_seq seq{seed, feature, 0x5eedu};
    return std::mt19937(seq);
}

} // namespace analysis::synth
