// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic capillary pictures with a known truth, for measuring the engine's accuracy.
//
// A row of hairpin loops on mottled skin: each loop is two straight limbs joined by a half
// circle, drawn by its exact distance to the centre line (one pixel of antialiasing), darker in
// green than in blue and red, with the flow's granularity along it. Then lighting, blur, noise
// and JPEG, in the order a camera adds them.
#include "analysis/SyntheticLoops.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace analysis {
namespace {

struct Shape {
    double xb, yb;     // middle of the loop's foot
    double length;     // foot to the top of the centre line, along the axis
    double gap;        // half the distance between the limbs' centre lines
    double wl, wr;     // limb widths
    double sinT, cosT; // lean
    double absorb;     // green absorption at full cover
    double phase;      // of the flow's granularity
};

// Cover (0..1) of a pixel centre by the loop, and the position along the vessel.
double coverOf(const Shape &s, double x, double y, double &along)
{
    const double vx = x - s.xb;
    const double vy = y - s.yb;
    const double u = vx * s.cosT + vy * s.sinT;    // across the axis
    const double t = vx * s.sinT - vy * s.cosT;    // up the axis
    const double arcBase = s.length - s.gap;
    double d, w;
    if (t <= arcBase) {
        const double dl = std::abs(u + s.gap);
        const double dr = std::abs(u - s.gap);
        const double below = t < 0 ? -t : 0.0;
        if (dl < dr) {
            d = std::hypot(dl, below);
            w = s.wl;
            along = arcBase - t;
        } else {
            d = std::hypot(dr, below);
            w = s.wr;
            along = arcBase + M_PI * s.gap + t;
        }
    } else {
        const double dy = t - arcBase;
        const double r = std::hypot(u, dy);
        d = std::abs(r - s.gap);
        const double phi = std::atan2(dy, u);  // pi at the left limb, 0 at the right
        w = s.wr + (s.wl - s.wr) * phi / M_PI;
        along = arcBase + s.gap * (M_PI - phi);
    }
    return std::clamp(w / 2 - d + 0.5, 0.0, 1.0);
}

} // namespace

SyntheticPicture makeSyntheticPicture(const SyntheticOptions &o)
{
    std::mt19937 rng(o.seed);
    auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const int W = o.width;
    const int H = o.height;

    const double w0 = o.limbWidth_px > 0 ? o.limbWidth_px : uni(5.0, 12.0);
    const double lean = o.maxLean_deg * M_PI / 180.0 * uni(-1.0, 1.0);
    const double sinT = std::sin(lean);
    const double cosT = std::cos(lean);

    // The loops, then their places along the row.
    int count = std::uniform_int_distribution<int>(4, 9)(rng);
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        Shape s{};
        s.wl = w0 * uni(0.9, 1.1);
        s.wr = s.wl * uni(1.0, 1.25);
        s.gap = uni(1.0, 2.0) * std::max(s.wl, s.wr);
        s.yb = uni(H - 90.0, H - 20.0);
        s.length = (s.yb - uni(50.0, 130.0)) / cosT;
        s.sinT = sinT;
        s.cosT = cosT;
        s.absorb = uni(0.30, 0.55);
        s.phase = uni(0, 2 * M_PI);
        shapes.push_back(s);
    }
    const double margin = 25 + std::abs(std::tan(lean)) * (H - 40.0);
    auto outer = [](const Shape &s) { return 2 * s.gap + 0.5 * (s.wl + s.wr); };
    auto minGap = [&](const Shape &s) { return 0.8 * std::max(s.wl, s.wr) + 4; };
    const int touchAt = o.touching ? std::uniform_int_distribution<int>(0, 1 << 20)(rng) : -1;
    for (;;) {
        double need = 0;
        for (std::size_t i = 0; i < shapes.size(); ++i)
            need += outer(shapes[i]) / cosT + (i ? minGap(shapes[i]) : 0.0);
        if (need <= W - 50 - margin || shapes.size() <= 3)
            break;
        shapes.pop_back();
    }
    count = int(shapes.size());
    const int touchPair = touchAt >= 0 && count >= 2 ? touchAt % (count - 1) : -1;
    double need = 0;
    for (int i = 0; i < count; ++i)
        need += outer(shapes[std::size_t(i)]) / cosT + (i && i - 1 != touchPair ? minGap(shapes[std::size_t(i)]) : 0.0);
    const double spare = std::max(0.0, W - 50 - margin - need);
    std::vector<double> shares(std::size_t(count) + 1);
    for (double &v : shares)
        v = uni(0.2, 1.0);
    double shareSum = 0;
    for (int i = 1; i < count; ++i)
        if (i - 1 != touchPair)
            shareSum += shares[std::size_t(i)];
    shareSum += shares[0] + shares[std::size_t(count)];
    // Feet placed so that the leaning row stays inside the picture at its top as at its foot.
    double x = 25 + (lean < 0 ? margin - 25 : 0) + spare * shares[0] / shareSum;
    for (int i = 0; i < count; ++i) {
        Shape &s = shapes[std::size_t(i)];
        if (i > 0 && i - 1 != touchPair)
            x += minGap(s) + spare * shares[std::size_t(i)] / shareSum;
        s.xb = x + outer(s) / 2 / cosT;
        x += outer(s) / cosT;
    }

    // Skin: tone, a little mottling, lighting falling off along a random direction.
    cv::Mat mottle(6, 8, CV_32F);
    for (int r = 0; r < mottle.rows; ++r)
        for (int c = 0; c < mottle.cols; ++c)
            mottle.at<float>(r, c) = float(uni(-0.04, 0.04));
    cv::resize(mottle, mottle, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    const double dir = uni(0, 2 * M_PI);
    const double dx = std::cos(dir), dy = std::sin(dir);
    const double span = std::abs(dx) * W + std::abs(dy) * H;
    const double start = std::min(0.0, dx * W) + std::min(0.0, dy * H);

    cv::Mat absorb(H, W, CV_32F, cv::Scalar(0));
    for (const Shape &s : shapes) {
        const double reach = s.gap + std::max(s.wl, s.wr);
        const double topX = s.xb + s.length * s.sinT;
        const double topY = s.yb - s.length * s.cosT;
        const int x0 = std::max(0, int(std::min(s.xb, topX) - reach - 2));
        const int x1 = std::min(W - 1, int(std::max(s.xb, topX) + reach + 2));
        const int y0 = std::max(0, int(topY - reach - 2));
        const int y1 = std::min(H - 1, int(s.yb + reach + 2));
        for (int y = y0; y <= y1; ++y) {
            float *row = absorb.ptr<float>(y);
            for (int px = x0; px <= x1; ++px) {
                double along = 0;
                const double cover = coverOf(s, px, y, along);
                if (cover <= 0)
                    continue;
                const double flow = 0.85 + 0.15 * std::sin(along * 0.35 + s.phase);
                row[px] = std::max(row[px], float(cover * s.absorb * flow));
            }
        }
    }

    cv::Mat img(H, W, CV_32FC3);
    for (int y = 0; y < H; ++y) {
        const float *a = absorb.ptr<float>(y);
        const float *mo = mottle.ptr<float>(y);
        auto *px = img.ptr<cv::Vec3f>(y);
        for (int c = 0; c < W; ++c) {
            const double light = (1 - o.gradient * ((dx * c + dy * y - start) / span)) * (1 + mo[c]);
            px[c][0] = float(o.skinRed * light * (1 - 0.25 * a[c]));
            px[c][1] = float(o.skinGreen * light * (1 - a[c]));
            px[c][2] = float(o.skinBlue * light * (1 - 0.6 * a[c]));
        }
    }
    if (o.blurSigma_px > 0)
        cv::GaussianBlur(img, img, cv::Size(0, 0), o.blurSigma_px);
    if (o.noiseSigma > 0) {
        std::normal_distribution<float> noise(0.f, float(o.noiseSigma));
        for (int y = 0; y < H; ++y) {
            auto *px = img.ptr<cv::Vec3f>(y);
            for (int c = 0; c < W; ++c)
                for (int ch = 0; ch < 3; ++ch)
                    px[c][ch] += noise(rng);
        }
    }
    cv::Mat rgb8;
    img.convertTo(rgb8, CV_8UC3);
    if (o.jpegQuality > 0) {
        // The codec's channel order does not matter for a round trip.
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", rgb8, jpeg, {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality});
        rgb8 = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    }

    SyntheticPicture out;
    out.image = QImage(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y)
        std::copy_n(rgb8.ptr<uchar>(y), std::size_t(W) * 3, out.image.scanLine(y));
    double limbSum = 0, loopSum = 0;
    for (const Shape &s : shapes) {
        SyntheticLoop l;
        l.apex = QPointF(s.xb + s.length * s.sinT, s.yb - s.length * s.cosT);
        l.leftWidth_px = s.wl;
        l.rightWidth_px = s.wr;
        l.loopWidth_px = 2 * s.gap + 0.5 * (s.wl + s.wr);
        limbSum += s.wl + s.wr;
        loopSum += l.loopWidth_px;
        out.loops.push_back(l);
    }
    out.meanLimbWidth_px = limbSum / (2.0 * double(shapes.size()));
    out.meanLoopWidth_px = loopSum / double(shapes.size());
    return out;
}

} // namespace analysis
