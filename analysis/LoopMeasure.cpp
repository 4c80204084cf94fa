// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary measuring engine: the loops of a picture, their limbs and the figures of the field.
//
// How a picture is measured, and why this way:
// 1. Green channel. Haemoglobin absorbs green most, so a loop is darkest there whatever the skin
//    tone; red carries little of the vessel and blue much of the noise.
// 2. Illumination flattening. The background is a grey closing of the (lightly smoothed) green
//    channel with a square wider than two touching limbs, then smoothed: it follows the lamp's
//    fall-off and the skin tone but not the loops. The contrast is (background - green) /
//    background, a relative absorption that no longer depends on brightness or gradient.
// 3. Segmentation. Otsu's threshold on the smoothed contrast, never below a floor, then a small
//    opening (noise specks) and closing (gaps between flowing cells). Anything lower than a loop
//    can be (the frame stamp of the virtual capture machine, dirt) is dropped.
// 4. Hairpins. A component is one loop or several that touch. Its apexes are the peaks of its
//    upper outline (the topmost pixel of each column) that stand out by more than a fraction of
//    a limb width: two touching loops leave a saddle an arc radius deep between their tops, a
//    ragged edge leaves none. A skeleton finds the same tops but sprouts spurs on noisy edges;
//    the outline is cheaper and steadier. An apex on the top edge is a loop cut off: not counted.
// 5. Limbs. Below an apex the loop's hole opens; the runs either side are followed down row by
//    row. A limb's width is the full width at half of its typical peak contrast, on a contrast
//    map smoothed only along the limbs, so that blur and the threshold do not move its edges;
//    it is corrected for lean by the local slope of the centre line and is the median over the
//    rows where the limb stands free (rows where it touches a neighbour are left out).
// 6. Rows. A loop whose apex lies below the end of another loop's limbs belongs to a row further
//    from the nail fold. The density counts the distal row, per mm of picture width, as the
//    field counts it.
#include "analysis/LoopMeasure.h"

#include "analysis/AnalysisLog.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {
namespace {

struct Run {
    int l = 0;  // first column
    int r = 0;  // last column
    int width() const { return r - l + 1; }
    double centre() const { return 0.5 * (l + r); }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) {
        m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid)));
    }
    return m;
}

int oddAtLeast(int n)
{
    return n % 2 == 0 ? n + 1 : n;
}

// The run of component id in row y that holds column x, if any.
bool runAt(const cv::Mat &labels, int id, int y, int x, Run &run)
{
    const int *row = labels.ptr<int>(y);
    if (x < 0 || x >= labels.cols || row[x] != id)
        return false;
    int l = x;
    int r = x;
    while (l > 0 && row[l - 1] == id)
        --l;
    while (r + 1 < labels.cols && row[r + 1] == id)
        ++r;
    run = {l, r};
    return true;
}

// The run of component id in row y nearest to column x within reach; false when none.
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

// The first run of component id in row y met going from column x in direction dir (-1, +1).
bool sideRun(const cv::Mat &labels, int id, int y, int x, int dir, double reach, Run &run)
{
    const int *row = labels.ptr<int>(y);
    for (int c = x, steps = 0; c >= 0 && c < labels.cols && steps <= reach; c += dir, ++steps)
        if (row[c] == id)
            return runAt(labels, id, y, c, run);
    return false;
}

// One followed limb: per row its run in the mask.
struct LimbTrack {
    std::vector<int> ys;
    std::vector<Run> runs;
    std::vector<double> centres;
};

// Follows a limb from row y0 (where it is run `start`) down to yEnd. outward is -1 for a left
// limb (its neighbours lie to the left) and +1 for a right one.
LimbTrack followLimb(const cv::Mat &labels, int id, int y0, int yEnd, Run start, int outward,
                     double wEst)
{
    LimbTrack t;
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
        const double own = widths.size() >= 5 ? median(widths) : wEst;
        double c = run.centre();
        // A run much wider than the limb has met a neighbour: keep to the limb's inner edge,
        // which the neighbour does not touch.
        if (run.width() > 1.5 * own)
            c = outward < 0 ? run.r - 0.5 * own + 0.5 : run.l + 0.5 * own - 0.5;
        else
            widths.push_back(run.width());
        if (!t.centres.empty()) {
            const double step = c - t.centres.back();
            slope = 0.8 * slope + 0.2 * step / std::max(1, y - t.ys.back());
        }
        centre = c;
        t.ys.push_back(y);
        t.runs.push_back(run);
        t.centres.push_back(c);
    }
    return t;
}

// Per-row width across a limb: the full width at half the reference peak contrast, searched
// outward from the run's strongest pixel. Returns false when the profile never falls to half.
bool halfMaxWidth(const cv::Mat &fine, int y, const Run &run, double level, double &left,
                  double &right, double &peakOut)
{
    const float *c = fine.ptr<float>(y);
    const int cols = fine.cols;
    int peak = std::clamp(int(std::lround(run.centre())), 0, cols - 1);
    for (int x = std::max(0, run.l - 1); x <= std::min(cols - 1, run.r + 1); ++x)
        if (c[x] > c[peak])
            peak = x;
    peakOut = c[peak];
    if (c[peak] < level)
        return false;
    const int reach = run.width() + 3;
    int x = peak;
    while (x > 0 && peak - x <= reach && c[x - 1] >= level)
        --x;
    if (x == 0 || peak - x > reach)
        return false;
    left = (x - 1) + (level - c[x - 1]) / std::max(1e-6f, c[x] - c[x - 1]);
    x = peak;
    while (x + 1 < cols && x - peak <= reach && c[x + 1] >= level)
        ++x;
    if (x + 1 >= cols || x - peak > reach)
        return false;
    right = x + (c[x] - level) / std::max(1e-6f, c[x] - c[x + 1]);
    return true;
}

// Local slope dx/dy of a limb's centre line around index i (least squares over ±6 rows).
double localSlope(const LimbTrack &t, std::size_t i)
{
    const std::size_t from = i >= 6 ? i - 6 : 0;
    const std::size_t to = std::min(t.ys.size() - 1, i + 6);
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    const double n = double(to - from + 1);
    for (std::size_t k = from; k <= to; ++k) {
        sy += t.ys[k];
        sx += t.centres[k];
        syy += double(t.ys[k]) * t.ys[k];
        sxy += double(t.ys[k]) * t.centres[k];
    }
    const double var = syy - sy * sy / n;
    return var > 1e-9 ? (sxy - sx * sy / n) / var : 0.0;
}

struct RowWidth {
    int y;
    double centre;
    double width;  // across the limb
    double slope;
};

struct Candidate {
    Loop loop;
    LimbTrack left;
    LimbTrack right;
    int splitRow = 0;
    double bottom = 0;
    Run splitLeft, splitRight;
    bool hasHole = false;
    int component = 0;
    int apexTop = 0;
    bool dropped = false;
};

} // namespace

Measurement measureLoops(const QImage &picture, double umPerPixel)
{
    Measurement m;
    m.umPerPixel = umPerPixel;
    if (picture.isNull()) {
        // Whoever failed to load it has said why.
        qCDebug(lcAnalysis) << "no picture to measure";
        return m;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int W = rgb.width();
    const int H = rgb.height();
    m.pictureWidth = W;
    m.pictureHeight = H;
    if (W < 32 || H < 32) {
        qCWarning(lcAnalysis) << "a picture of" << W << "x" << H
                              << "pixels is too small to measure; no loops";
        return m;
    }

    const cv::Mat view(H, W, CV_8UC3, const_cast<uchar *>(rgb.constBits()), std::size_t(rgb.bytesPerLine()));
    cv::Mat green;
    cv::extractChannel(view, green, 1);
    cv::Mat g;
    green.convertTo(g, CV_32F);
    cv::Mat gs;
    cv::GaussianBlur(g, gs, cv::Size(0, 0), 1.0);

    // 2. background and contrast
    const int k = oddAtLeast(std::max(15, std::min(W, H) / 12));
    cv::Mat bg;
    cv::morphologyEx(gs, bg, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    cv::blur(bg, bg, cv::Size(k, k));
    cv::max(bg, 1.0, bg);
    cv::Mat smooth = (bg - gs) / bg;
    cv::Mat fine = (bg - g) / bg;
    cv::blur(fine, fine, cv::Size(1, 3));  // along the (mostly upright) limbs only

    // 3. mask
    cv::Mat smooth8;
    smooth.convertTo(smooth8, CV_8U, 255.0);
    cv::Mat unused;
    const double otsu = cv::threshold(smooth8, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double level = std::max(otsu, 0.06 * 255.0);
    cv::Mat mask;
    cv::threshold(smooth8, mask, level, 255, cv::THRESH_BINARY);
    const cv::Mat small = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, small);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, small);

    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);

    // A typical limb width: the median length of the mask's horizontal runs.
    std::vector<double> runLengths;
    for (int y = 0; y < H; y += 2) {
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
    const int minHeight = std::max(12, H / 12);
    // Low enough for a loop whose shoulder is half hidden by a touching neighbour; a bump on a
    // ragged arc that passes it finds the same hole and limbs as its loop and is merged below.
    const double minProminence = 2.5;

    // 4. apexes, 5. limbs
    std::vector<Candidate> found;
    auto makeCandidate = [&](int id, int xa, int apexTop, int y1) {
        Candidate cand;
        int ys = apexTop;
        while (ys <= y1 && labels.ptr<int>(ys)[xa] == id)
            ++ys;
        const double thickness = ys - apexTop;
        cand.loop.apex = QPointF(xa, apexTop + 0.5 * std::min(thickness, 2.0 * wEst) - 0.5);
        cand.splitRow = ys;
        cand.bottom = y1;
        Run lr, rr;
        if (ys <= y1 && sideRun(labels, id, ys, xa, -1, 4 * wEst + 4, lr)
            && sideRun(labels, id, ys, xa, +1, 4 * wEst + 4, rr)) {
            cand.left = followLimb(labels, id, ys, y1, lr, -1, wEst);
            cand.right = followLimb(labels, id, ys, y1, rr, +1, wEst);
            if (!cand.left.ys.empty() && !cand.right.ys.empty())
                cand.bottom = std::max(cand.left.ys.back(), cand.right.ys.back());
        }
        cand.splitLeft = lr;
        cand.splitRight = rr;
        cand.hasHole = !cand.left.ys.empty() && !cand.right.ys.empty();
        cand.component = id;
        cand.apexTop = apexTop;
        return cand;
    };
    for (int id = 1; id < n; ++id) {
        const int x0 = stats.at<int>(id, cv::CC_STAT_LEFT);
        const int y0 = stats.at<int>(id, cv::CC_STAT_TOP);
        const int bw = stats.at<int>(id, cv::CC_STAT_WIDTH);
        const int bh = stats.at<int>(id, cv::CC_STAT_HEIGHT);
        if (bh < minHeight)
            continue;
        const int y1 = y0 + bh - 1;

        // Upper outline: -top per column, far below anything for columns without the component.
        constexpr double kNone = -1e9;
        std::vector<double> h(std::size_t(bw), kNone);
        for (int c = 0; c < bw; ++c) {
            for (int y = y0; y <= y1; ++y)
                if (labels.ptr<int>(y)[x0 + c] == id) {
                    h[std::size_t(c)] = -y;
                    break;
                }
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
                double minLeft = kNone;
                double lowest = top;
                int a = i - 1;
                for (; a >= 0 && h[std::size_t(a)] <= top; --a)
                    lowest = std::min(lowest, h[std::size_t(a)]);
                minLeft = a < 0 ? kNone : lowest;
                lowest = top;
                int b = j + 1;
                for (; b < bw && h[std::size_t(b)] <= top; ++b)
                    lowest = std::min(lowest, h[std::size_t(b)]);
                const double minRight = b >= bw ? kNone : lowest;
                const double prominence = top - std::max(minLeft, minRight);
                const int apexTop = int(-top);
                if (prominence >= minProminence && apexTop > 0)
                    found.push_back(makeCandidate(id, x0 + (i + j) / 2, apexTop, y1));
            }
            i = j + 1;
        }

        // A loop fused along one side to a taller neighbour can hide its top in the outline;
        // its hole still shows: background capped by an arc with a limb either side. Tops of
        // holes that no loop found above claims become loops too.
        const double reach = 4 * wEst + 4;
        std::vector<std::pair<int, int>> holeTops;  // (x, first background row under the arc)
        for (int x = x0; x < x0 + bw; ++x) {
            for (int y = y0 + 1; y <= y1 - minHeight; ++y) {
                if (labels.ptr<int>(y)[x] == id || labels.ptr<int>(y - 1)[x] != id)
                    continue;
                Run l, r;
                const int below = std::min(y + 2, y1);
                if (sideRun(labels, id, below, x, -1, reach, l) && sideRun(labels, id, below, x, +1, reach, r))
                    holeTops.push_back({x, y});
            }
        }
        std::sort(holeTops.begin(), holeTops.end());
        std::vector<bool> used(holeTops.size(), false);
        for (std::size_t s0 = 0; s0 < holeTops.size(); ++s0) {
            if (used[s0])
                continue;
            // One arc's underside: neighbouring columns whose hole tops differ by little.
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
            // An arc's underside falls away on both sides of its top; the lower edge of a
            // leaning limb only falls one way.
            if (holeTops[arc.front()].second < hy + 2 || holeTops[arc.back()].second < hy + 2)
                continue;
            bool claimed = false;
            for (const Candidate &c : found)
                if (c.component == id && c.hasHole && hx > c.splitLeft.r && hx < c.splitRight.l)
                    claimed = true;
            if (claimed)
                continue;
            int top = hy - 1;
            while (top > 0 && labels.ptr<int>(top - 1)[hx] == id)
                --top;
            if (top <= 0)
                continue;  // the arc reaches the picture's edge: a loop cut off
            Candidate cand = makeCandidate(id, hx, top, y1);
            // A real hole runs down between two limbs that stay apart; a nook between an arc
            // and a touching neighbour closes at once.
            int apart = 0;
            for (std::size_t i = 0, j = 0; i < cand.left.ys.size() && j < cand.right.ys.size();) {
                if (cand.left.ys[i] < cand.right.ys[j]) {
                    ++i;
                } else if (cand.left.ys[i] > cand.right.ys[j]) {
                    ++j;
                } else {
                    apart += cand.right.runs[j].l > cand.left.runs[i].r
                             && cand.right.centres[j] - cand.left.centres[i] >= 0.8 * wEst;
                    ++i;
                    ++j;
                }
            }
            if (cand.hasHole && apart >= minHeight / 2)
                found.push_back(std::move(cand));
        }
    }

    // Two tops over one hole and its limbs are one loop (a bump on its arc): keep the higher.
    for (std::size_t a = 0; a < found.size(); ++a)
        for (std::size_t b = 0; b < found.size(); ++b) {
            if (a == b || found[a].dropped || found[b].dropped || found[a].component != found[b].component
                || !found[a].hasHole)
                continue;
            const double xb = found[b].loop.apex.x();
            if (xb >= found[a].splitLeft.l && xb <= found[a].splitRight.r && found[b].apexTop >= found[a].apexTop)
                found[b].dropped = true;
        }
    found.erase(std::remove_if(found.begin(), found.end(), [](const Candidate &c) { return c.dropped; }), found.end());

    // Limb rows that stand free: not much wider than limbs usually are in this picture.
    std::vector<double> allRuns;
    for (const Candidate &c : found)
        for (const LimbTrack *t : {&c.left, &c.right})
            for (const Run &r : t->runs)
                allRuns.push_back(r.width());
    const double wRef = allRuns.empty() ? wEst : median(allRuns);

    auto measureLimb = [&](const LimbTrack &t, int splitRow, double gapHalf, Limb &limb,
                           std::vector<RowWidth> &rows) {
        for (std::size_t i = 0; i < t.ys.size(); i += 2)
            limb.centreLine.push_back(QPointF(t.centres[i], t.ys[i]));
        if (t.ys.empty())
            return;
        const int first = splitRow + int(std::ceil(gapHalf));
        const int last = t.ys.back() - int(std::ceil(wRef));
        std::vector<std::size_t> usable;
        std::vector<double> peaks;
        for (std::size_t i = 0; i < t.ys.size(); ++i) {
            if (t.ys[i] < first || t.ys[i] > last || t.runs[i].width() > 1.5 * wRef)
                continue;
            usable.push_back(i);
            const float *c = fine.ptr<float>(t.ys[i]);
            float p = 0;
            for (int x = std::max(0, t.runs[i].l); x <= std::min(W - 1, t.runs[i].r); ++x)
                p = std::max(p, c[x]);
            peaks.push_back(p);
        }
        const double half = 0.5 * median(peaks);
        std::vector<double> widths;
        for (std::size_t i : usable) {
            double l = 0, r = 0, p = 0;
            if (!halfMaxWidth(fine, t.ys[i], t.runs[i], half, l, r, p))
                continue;
            const double s = localSlope(t, i);
            const double w = (r - l) / std::sqrt(1 + s * s);
            rows.push_back({t.ys[i], 0.5 * (l + r), w, s});
            widths.push_back(w);
        }
        if (widths.size() >= 5) {
            limb.width_px = median(widths);
            limb.measured = true;
        }
    };

    for (Candidate &c : found) {
        double gapHalf = wRef;
        if (!c.left.centres.empty() && !c.right.centres.empty()) {
            std::vector<double> gaps;
            for (std::size_t i = 0, j = 0; i < c.left.ys.size() && j < c.right.ys.size();) {
                if (c.left.ys[i] < c.right.ys[j])
                    ++i;
                else if (c.left.ys[i] > c.right.ys[j])
                    ++j;
                else
                    gaps.push_back(0.5 * (c.right.centres[j++] - c.left.centres[i++]));
            }
            gapHalf = std::max(gapHalf, median(gaps));
        }
        std::vector<RowWidth> leftRows, rightRows;
        measureLimb(c.left, c.splitRow, gapHalf, c.loop.left, leftRows);
        measureLimb(c.right, c.splitRow, gapHalf, c.loop.right, rightRows);

        std::vector<double> loopWidths;
        for (std::size_t i = 0, j = 0; i < leftRows.size() && j < rightRows.size();) {
            if (leftRows[i].y < rightRows[j].y) {
                ++i;
            } else if (leftRows[i].y > rightRows[j].y) {
                ++j;
            } else {
                const RowWidth &a = leftRows[i++];
                const RowWidth &b = rightRows[j++];
                const double s = 0.5 * (a.slope + b.slope);
                loopWidths.push_back((b.centre - a.centre) / std::sqrt(1 + s * s) + 0.5 * (a.width + b.width));
            }
        }
        if (loopWidths.size() >= 5) {
            c.loop.loopWidth_px = median(loopWidths);
            c.loop.loopMeasured = true;
        }
    }

    // 6. rows
    double highestEnd = std::numeric_limits<double>::max();
    for (const Candidate &c : found)
        highestEnd = std::min(highestEnd, c.bottom);
    for (Candidate &c : found)
        c.loop.distal = c.loop.apex.y() < highestEnd;
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.loop.distal != b.loop.distal)
            return a.loop.distal;
        return a.loop.apex.x() < b.loop.apex.x();
    });

    double limbSum = 0, loopSum = 0;
    int limbs = 0, loops = 0;
    for (Candidate &c : found) {
        for (const Limb *l : {&c.loop.left, &c.loop.right})
            if (l->measured) {
                limbSum += l->width_px;
                ++limbs;
            }
        if (c.loop.loopMeasured) {
            loopSum += c.loop.loopWidth_px;
            ++loops;
        }
        if (c.loop.distal)
            ++m.distalCount;
        m.loops.push_back(std::move(c.loop));
    }
    m.measurable = true;
    m.refusal = Refusal::None;
    m.foldLine = {QPointF(0, 0), QPointF(W, 0)};
    m.foldLineLength_mm = W * umPerPixel / 1000.0;
    m.count = int(m.loops.size());
    const double widthMm = W * umPerPixel / 1000.0;
    m.densityPerMm = widthMm > 0 ? m.distalCount / widthMm : 0;
    m.hasLimbWidth = limbs > 0;
    m.hasLoopWidth = loops > 0;
    m.meanLimbWidthUm = limbs > 0 ? limbSum / limbs * umPerPixel : 0;
    m.meanLoopWidthUm = loops > 0 ? loopSum / loops * umPerPixel : 0;
    qCDebug(lcAnalysis) << "measured a picture of" << W << "x" << H << "at" << umPerPixel
                        << "um per pixel:" << m.count << "loops," << m.distalCount << "distal";
    return m;
}

} // namespace analysis
