// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of found loops: limb and loop widths, the apex's width, shapes and findings.
#include "analysis/LoopFigures.h"

#include "analysis/BlurredBox.h"
#include "analysis/Median.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {
namespace {

float sample(const cv::Mat &m, double x, double y)
{
    if (x < 0 || y < 0 || x > m.cols - 1.001 || y > m.rows - 1.001)
        return 0;
    const int x0 = int(x), y0 = int(y);
    const float fx = float(x - x0), fy = float(y - y0);
    const float *r0 = m.ptr<float>(y0);
    const float *r1 = m.ptr<float>(y0 + 1);
    return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

// Direction along a centre line at index i (unit), over a few points either side.
cv::Point2f along(const std::vector<cv::Point2f> &c, std::size_t i)
{
    const std::size_t a = i >= 4 ? i - 4 : 0;
    const std::size_t b = std::min(c.size() - 1, i + 4);
    cv::Point2f d = c[b] - c[a];
    const float n = std::hypot(d.x, d.y);
    return n > 0 ? d * (1.f / n) : cv::Point2f(0, 1);
}

// Widths of the profile across point p (normal nrm) at half and at a quarter of its peak over
// the profile's own baseline; false when it does not fall that far on both sides within reach.
bool widthsAcross(const cv::Mat &a, cv::Point2f p, cv::Point2f nrm, double reach, double &w50, double &w25)
{
    constexpr double kStep = 0.5;
    const int n = int(std::ceil(reach / kStep));
    std::vector<float> prof(std::size_t(2 * n + 1));
    for (int k = -n; k <= n; ++k)
        prof[std::size_t(k + n)] = sample(a, p.x + nrm.x * k * kStep, p.y + nrm.y * k * kStep);
    int peak = n;
    for (int k = n - 4; k <= n + 4; ++k)
        if (prof[std::size_t(k)] > prof[std::size_t(peak)])
            peak = k;
    // The baseline: the higher of the two sides' lowest points (a neighbour may lie on one side,
    // never below the skin).
    float minL = prof[std::size_t(peak)], minR = minL;
    for (int k = 0; k < peak; ++k)
        minL = std::min(minL, prof[std::size_t(k)]);
    for (int k = peak; k < int(prof.size()); ++k)
        minR = std::min(minR, prof[std::size_t(k)]);
    const float base = std::max(minL, minR);
    const float height = prof[std::size_t(peak)] - base;
    if (height <= 0)
        return false;
    auto widthAt = [&](float fraction, double &out) {
        const float level = base + fraction * height;
        int l = peak, r = peak;
        while (l > 0 && prof[std::size_t(l)] >= level)
            --l;
        while (r + 1 < int(prof.size()) && prof[std::size_t(r)] >= level)
            ++r;
        if (prof[std::size_t(l)] >= level || prof[std::size_t(r)] >= level)
            return false;
        const double lx = l + (level - prof[std::size_t(l)]) / std::max(1e-6f, prof[std::size_t(l + 1)] - prof[std::size_t(l)]);
        const double rx = r - (level - prof[std::size_t(r)]) / std::max(1e-6f, prof[std::size_t(r - 1)] - prof[std::size_t(r)]);
        out = kStep * (rx - lx);
        return true;
    };
    return widthAt(0.5f, w50) && widthAt(0.25f, w25);
}

// A limb's typical widths at half and a quarter of its peak, over the rows where it stands
// free (the upper and lower sixth, near the arc and the fading foot, are left out).
struct LimbProfile {
    double w50 = 0, w25 = 0;
    bool ok = false;
};

LimbProfile limbProfile(const cv::Mat &a, const std::vector<cv::Point2f> &c)
{
    LimbProfile out;
    // A limb followed for less than 40 µm (20 working rows) is too little of it to measure.
    if (c.size() < 20)
        return out;
    std::vector<double> h, q;
    const std::size_t skip = c.size() / 6;
    for (std::size_t i = skip; i + skip < c.size(); ++i) {
        const cv::Point2f d = along(c, i);
        double w50 = 0, w25 = 0;
        if (widthsAcross(a, c[i], cv::Point2f(-d.y, d.x), 45, w50, w25)) {
            h.push_back(w50);
            q.push_back(w25);
        }
    }
    if (h.size() < 5)
        return out;
    out.w50 = median(h);
    out.w25 = median(q);
    out.ok = true;
    // Deeper down a back row's limb or the plexus may run alongside and widen the profile; the
    // part nearer the apex is the limb alone. A vessel seen with another only reads wider.
    const std::size_t upper = std::max<std::size_t>(8, h.size() * 55 / 100);
    if (h.size() >= 16 && upper < h.size()) {
        std::vector<double> hu(h.begin(), h.begin() + std::ptrdiff_t(upper));
        std::vector<double> qu(q.begin(), q.begin() + std::ptrdiff_t(upper));
        const double w50u = median(hu);
        if (w50u < 0.9 * out.w50) {
            out.w50 = w50u;
            out.w25 = median(qu);
        }
    }
    return out;
}

} // namespace

LoopFits fitLoops(const cv::Mat &absorbFull, const std::vector<LoopTrace> &loops)
{
    LoopFits out;
    // The picture's blur, from the limbs wide enough against it to show their edges: how much
    // wider each profile is at a quarter than at half of its peak.
    std::vector<std::array<LimbProfile, 2>> profiles;
    std::vector<double> sigmas, rough;
    std::vector<double> limbGaps;  // between the limbs' centre lines, per loop
    for (const LoopTrace &t : loops) {
        std::vector<double> gaps;
        for (const cv::Point2f &p : t.left) {
            double best = 1e9;
            for (const cv::Point2f &q : t.right)
                best = std::min(best, double(std::hypot(q.x - p.x, q.y - p.y)));
            gaps.push_back(best);
        }
        limbGaps.push_back(median(gaps));
        profiles.push_back({limbProfile(absorbFull, t.left), limbProfile(absorbFull, t.right)});
        // Two limbs followed along one merged streak are not two limbs: their profiles are the
        // pair's, and neither a width nor the blur can be read off them.
        const double own = std::max(profiles.back()[0].w50, profiles.back()[1].w50);
        if (limbGaps.back() < 0.8 * own) {
            profiles.back()[0].ok = false;
            profiles.back()[1].ok = false;
        }
        for (const LimbProfile &p : profiles.back()) {
            double w = 0, sigma = 0;
            if (!p.ok || !solveBoxAndBlur(p.w50, p.w25, w, sigma))
                continue;
            (w >= 2.5 * sigma ? sigmas : rough).push_back(sigma);
        }
        // A streak of merged limbs cannot tell its width from the blur either, but it shows a
        // blur at most that large.
        const LimbProfile streak = limbProfile(absorbFull, t.streak);
        double w = 0, sigma = 0;
        if (streak.ok && solveBoxAndBlur(streak.w50, streak.w25, w, sigma))
            rough.push_back(sigma);
    }
    // Limbs narrow against the blur cannot tell the two apart; they still show a blur that
    // large, which is enough to refuse a picture.
    // Enough limbs, and not a few lucky ones among many that cannot tell: narrow limbs read as
    // sharp by chance would make every width of the picture wrong.
    out.blurKnown = sigmas.size() >= 3 && sigmas.size() * 10 >= 3 * (sigmas.size() + rough.size());
    if (out.blurKnown)
        out.blurSigma_px = median(sigmas);
    else if (!sigmas.empty() || !rough.empty())
        out.blurSigma_px = median(sigmas.empty() ? rough : sigmas);

    // Widths from the half-peak width through the model at the picture's blur, so that a
    // change of focus does not move them.
    auto corrected = [&](double w50) { return boxWidthFromHalfWidth(w50, out.blurSigma_px); };
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const LoopTrace &t = loops[i];
        LoopFit f;
        LimbFit *fits[2] = {&f.left, &f.right};
        for (int k = 0; k < 2; ++k) {
            const LimbProfile &p = profiles[i][std::size_t(k)];
            if (!p.ok || !out.blurKnown)
                continue;
            const double w = corrected(p.w50);
            if (w > 0) {
                fits[k]->width_px = w;
                fits[k]->measured = true;
            }
        }
        if (f.left.measured && f.right.measured) {
            f.outerWidth_px = limbGaps[i] + 0.5 * (f.left.width_px + f.right.width_px);
            f.measured = true;
        }
        // Across the arc at the apex, only where the loop has a hole: on a merged streak the
        // line toward the fold runs down the streak and reads its length.
        double w50 = 0, w25 = 0;
        if (out.blurKnown && !t.left.empty() && !t.right.empty()
            && widthsAcross(absorbFull, t.apex, t.towardFold, std::max(10.0, limbGaps[i]), w50, w25))
            f.apexWidth_px = corrected(w50);
        out.loops.push_back(f);
    }
    return out;
}

LoopShape loopShape(const LoopTrace &t, const LoopFit &fit)
{
    (void)fit;
    // Limbs that meet below the arc and part again cross each other.
    if (!t.left.empty() && !t.right.empty()) {
        bool apart = false, met = false;
        for (const cv::Point2f &p : t.left) {
            double best = 1e9;
            for (const cv::Point2f &q : t.right)
                if (std::abs(q.y - p.y) < 1.0f || true)
                    best = std::min(best, double(std::hypot(q.x - p.x, q.y - p.y)));
            if (best < 1.5)
                met = apart;
            else if (met)
                return LoopShape::Crossing;
            else
                apart = true;
        }
    }
    // A limb that wanders from its straight course by more than its own width meanders.
    for (const std::vector<cv::Point2f> *limb : {&t.left, &t.right, &t.streak}) {
        if (limb->size() < 12)
            continue;
        const cv::Point2f a = limb->front(), b = limb->back();
        const cv::Point2f d = b - a;
        const float len = std::hypot(d.x, d.y);
        if (len <= 0)
            continue;
        double dev = 0;
        for (const cv::Point2f &p : *limb)
            dev = std::max(dev, double(std::abs((p - a).cross(d)) / len));
        if (dev > 0.12 * len + 4)
            return LoopShape::Tortuous;
    }
    if (t.peaks >= 2)
        return LoopShape::Branched;
    return LoopShape::Hairpin;
}

std::vector<Finding> findFindings(const Measurement &m, const std::vector<LoopTrace> &traces, const VesselMap &map)
{
    std::vector<Finding> out;
    const double um = m.umPerPixel;
    for (const Loop &l : m.loops) {
        double widest = 0;
        for (const Limb *limb : {&l.left, &l.right})
            if (limb->measured)
                widest = std::max(widest, limb->width_px * um);
        const double apex = l.apexWidth_px * um;
        if (apex >= 50)
            out.push_back({FindingKind::GiantLoop, l.apex, l.apex, apex});
        else if (widest >= 20 && widest < 50)
            out.push_back({FindingKind::DilatedLoop, l.apex, l.apex, widest});
    }

    // Deposits: absorbing, off the long vessels, just beyond an apex. A round deposit can pass
    // as a short piece of vessel in the mask: only pieces longer than 70 µm are vessels here.
    cv::Mat deposit = map.absorb > float(std::max(0.06, 6 * map.noise));
    cv::Mat vesselLabels, vesselStats, vesselCentres;
    const int nv = cv::connectedComponentsWithStats(map.mask, vesselLabels, vesselStats, vesselCentres, 8, CV_32S);
    cv::Mat longVessels = cv::Mat::zeros(map.mask.size(), CV_8U);
    const int longSide = int(70 / kWorkingUmPerPixel);
    for (int y = 0; y < map.mask.rows; ++y) {
        const int *l = vesselLabels.ptr<int>(y);
        uchar *o = longVessels.ptr<uchar>(y);
        for (int x = 0; x < map.mask.cols; ++x)
            if (l[x] > 0 && l[x] < nv
                && std::max(vesselStats.at<int>(l[x], cv::CC_STAT_WIDTH), vesselStats.at<int>(l[x], cv::CC_STAT_HEIGHT)) >= longSide)
                o[x] = 255;
    }
    cv::Mat vessels;
    cv::dilate(longVessels, vessels, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    deposit.setTo(0, vessels);
    deposit.setTo(0, map.glare);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(deposit, labels, stats, centroids, 8, CV_32S);
    const double minArea = 150.0 / (kWorkingUmPerPixel * kWorkingUmPerPixel);
    // Blood's colour: far more green absorbed than red; the gaps between keratin fibres are grey.
    std::vector<double> sumG(std::size_t(n), 0), sumR(std::size_t(n), 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int *l = labels.ptr<int>(y);
        const float *g = map.absorb.ptr<float>(y);
        const float *r = map.absorbRed.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (l[x]) {
                sumG[std::size_t(l[x])] += g[x];
                sumR[std::size_t(l[x])] += r[x];
            }
    }
    for (int i = 1; i < n; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_AREA) < minArea || sumR[std::size_t(i)] > 0.7 * sumG[std::size_t(i)])
            continue;
        const cv::Point2d c((centroids.at<double>(i, 0) + 0.5) / map.scale - 0.5,
                            (centroids.at<double>(i, 1) + 0.5) / map.scale - 0.5);
        for (const LoopTrace &t : traces) {
            const cv::Point2d d(c.x - t.apex.x, c.y - t.apex.y);
            const double ahead = (d.x * t.towardFold.x + d.y * t.towardFold.y) * um;
            const double side = std::abs(d.x * t.towardFold.y - d.y * t.towardFold.x) * um;
            if (ahead > 0 && ahead < 100 && side < 60) {
                const double size = std::sqrt(stats.at<int>(i, cv::CC_STAT_AREA)) * kWorkingUmPerPixel;
                out.push_back({FindingKind::Microhaemorrhage, QPointF(c.x, c.y), QPointF(c.x, c.y), size});
                break;
            }
        }
    }

    // Stretches of the distal row without a loop.
    std::vector<QPointF> row;
    for (const Loop &l : m.loops)
        if (l.distal)
            row.push_back(l.apex);
    for (std::size_t i = 1; i < row.size(); ++i) {
        const double gap = std::hypot(row[i].x() - row[i - 1].x(), row[i].y() - row[i - 1].y()) * um;
        if (gap > 500)
            out.push_back({FindingKind::AvascularGap, row[i - 1], row[i], gap});
    }
    return out;
}

} // namespace analysis
