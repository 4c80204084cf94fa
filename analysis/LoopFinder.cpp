// SPDX-License-Identifier: GPL-2.0-or-later
// Loops in a frame turned so that the nail fold lies at the top: apexes, limbs and rows.
//
// In the turned frame every loop points up, whatever the angle the probe was held at, so an
// apex is a peak of a vessel's upper outline (the topmost vessel pixel of each column):
// - a peak counts when it stands out of its outline by 5 µm and a vessel runs down from it for
//   60 µm; a peak on the frame's edge is a loop cut off by the picture;
// - a loop fused along one side to a taller neighbour hides its top in the outline, but its hole
//   shows: background capped by an arc with a limb either side;
// - tops of one arc are one loop: two peaks whose outline dips little between them (a giant,
//   twisted or blurred arc), or closer than 30 µm (the two limbs of a loop whose arc is too faint
//   to join them).
// Limbs are followed down row by row from below the arc; a loop whose limbs merged into one
// streak (no hole at this scale) keeps the streak's centre.
#include "analysis/LoopFinder.h"
#include "analysis/Median.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {
namespace {

// Sizes at the working scale.
constexpr double um(double micrometres) { return micrometres / kWorkingUmPerPixel; }

struct Run {
    int l = 0;
    int r = 0;
    int width() const { return r - l + 1; }
    double centre() const { return 0.5 * (l + r); }
};

bool runAt(const cv::Mat &labels, int id, int y, int x, Run &run)
{
    const int *row = labels.ptr<int>(y);
    if (x < 0 || x >= labels.cols || row[x] != id)
        return false;
    int l = x, r = x;
    while (l > 0 && row[l - 1] == id)
        --l;
    while (r + 1 < labels.cols && row[r + 1] == id)
        ++r;
    run = {l, r};
    return true;
}

bool nearestRun(const cv::Mat &labels, int id, int y, double x, double reach, Run &run)
{
    const int from = std::max(0, int(std::floor(x - reach)));
    const int to = std::min(labels.cols - 1, int(std::ceil(x + reach)));
    const int *row = labels.ptr<int>(y);
    double best = std::numeric_limits<double>::max();
    bool found = false;
    for (int c = from; c <= to; ++c) {
        if (row[c] != id)
            continue;
        Run r;
        runAt(labels, id, y, c, r);
        const double d = x < r.l ? r.l - x : (x > r.r ? x - r.r : 0.0);
        if (d < best) {
            best = d;
            run = r;
            found = true;
        }
        c = r.r;
    }
    return found && best <= reach;
}

bool sideRun(const cv::Mat &labels, int id, int y, int x, int dir, double reach, Run &run)
{
    const int *row = labels.ptr<int>(y);
    for (int c = x, steps = 0; c >= 0 && c < labels.cols && steps <= reach; c += dir, ++steps)
        if (row[c] == id)
            return runAt(labels, id, y, c, run);
    return false;
}

// Follows a limb from row y0 (run `start`) down to yEnd. outward: -1 left limb, +1 right.
FrameLimb followLimb(const cv::Mat &labels, int id, int y0, int yEnd, Run start, int outward, double wEst)
{
    FrameLimb t;
    double centre = start.centre();
    double slope = 0;
    int misses = 0;
    std::vector<double> widths;
    const int maxMisses = std::max(4, int(wEst));
    for (int y = y0; y <= yEnd; ++y) {
        const double predicted = centre + slope;
        Run run;
        if (y == y0) {
            run = start;
        } else if (!nearestRun(labels, id, y, predicted, 0.75 * wEst + 2, run)) {
            if (++misses > maxMisses)
                break;
            centre = predicted;
            continue;
        }
        misses = 0;
        // Until the limb has shown its own width, the run it starts from stands for it: a
        // giant limb is many times the picture's typical vessel.
        const double own = widths.size() >= 5 ? median(widths) : std::max(wEst, double(start.width()));
        double c = run.centre();
        // A run much wider than the limb has met a neighbour: keep to the limb's inner edge.
        if (run.width() > 1.5 * own && outward != 0)
            c = outward < 0 ? run.r - 0.5 * own + 0.5 : run.l + 0.5 * own - 0.5;
        else
            widths.push_back(run.width());
        if (!t.centre.empty()) {
            const double step = c - t.centre.back().x;
            slope = 0.8 * slope + 0.2 * step / std::max(1.0, y - double(t.centre.back().y));
        }
        centre = c;
        t.centre.push_back(cv::Point2f(float(c), float(y)));
        t.runWidth.push_back(float(run.width()));
    }
    return t;
}

struct Candidate {
    FrameLoop loop;
    int component = 0;
    int splitRow = 0;
    Run splitLeft, splitRight;
    bool dropped = false;
};

// Whether the frame shows the picture at (x, y) and a few pixels above: an apex there is not a
// loop cut by the picture's edge.
bool insideAbove(const FoldFrame &frame, int x, int y, int reach)
{
    return frame.valid(x, y) && frame.valid(x, y - reach);
}

} // namespace

FoldFrame turnToFold(const VesselMap &map, double rotation_deg)
{
    FoldFrame f;
    f.rotation_deg = rotation_deg;
    const double phi = rotation_deg * M_PI / 180.0;
    // n points toward the fold, t along it (left to right with the fold at the top).
    const double nx = std::sin(phi), ny = -std::cos(phi);
    const double tx = std::cos(phi), ty = std::sin(phi);
    const double W = map.mask.cols, H = map.mask.rows;
    const double cx = 0.5 * (W - 1), cy = 0.5 * (H - 1);
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (double px : {0.0, W - 1})
        for (double py : {0.0, H - 1}) {
            const double qx = tx * (px - cx) + ty * (py - cy);
            const double qy = -(nx * (px - cx) + ny * (py - cy));
            xmin = std::min(xmin, qx);
            xmax = std::max(xmax, qx);
            ymin = std::min(ymin, qy);
            ymax = std::max(ymax, qy);
        }
    const int outW = int(std::ceil(xmax - xmin)) + 3;
    const int outH = int(std::ceil(ymax - ymin)) + 3;
    const double ox = -xmin + 1, oy = -ymin + 1;
    f.toFrame = (cv::Mat_<double>(2, 3) << tx, ty, -tx * cx - ty * cy + ox,
                 -nx, -ny, nx * cx + ny * cy + oy);
    cv::invertAffineTransform(f.toFrame, f.toWorking);
    cv::warpAffine(map.mask, f.mask, f.toFrame, cv::Size(outW, outH), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    f.absorb = map.absorb;
    return f;
}

cv::Point2d FoldFrame::toWorkingPoint(double x, double y) const
{
    const double *a = toWorking.ptr<double>(0);
    const double *b = toWorking.ptr<double>(1);
    return {a[0] * x + a[1] * y + a[2], b[0] * x + b[1] * y + b[2]};
}

bool FoldFrame::valid(double x, double y) const
{
    // One pixel in from the picture's edge, so that a vessel running off it is not a top.
    const cv::Point2d w = toWorkingPoint(x, y);
    return w.x >= 1 && w.y >= 1 && w.x <= absorb.cols - 2 && w.y <= absorb.rows - 2;
}

float FoldFrame::absorbAt(double x, double y) const
{
    const cv::Point2d w = toWorkingPoint(x, y);
    const int xi = int(std::lround(w.x)), yi = int(std::lround(w.y));
    if (xi < 0 || yi < 0 || xi >= absorb.cols || yi >= absorb.rows)
        return 0;
    return absorb.at<float>(yi, xi);
}

std::vector<FrameLoop> findLoops(const FoldFrame &frame)
{
    const cv::Mat &mask = frame.mask;
    const int W = mask.cols;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);

    std::vector<double> runLengths;
    for (int y = 0; y < mask.rows; y += 2) {
        const uchar *row = mask.ptr<uchar>(y);
        for (int x = 0; x < W;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int e = x;
            while (e < W && row[e])
                ++e;
            if (e - x >= 2)
                runLengths.push_back(e - x);
            x = e;
        }
    }
    const double wEst = std::max(3.0, median(runLengths));
    const int minDepth = int(um(60));
    const double minProminence = um(5);
    const int edgeReach = int(um(6));

    std::vector<Candidate> found;
    auto makeCandidate = [&](int id, int xa, int apexTop, int y1) {
        Candidate cand;
        int ys = apexTop;
        while (ys <= y1 && labels.ptr<int>(ys)[xa] == id)
            ++ys;
        const double thickness = ys - apexTop;
        cand.loop.apexTop = apexTop;
        cand.loop.apex = cv::Point2f(float(xa), float(apexTop + 0.5 * std::min(thickness, 2.0 * wEst) - 0.5));
        cand.splitRow = ys;
        cand.component = id;
        Run lr, rr;
        const double reach = 4 * wEst + 4;
        if (ys <= y1 && sideRun(labels, id, ys, xa, -1, reach, lr) && sideRun(labels, id, ys, xa, +1, reach, rr)) {
            cand.loop.left = followLimb(labels, id, ys, y1, lr, -1, wEst);
            cand.loop.right = followLimb(labels, id, ys, y1, rr, +1, wEst);
        }
        cand.splitLeft = lr;
        cand.splitRight = rr;
        cand.loop.hole = !cand.loop.left.centre.empty() && !cand.loop.right.centre.empty()
                         && cand.loop.left.centre.size() >= 4 && cand.loop.right.centre.size() >= 4;
        cand.loop.turnsBack = cand.loop.hole && ys - apexTop <= std::max(3.0, 2.5 * wEst);
        if (!cand.loop.hole) {
            cand.loop.left = {};
            cand.loop.right = {};
            Run top;
            if (runAt(labels, id, apexTop, xa, top))
                cand.loop.streak = followLimb(labels, id, apexTop, y1, top, 0, wEst);
        }
        // How far the vessel runs down, and the arc's width near the top.
        double bottom = apexTop;
        for (const FrameLimb *l : {&cand.loop.left, &cand.loop.right, &cand.loop.streak})
            if (!l->centre.empty())
                bottom = std::max(bottom, double(l->centre.back().y));
        cand.loop.depth = bottom - apexTop;
        const int probe = std::min(y1, apexTop + int(std::max(2.0, wEst)));
        Run arc;
        if (nearestRun(labels, id, probe, xa, wEst, arc))
            cand.loop.span = arc.width();
        if (cand.loop.hole)
            cand.loop.span = std::max(cand.loop.span, double(rr.r - lr.l + 1));
        // A foot fades as the limb dives into the skin; an apex near the surface does not.
        auto meanAlong = [&](double from, double to) {
            double sum = 0;
            int k = 0;
            for (const FrameLimb *l : {&cand.loop.left, &cand.loop.right, &cand.loop.streak})
                for (const cv::Point2f &p : l->centre)
                    if (p.y - apexTop >= from && p.y - apexTop < to) {
                        sum += frame.absorbAt(p.x, p.y);
                        ++k;
                    }
            return k > 0 ? sum / k : 0.0;
        };
        const double head = std::max(double(frame.absorbAt(xa, apexTop + std::min(int(wEst / 2), y1 - apexTop))),
                                     meanAlong(0, um(20)));
        const double further = meanAlong(um(40), um(80));
        cand.loop.endStrength = further > 0 ? head / further : 1.0;
        return cand;
    };

    for (int id = 1; id < n; ++id) {
        const int x0 = stats.at<int>(id, cv::CC_STAT_LEFT);
        const int y0 = stats.at<int>(id, cv::CC_STAT_TOP);
        const int bw = stats.at<int>(id, cv::CC_STAT_WIDTH);
        const int bh = stats.at<int>(id, cv::CC_STAT_HEIGHT);
        if (bh < minDepth)
            continue;
        const int y1 = y0 + bh - 1;

        constexpr double kNone = -1e9;
        std::vector<double> h(std::size_t(bw), kNone);
        for (int c = 0; c < bw; ++c)
            for (int y = y0; y <= y1; ++y)
                if (labels.ptr<int>(y)[x0 + c] == id) {
                    h[std::size_t(c)] = -y;
                    break;
                }
        for (int i = 0; i < bw;) {
            if (h[std::size_t(i)] == kNone) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < bw && h[std::size_t(j + 1)] == h[std::size_t(i)])
                ++j;
            const double top = h[std::size_t(i)];
            const bool risesLeft = i == 0 || h[std::size_t(i - 1)] < top;
            const bool fallsRight = j == bw - 1 || h[std::size_t(j + 1)] < top;
            if (risesLeft && fallsRight) {
                double lowest = top;
                int a = i - 1;
                for (; a >= 0 && h[std::size_t(a)] <= top; --a)
                    lowest = std::min(lowest, h[std::size_t(a)]);
                const double minLeft = a < 0 ? kNone : lowest;
                lowest = top;
                int b = j + 1;
                for (; b < bw && h[std::size_t(b)] <= top; ++b)
                    lowest = std::min(lowest, h[std::size_t(b)]);
                const double minRight = b >= bw ? kNone : lowest;
                const double prominence = top - std::max(minLeft, minRight);
                const int apexTop = int(-top);
                const int xa = x0 + (i + j) / 2;
                if (prominence >= minProminence && insideAbove(frame, xa, apexTop, edgeReach))
                    found.push_back(makeCandidate(id, xa, apexTop, y1));
            }
            i = j + 1;
        }

        // Holes whose top no loop above claims: a loop fused to a taller neighbour.
        const double reach = 4 * wEst + 4;
        std::vector<std::pair<int, int>> holeTops;
        for (int x = x0; x < x0 + bw; ++x)
            for (int y = y0 + 1; y <= y1 - minDepth / 2; ++y) {
                if (labels.ptr<int>(y)[x] == id || labels.ptr<int>(y - 1)[x] != id)
                    continue;
                Run l, r;
                const int below = std::min(y + 2, y1);
                if (sideRun(labels, id, below, x, -1, reach, l) && sideRun(labels, id, below, x, +1, reach, r))
                    holeTops.push_back({x, y});
            }
        std::sort(holeTops.begin(), holeTops.end());
        std::vector<bool> used(holeTops.size(), false);
        for (std::size_t s0 = 0; s0 < holeTops.size(); ++s0) {
            if (used[s0])
                continue;
            std::vector<std::size_t> arc{s0};
            used[s0] = true;
            for (std::size_t t = s0 + 1; t < holeTops.size(); ++t) {
                const auto &last = holeTops[arc.back()];
                if (holeTops[t].first > last.first + 1)
                    break;
                if (!used[t] && holeTops[t].first == last.first + 1 && std::abs(holeTops[t].second - last.second) <= 3) {
                    arc.push_back(t);
                    used[t] = true;
                }
            }
            if (arc.size() < 3)
                continue;
            std::size_t best = arc.front();
            for (std::size_t t : arc)
                if (holeTops[t].second < holeTops[best].second)
                    best = t;
            const int hx = holeTops[best].first;
            const int hy = holeTops[best].second;
            if (holeTops[arc.front()].second < hy + 2 || holeTops[arc.back()].second < hy + 2)
                continue;
            bool claimed = false;
            for (const Candidate &c : found)
                if (c.component == id && c.loop.hole && hx > c.splitLeft.r && hx < c.splitRight.l)
                    claimed = true;
            if (claimed)
                continue;
            int top = hy - 1;
            while (top > 0 && labels.ptr<int>(top - 1)[hx] == id)
                --top;
            if (!insideAbove(frame, hx, top, edgeReach))
                continue;
            Candidate cand = makeCandidate(id, hx, top, y1);
            int apart = 0;
            const auto &L = cand.loop.left.centre;
            const auto &R = cand.loop.right.centre;
            for (std::size_t i = 0, j = 0; i < L.size() && j < R.size();) {
                if (L[i].y < R[j].y) {
                    ++i;
                } else if (L[i].y > R[j].y) {
                    ++j;
                } else {
                    apart += R[j].x - L[i].x >= 0.8 * wEst + 0.5 * (cand.loop.left.runWidth[i] + cand.loop.right.runWidth[j]) * 0.5;
                    ++i;
                    ++j;
                }
            }
            if (cand.loop.hole && apart >= minDepth / 2)
                found.push_back(std::move(cand));
        }
    }

    // Too short to be a loop: a flake, a deposit, the end of a vessel running off the edge.
    for (Candidate &c : found)
        if (c.loop.depth < minDepth)
            c.dropped = true;

    // Tops of one arc: over one hole, on an outline that hardly dips between them, or closer
    // than 30 µm. Keep the higher.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return found[a].loop.apexTop < found[b].loop.apexTop;
    });
    auto outlineDip = [&](const Candidate &a, const Candidate &b) {
        // The lowest top between the two apexes in their component; INT_MAX when a column
        // between them has none of it (not joined along the top).
        const int id = a.component;
        int lowest = 0;
        const int xl = int(std::min(a.loop.apex.x, b.loop.apex.x));
        const int xr = int(std::max(a.loop.apex.x, b.loop.apex.x));
        for (int x = xl; x <= xr; ++x) {
            int y = 0;
            while (y < labels.rows && labels.ptr<int>(y)[x] != id)
                ++y;
            if (y >= labels.rows)
                return std::numeric_limits<int>::max();
            lowest = std::max(lowest, y);
        }
        return lowest;
    };
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        Candidate &hi = found[order[oi]];
        if (hi.dropped)
            continue;
        for (std::size_t oj = oi + 1; oj < order.size(); ++oj) {
            Candidate &lo = found[order[oj]];
            if (lo.dropped)
                continue;
            const double dx = std::abs(lo.loop.apex.x - hi.loop.apex.x);
            const double dy = lo.loop.apexTop - hi.loop.apexTop;
            bool same = false;
            if (dx < um(30) && dy < um(60))
                same = true;
            // A meander of a tortuous limb: a lower peak of the same vessel, close beside its top.
            if (!same && hi.component == lo.component && dx < um(45) && dy > um(20))
                same = true;
            if (!same && hi.component == lo.component && hi.loop.hole && lo.loop.apex.x >= hi.splitLeft.l
                && lo.loop.apex.x <= hi.splitRight.r)
                same = true;
            if (!same && hi.component == lo.component && dy < dx) {
                const int dip = outlineDip(hi, lo);
                if (dip != std::numeric_limits<int>::max() && dip - lo.loop.apexTop < 0.35 * dx)
                    same = true;
            }
            if (same) {
                lo.dropped = true;
                hi.loop.peaks += 1;
            }
        }
    }

    std::vector<FrameLoop> loops;
    for (Candidate &c : found)
        if (!c.dropped)
            loops.push_back(std::move(c.loop));
    std::sort(loops.begin(), loops.end(), [](const FrameLoop &a, const FrameLoop &b) { return a.apex.x < b.apex.x; });
    return loops;
}

double FoldCurve::y(double x) const
{
    if (x < xMin)
        return a + b * xMin + c * xMin * xMin + slope(xMin) * (x - xMin);
    if (x > xMax)
        return a + b * xMax + c * xMax * xMax + slope(xMax) * (x - xMax);
    return a + b * x + c * x * x;
}

double FoldCurve::slope(double x) const
{
    x = std::clamp(x, xMin, xMax);
    return b + 2 * c * x;
}

bool fitFoldCurve(std::vector<FrameLoop> &loops, FoldCurve &curve)
{
    if (loops.size() < 2)
        return false;
    // The row nearest the fold: start from the apexes that no other apex lies above within
    // 200 µm along the fold, fit, then keep those near the line and fit again. An apex far
    // above the line (a lone detection in the cuticle) does not pull it.
    // Short detections (a flake's rim, a deposit, a vessel's end) neither place the line nor
    // count: a loop runs down at least 40 % as far as loops of this picture typically do.
    std::vector<double> depths;
    for (const FrameLoop &l : loops)
        depths.push_back(l.depth);
    std::nth_element(depths.begin(), depths.begin() + std::ptrdiff_t(depths.size() / 2), depths.end());
    const double minDepth = 0.4 * depths[depths.size() / 2];
    // A short loop whose two limbs stand apart below its arc is a loop all the same.
    loops.erase(std::remove_if(loops.begin(), loops.end(),
                               [&](const FrameLoop &l) { return l.depth < minDepth && !(l.hole && l.turnsBack && l.endStrength > 0.75); }),
                loops.end());
    if (loops.size() < 2)
        return false;
    std::vector<std::size_t> use;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        bool top = true;
        for (std::size_t j = 0; j < loops.size() && top; ++j)
            if (j != i && std::abs(loops[j].apex.x - loops[i].apex.x) < um(200) && loops[j].apex.y < loops[i].apex.y - um(20))
                top = false;
        if (top)
            use.push_back(i);
    }
    if (use.size() < 2)
        return false;
    double xmin = 1e9, xmax = -1e9;
    for (const FrameLoop &l : loops) {
        xmin = std::min(xmin, double(l.apex.x));
        xmax = std::max(xmax, double(l.apex.x));
    }
    const double xc = 0.5 * (xmin + xmax);
    const double xs = std::max(1.0, 0.5 * (xmax - xmin));
    auto fit = [&](const std::vector<std::size_t> &idx, bool quadratic, cv::Mat &coef) {
        const int k = quadratic && idx.size() >= 5 ? 3 : (idx.size() >= 2 ? 2 : 1);
        cv::Mat A(int(idx.size()) + (k == 3 ? 1 : 0), k, CV_64F), B(A.rows, 1, CV_64F);
        for (std::size_t r = 0; r < idx.size(); ++r) {
            const double u = (loops[idx[r]].apex.x - xc) / xs;
            A.at<double>(int(r), 0) = 1;
            if (k > 1)
                A.at<double>(int(r), 1) = u;
            if (k > 2)
                A.at<double>(int(r), 2) = u * u;
            B.at<double>(int(r), 0) = loops[idx[r]].apex.y;
        }
        if (k == 3) {  // a weak pull toward a straight line
            const int r = int(idx.size());
            A.at<double>(r, 0) = 0;
            A.at<double>(r, 1) = 0;
            A.at<double>(r, 2) = 1.0;
            B.at<double>(r, 0) = 0;
        }
        cv::Mat c;
        cv::solve(A, B, c, cv::DECOMP_SVD);
        coef = cv::Mat::zeros(3, 1, CV_64F);
        c.copyTo(coef.rowRange(0, c.rows));
    };
    auto yOf = [&](const cv::Mat &coef, double x) {
        const double u = (x - xc) / xs;
        return coef.at<double>(0) + coef.at<double>(1) * u + coef.at<double>(2) * u * u;
    };
    cv::Mat coef;
    fit(use, false, coef);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::size_t> next;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const double r = loops[i].apex.y - yOf(coef, loops[i].apex.x);
            if (r > -um(40) && r < um(60))
                next.push_back(i);
        }
        if (next.size() < 2)
            break;
        fit(next, true, coef);
    }
    // Back to y = a + b x + c x^2 in frame pixels.
    const double c0 = coef.at<double>(0), c1 = coef.at<double>(1) / xs, c2 = coef.at<double>(2) / (xs * xs);
    curve.a = c0 - c1 * xc + c2 * xc * xc;
    curve.b = c1 - 2 * c2 * xc;
    curve.c = c2;
    curve.xMin = xmin;
    curve.xMax = xmax;
    for (FrameLoop &l : loops)
        l.foldOffset = l.apex.y - curve.y(l.apex.x);
    // The distal row is not a ruler line: a loop set back from its neighbours still belongs to
    // it unless another loop stands well in front of it (a back row lies 150 µm and more behind
    // the distal one, its loops between or behind the front ones).
    for (FrameLoop &l : loops) {
        bool behind = l.foldOffset <= -um(120) || l.foldOffset >= um(160);
        for (const FrameLoop &o : loops) {
            const double dy = l.apex.y - o.apex.y;
            if (&o != &l && dy > um(100) && std::abs(o.apex.x - l.apex.x) < 0.6 * dy)
                behind = true;
        }
        l.distal = !behind;
    }
    return true;
}

} // namespace analysis
