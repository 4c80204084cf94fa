// SPDX-License-Identifier: GPL-2.0-or-later
// Where the vessels of a picture are: absorption, a multi-scale tube filter and its mask.
//
// Why this way:
// - One working scale (2 µm per pixel) first, so that every window and threshold is a size in
//   micrometres and a picture at another magnification measures the same.
// - Relative absorption (background - green) / background: haemoglobin absorbs green most, and
//   the ratio no longer depends on the lamp or the skin tone. The background is a closing of
//   the green channel wider than the widest vessel, with saturated glare taken out first so that
//   it does not light up its surroundings.
// - A Hessian tube filter at the scales of 5 to 60 µm vessels, each scale measured against its
//   own noise: a faint loop on a quiet picture stands out as well as a dark one, and flat blobs
//   (flakes, deposits) and edges answer far less than tubes. Hysteresis keeps faint stretches
//   joined to clear ones.
// - Colour: blood absorbs green several times more than red; keratin streaks, dirt and shadows
//   darken every channel alike. Tubes of neutral colour are not vessels.
#include "analysis/VesselMap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {
namespace {

double robustSigma(const cv::Mat &m, int step)
{
    std::vector<float> v;
    v.reserve(std::size_t(m.total() / std::size_t(step * step) + 1));
    for (int y = 0; y < m.rows; y += step) {
        const float *r = m.ptr<float>(y);
        for (int x = 0; x < m.cols; x += step)
            v.push_back(std::abs(r[x]));
    }
    if (v.empty())
        return 0;
    auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return 1.4826 * double(*mid);
}

// Relative absorption of one channel against its background, which is estimated at a quarter
// of the working scale (a closing wider than 70 µm vessels, then smoothed).
cv::Mat absorption(const cv::Mat &channel, const cv::Mat &glare, float fill, cv::Mat *backgroundOut)
{
    cv::Mat c = channel.clone();
    c.setTo(fill, glare);
    cv::Mat small;
    const cv::Size smallSize(std::max(4, c.cols / 4), std::max(4, c.rows / 4));
    cv::resize(c, small, smallSize, 0, 0, cv::INTER_AREA);
    // Bright specks (keratin flakes, small reflections) would lift the closing around them and
    // draw rings of false absorption: nothing may stand out above its neighbourhood's median.
    cv::Mat med;
    cv::medianBlur(small, med, 5);
    cv::min(small, med * 1.06, small);
    // 9 small pixels = 72 µm: wider than any vessel the engine measures.
    cv::morphologyEx(small, small, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    cv::GaussianBlur(small, small, cv::Size(0, 0), 3.0);
    cv::Mat bg;
    cv::resize(small, bg, c.size(), 0, 0, cv::INTER_LINEAR);
    cv::max(bg, 1.0, bg);
    cv::Mat a = (bg - channel) / bg;
    // The closing is an upper envelope: it lies above the mean skin by about the noise. Take
    // that offset out so that skin reads 0 in every channel and a faint vessel's colour shows.
    std::vector<float> sample;
    for (int y = 0; y < a.rows; y += 3) {
        const float *r = a.ptr<float>(y);
        for (int x = 0; x < a.cols; x += 3)
            sample.push_back(r[x]);
    }
    auto mid = sample.begin() + std::ptrdiff_t(sample.size() / 2);
    std::nth_element(sample.begin(), mid, sample.end());
    a -= *mid;
    a.setTo(0, glare);
    if (backgroundOut)
        *backgroundOut = bg;
    return a;
}

} // namespace

VesselMap buildVesselMap(const QImage &rgb888, double umPerPixel)
{
    VesselMap map;
    const int W = rgb888.width();
    const int H = rgb888.height();
    const cv::Mat view(H, W, CV_8UC3, const_cast<uchar *>(rgb888.constBits()), std::size_t(rgb888.bytesPerLine()));
    map.scale = umPerPixel / kWorkingUmPerPixel;
    const cv::Size work(std::max(8, int(std::lround(W * map.scale))), std::max(8, int(std::lround(H * map.scale))));

    cv::Mat rgbWork;
    cv::resize(view, rgbWork, work, 0, 0, map.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::vector<cv::Mat> ch;
    cv::split(rgbWork, ch);
    cv::Mat r, g;
    ch[0].convertTo(r, CV_32F);
    ch[1].convertTo(g, CV_32F);
    map.green = g;

    // Glare: saturated in green (the lamp's specular highlight), with a rim of 6 µm.
    cv::Mat sat;
    cv::threshold(ch[1], sat, 247, 255, cv::THRESH_BINARY);
    map.glareShare = cv::countNonZero(sat) / double(sat.total());
    cv::dilate(sat, map.glare, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));

    const float fill = float(cv::mean(g, ~map.glare)[0]);
    cv::Mat bgGreen;
    map.absorb = absorption(g, map.glare, fill, &bgGreen);
    map.absorbRed = absorption(r, map.glare, float(cv::mean(r, ~map.glare)[0]), nullptr);

    // Full resolution for the widths, against the same background.
    // In one pass over the background, in place: a picture-sized temporary per step would cost
    // more in fresh pages than the arithmetic.
    cv::resize(bgGreen, map.absorbFull, view.size(), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < H; ++y) {
        const uchar *px = view.ptr<uchar>(y);
        float *a = map.absorbFull.ptr<float>(y);
        for (int x = 0; x < W; ++x)
            a[x] = (a[x] - float(px[3 * x + 1])) / a[x];
    }

    cv::Mat hp;
    cv::GaussianBlur(map.absorb, hp, cv::Size(0, 0), 1.0);
    hp = map.absorb - hp;
    map.noise = std::max(1e-4, robustSigma(hp, 2) * 1.6);

    // The tube filter: scales for vessels of about 5 to 60 µm (a box of width w answers most
    // near sigma = 0.3 w).
    static const double kScales[] = {0.9, 1.4, 2.2, 3.4, 5.2, 8.0};
    map.vesselness = cv::Mat::zeros(work, CV_32F);
    map.axisCos2 = cv::Mat::ones(work, CV_32F);
    map.axisSin2 = cv::Mat::zeros(work, CV_32F);
    cv::Mat L = map.absorb.clone();
    double done = 0;  // the blur L carries: each scale blurs the previous one by what is missing
    for (double s : kScales) {
        cv::GaussianBlur(L, L, cv::Size(0, 0), std::sqrt(s * s - done * done));
        done = s;
        const float s2 = float(s * s);
        // The filter's own noise at this scale: robust spread of the scale-normalised trace.
        std::vector<float> traces;
        for (int y = 1; y + 1 < work.height; y += 3) {
            const float *r = L.ptr<float>(y);
            for (int x = 1; x + 1 < work.width; x += 3)
                traces.push_back(std::abs(s2 * (r[x - 1] + r[x + 1] + L.ptr<float>(y - 1)[x] + L.ptr<float>(y + 1)[x] - 4 * r[x])));
        }
        std::nth_element(traces.begin(), traces.begin() + std::ptrdiff_t(traces.size() / 2), traces.end());
        const float noiseS = std::max(1e-6f, float(1.4826 * traces[traces.size() / 2]));
        const float gain = s2 / noiseS;
        for (int y = 1; y + 1 < work.height; ++y) {
            const float *up = L.ptr<float>(y - 1);
            const float *r = L.ptr<float>(y);
            const float *dn = L.ptr<float>(y + 1);
            float *v = map.vesselness.ptr<float>(y);
            float *c2 = map.axisCos2.ptr<float>(y);
            float *s2 = map.axisSin2.ptr<float>(y);
            for (int x = 1; x + 1 < work.width; ++x) {
                const float xx = r[x - 1] - 2 * r[x] + r[x + 1];
                const float yy = up[x] - 2 * r[x] + dn[x];
                const float xy = 0.25f * (dn[x + 1] - dn[x - 1] - up[x + 1] + up[x - 1]);
                const float half = 0.5f * (xx + yy);
                const float diff = 0.5f * (xx - yy);
                const float root = std::sqrt(diff * diff + xy * xy);
                const float across = half - root;  // the most negative: across a bright ridge
                if (across >= 0 || -across * gain <= v[x])
                    continue;
                const float ratio = (half + root) / across;  // 0 for a perfect tube, 1 for a blob
                const float tube = -across * gain * std::exp(-2.0f * ratio * ratio);
                if (tube > v[x]) {
                    v[x] = tube;
                    if (root > 0) {
                        c2[x] = diff / root;
                        s2[x] = xy / root;
                    }
                }
            }
        }
    }

    // Hysteresis: faint tube pixels count where they join clear ones. Only pixels absorbing at
    // least half as much as the strongest vessel within 9 µm: the tube filter's larger scales
    // see both limbs of a loop as one wide tube and would fill the hole between them.
    // The strongest vessel is read off a smoother copy, so that single dark cells in the flow
    // do not set it.
    cv::Mat smoothA, peakA, localPeak;
    cv::GaussianBlur(map.absorb, smoothA, cv::Size(0, 0), 0.7);
    cv::GaussianBlur(map.absorb, peakA, cv::Size(0, 0), 1.5);
    cv::dilate(peakA, localPeak, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    cv::Mat strong = smoothA > 0.5 * localPeak;
    cv::Mat low = (map.vesselness > 2.0f) & strong;
    cv::Mat high = map.vesselness > 4.0f;
    low.setTo(0, map.glare);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(low, labels, stats, centroids, 8, CV_32S);
    std::vector<char> keep(std::size_t(n), 0);
    std::vector<double> sumG(std::size_t(n), 0), sumR(std::size_t(n), 0);
    for (int y = 0; y < work.height; ++y) {
        const int *l = labels.ptr<int>(y);
        const uchar *h = high.ptr<uchar>(y);
        const float *ag = map.absorb.ptr<float>(y);
        const float *ar = map.absorbRed.ptr<float>(y);
        for (int x = 0; x < work.width; ++x) {
            if (!l[x])
                continue;
            if (h[x])
                keep[std::size_t(l[x])] = 1;
            sumG[std::size_t(l[x])] += ag[x];
            sumR[std::size_t(l[x])] += ar[x];
        }
    }
    // 150 µm² at least (a vessel 6 µm wide and 25 µm long); blood's colour, not neutral.
    const int minArea = int(150.0 / (kWorkingUmPerPixel * kWorkingUmPerPixel));
    for (int i = 1; i < n; ++i) {
        const std::size_t k = std::size_t(i);
        if (stats.at<int>(i, cv::CC_STAT_AREA) < minArea || sumG[k] <= 0 || sumR[k] > 0.6 * sumG[k])
            keep[k] = 0;
    }
    map.mask = cv::Mat::zeros(work, CV_8U);
    std::vector<float> onMask;
    for (int y = 0; y < work.height; ++y) {
        const int *l = labels.ptr<int>(y);
        uchar *m = map.mask.ptr<uchar>(y);
        const float *v = map.vesselness.ptr<float>(y);
        for (int x = 0; x < work.width; ++x)
            if (l[x] && keep[std::size_t(l[x])]) {
                m[x] = 255;
                onMask.push_back(v[x]);
            }
    }
    // Glare on a vessel hides it but does not cut it: a glare spot that touches the vessels
    // joins them, so that a loop whose arc or limb lies under it stays one loop.
    if (map.glareShare > 0) {
        cv::Mat glareLabels;
        const int ng = cv::connectedComponents(map.glare, glareLabels, 8, CV_32S);
        cv::Mat near;
        cv::dilate(map.mask, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
        std::vector<char> touches(std::size_t(ng), 0);
        for (int y = 0; y < work.height; ++y) {
            const int *g = glareLabels.ptr<int>(y);
            const uchar *n = near.ptr<uchar>(y);
            for (int x = 0; x < work.width; ++x)
                if (g[x] && n[x])
                    touches[std::size_t(g[x])] = 1;
        }
        for (int y = 0; y < work.height; ++y) {
            const int *g = glareLabels.ptr<int>(y);
            uchar *m = map.mask.ptr<uchar>(y);
            for (int x = 0; x < work.width; ++x)
                if (g[x] && touches[std::size_t(g[x])])
                    m[x] = 255;
        }
    }
    map.vesselShare = double(onMask.size()) / double(map.mask.total());
    if (!onMask.empty()) {
        auto mid = onMask.begin() + std::ptrdiff_t(onMask.size() / 2);
        std::nth_element(onMask.begin(), mid, onMask.end());
        map.contrast = *mid;
    }
    return map;
}

} // namespace analysis
