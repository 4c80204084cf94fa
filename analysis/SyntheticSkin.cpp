// SPDX-License-Identifier: GPL-2.0-or-later
// Skin of the synthetic pictures: tone, mottling, the lamp, the cuticle and its keratin.
#include "analysis/SyntheticDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace analysis::synth {
namespace {

// Hermite ease from 0 at or below a to 1 at or above b, flat at both ends; smoothstep(-5, 40,
// 17.5) has f = 0.5 and gives 0.5.
double smoothstep(double a, double b, double x)
{
    const double f = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return f * f * (3 - 2 * f);
}

// Value noise on a lattice in µm, so the mottling is the same skin at every magnification.
struct Lattice {
    // Mixed into every corner's hash, so lattices salted from separate rng() draws give unrelated
    // fields.
    unsigned salt;
    // Lattice spacing in µm; drawSkin layers spacings of 110, 35 and 14 µm.
    double cell_um;
    double at(long ix, long iy) const
    {
        // Unsigned arithmetic wraps, so negative corners hash too, and each corner always gets the
        // same value.
        unsigned h = unsigned(ix) * 73856093u ^ unsigned(iy) * 19349663u ^ salt * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        // The low 16 bits are spread over -1..1: 0 gives -1 and 0xffff gives +1.
        return double(h & 0xffff) / 65535.0 * 2 - 1;
    }
    double operator()(double x_um, double y_um) const
    {
        const double fx = x_um / cell_um, fy = y_um / cell_um;
        // Floor rather than truncation puts negative coordinates in the right cell: fx = -0.3
        // gives ix = -1 and a fraction of 0.7.
        const long ix = long(std::floor(fx)), iy = long(std::floor(fy));
        // Smoothstep weights blend the four corners with zero slope at cell borders, so no grid
        // lines show.
        const double ax = smoothstep(0, 1, fx - double(ix)), ay = smoothstep(0, 1, fy - double(iy));
        const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * ax;
        const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * ax;
        return top + (bottom - top) * ay;
    }
};

} // namespace

// Builds float RGB skin on the 0..255 scale from the rng in a fixed order of draws. The lamp and
// band values are drawn even when their option is off, so switching gradient, vignette or hot spot
// leaves every other draw unchanged.
cv::Mat3f drawSkin(int W, int H, const FoldFrame &fold, const SkinLook &look, std::mt19937 &rng)
{
    auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };

    // Mottling on a coarse grid of the picture, then smoothly enlarged: the skin does not need more.
    const Lattice coarse{unsigned(rng()), 110}, fine{unsigned(rng()), 35}, grain{unsigned(rng()), 14};
    constexpr int kStep = 4;
    // Two spare cells make the enlarged map cover the picture when W or H is not a multiple of 4:
    // W = 641 gives 162 cells, 648 pixels.
    cv::Mat1f grid(H / kStep + 2, W / kStep + 2);
    for (int gy = 0; gy < grid.rows; ++gy)
        for (int gx = 0; gx < grid.cols; ++gx) {
            // Measured in µm from the fold's centre, so one seed shows the same mottling at every
            // magnification.
            const double xu = (gx * kStep - fold.cx) * fold.umPerPixel, yu = (gy * kStep - fold.cy) * fold.umPerPixel;
            // Each lattice lies in -1..1, so the tone varies by at most ±8.3 %; it is applied as a
            // factor 1 + mottle.
            grid(gy, gx) = float(0.045 * coarse(xu, yu) + 0.02 * fine(xu, yu) + 0.018 * grain(xu, yu));
        }
    cv::Mat1f mottle;
    cv::resize(grid, mottle, cv::Size(grid.cols * kStep, grid.rows * kStep), 0, 0, cv::INTER_LINEAR);

    // The lamp.
    const double dir = uni(0, 2 * M_PI);
    const double dx = std::cos(dir), dy = std::sin(dir);
    const double span = std::abs(dx) * W + std::abs(dy) * H;
    // Projections dx·x + dy·y run from start to start + span over the picture, so the gradient's
    // share goes 0..1 corner to corner; dir = 0 gives 1 - gradient·x/W.
    const double start = std::min(0.0, dx * W) + std::min(0.0, dy * H);
    const double hotX = uni(0.2, 0.8) * W, hotY = uni(0.2, 0.8) * H;
    const double hotR = 0.22 * std::min(W, H);
    // Centre-to-corner distance, so the vignette darkens the corners by exactly its value.
    const double corner = std::hypot(W / 2.0, H / 2.0);

    // The cuticle, and the keratin band on it.
    const double cuticleLift = uni(0.04, 0.10);
    // Heights of the keratin band beyond the fold line in µm; it is 60..150 µm wide.
    const double band0 = uni(5, 25), band1 = band0 + uni(60, 150);
    const double keratinStrength = uni(0.35, 0.6);
    // Two fibre wavelengths across the band, multiplied so their beat varies the stripes.
    const double lam1 = uni(7, 13), lam2 = uni(20, 35), phi1 = uni(0, 6.3), phi2 = uni(0, 6.3);
    const double wobL = uni(200, 400), wobPhi = uni(0, 6.3), patchL = uni(60, 140), patchPhi = uni(0, 6.3);
    cv::Mat1f flakes;  // only with keratin: fresh maps cost page faults
    if (look.keratin) {
        flakes = cv::Mat1f(H, W, 0.f);
        // Flake positions along the fold cover half the picture's diagonal either side of the
        // centre.
        const double halfSpan_um = 0.5 * std::hypot(W, H) * fold.umPerPixel;
        const int count = std::uniform_int_distribution<int>(8, 14)(rng);
        for (int i = 0; i < count; ++i) {
            const double s = uni(-halfSpan_um, halfSpan_um), h = uni(band0, band1);
            // The flake centre lies h µm beyond the fold line at s, along its local normal.
            const cv::Point2d c = fold.foldPoint(s) + h * fold.normalAt(s);
            const double r = uni(8, 25);
            const int corners = std::uniform_int_distribution<int>(5, 7)(rng);
            std::vector<cv::Point> poly;
            for (int k = 0; k < corners; ++k) {
                const double a = 2 * M_PI * k / corners + uni(-0.3, 0.3);
                const double rr = r * uni(0.5, 1.0);
                // Flakes lie flat along the fold: stretched along it.
                const cv::Point2d p = fold.toPx(c + 1.6 * rr * std::cos(a) * fold.t + rr * std::sin(a) * fold.n);
                poly.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
            }
            // Each flake gets a whiteness of 0.5..0.85; where flakes overlap, the later one's
            // value replaces the earlier.
            cv::fillConvexPoly(flakes, poly, cv::Scalar(uni(0.5, 0.85)), cv::LINE_AA);
        }
        cv::GaussianBlur(flakes, flakes, cv::Size(0, 0), 0.8);
    }

    const cv::Vec3f skin(float(look.red), float(look.green), float(look.blue));
    const cv::Vec3f white(246.f, 240.f, 232.f);
    cv::Mat3f out(H, W);
    for (int y = 0; y < H; ++y) {
        const float *mo = mottle.ptr<float>(y);
        // Flakes exist only with keratin; fl is read only inside the keratin branch.
        const float *fl = look.keratin ? flakes.ptr<float>(y) : nullptr;
        cv::Vec3f *px = out.ptr<cv::Vec3f>(y);
        for (int x = 0; x < W; ++x) {
            double light = 1 - look.gradient * ((dx * x + dy * y - start) / span);
            if (look.vignette > 0) {
                const double r = std::hypot(x - W / 2.0, y - H / 2.0) / corner;
                // Quadratic falloff: the centre keeps full light, the corners keep 1 - vignette.
                light *= 1 - look.vignette * r * r;
            }
            if (look.hotSpot > 0)
                light *= 1 + look.hotSpot * std::exp(-((x - hotX) * (x - hotX) + (y - hotY) * (y - hotY)) / (2 * hotR * hotR));
            double s, h;
            // s runs along the fold; h is the height above the bent fold line in µm.
            fold.sh(x, y, s, h);
            // Zero until 5 µm below the fold line, full from 40 µm beyond it.
            const double cut = smoothstep(-5, 40, h);
            cv::Vec3f c = skin * float(1 + mo[x]);
            // Beyond the fold the skin is a little brighter and paler.
            c = c * float(1 + cuticleLift * cut) * float(1 - 0.2 * cut) + white * float(0.2 * cut);
            if (look.keratin && h > band0 - 5) {
                // Ramps up over band0 - 5..band0 + 10 and down over band1..band1 + 40 µm.
                const double band = smoothstep(band0 - 5, band0 + 10, h) * (1 - smoothstep(band1, band1 + 40, h));
                // The height wobbles by ±5 µm along the fold, so the fibres are not straight
                // stripes.
                const double hw = h + 5 * std::sin(2 * M_PI * s / wobL + wobPhi);
                const double fibres = (0.5 + 0.5 * std::sin(2 * M_PI * hw / lam1 + phi1))
                                      * (0.5 + 0.5 * std::sin(2 * M_PI * hw / lam2 + phi2));
                const double patches = 0.6 + 0.4 * std::sin(2 * M_PI * s / patchL + 0.05 * h + patchPhi);
                // A flake wins where it is whiter; strength 0.5, full band and fibres·patches 0.5
                // give k = 0.5·(0.4 + 0.3) = 0.35.
                const double k = std::max(keratinStrength * band * (0.4 + 0.6 * fibres * patches), double(fl[x]));
                c = c * float(1 - k) + white * float(k);
            }
            // The lamp scales the finished colour, cuticle and keratin included.
            px[x] = c * float(light);
        }
    }
    return out;
}

} // namespace analysis::synth
