// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic nail-fold pictures with a known truth, for measuring the engine's accuracy.
//
// The skin is laid out in micrometres around the picture's centre: a fold line at an angle,
// rows of loops along it, the cuticle beyond. Vessels absorb into maps (max over overlaps), the
// back rows and the plexus blurrier than the distal row; then colour, glare, optical blur,
// noise and JPEG, in the order a camera adds them. Each feature draws from its own engine, so
// switching one on does not move another, and the layout does not depend on the magnification.
#include "analysis/SyntheticLoops.h"
#include "analysis/SyntheticDrawing.h"
#include "analysis/SyntheticFrame.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

using synth::FoldFrame;
using synth::Vessel;

// Stream numbers of the features.
enum : unsigned { kLayout = 0, kRow = 10, kGap = 20, kHaem = 30, kGlare = 40, kNoise = 50, kSkin = 60, kPlexus = 70 };

// One loop as planned, in µm.
struct Plan {
    double s = 0, h = 0;   // apex: along the fold, and toward the cuticle from the fold line
    double tilt = 0;       // radians, of the loop's axis against the fold's normal
    double length = 0;     // apex to the feet
    double gap = 0;        // half the distance of the limbs' centre lines
    double wl = 0, wr = 0;
    SyntheticShape shape = SyntheticShape::Hairpin;
    bool giant = false, dilated = false;
    double ampL = 0, ampR = 0, lamL = 0, lamR = 0, phiL = 0, phiR = 0;  // meander
    int crossings = 1;
    double crossStart = 0;
    bool budLeft = true;
    double budAt = 0, budRv = 0, budRu = 0;
    double absorb = 0, phase = 0;
    double sway = 0;       // the whole loop bows sideways by this much at its feet
    double halfOuter() const { return gap + std::max(wl, wr) / 2; }
    // How far the feet lie along the fold from under the apex (bow and tilt together).
    double footShift() const { return sway - tilt * length; }
};

Plan planLoop(std::mt19937 &rng, const SyntheticOptions &o, int row, double upp)
{
    auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    // Every value is drawn whatever the options, so the options only choose among them.
    Plan p;
    p.h = row == 0 ? o.apexSpread_um * uni(-1, 1) : uni(-20, 20);
    p.tilt = o.maxTilt_deg * uni(-1, 1) * M_PI / 180;
    p.length = o.minLength_um + (350 - o.minLength_um) * uni(0, 1);
    const double widthRoll = uni(0, 1), shapeRoll = uni(0, 1);
    const double wBase = uni(6, 15), ratio = std::exp(uni(-std::log(1.25), std::log(1.25)));
    const double dilated = uni(20, 50), giant = uni(50, 70), giantRatio = uni(0.93, 1.07);
    const double k = uni(1.2, 3), mergedW = uni(4, 10), hole = uni(0, 1), fixedJitter = uni(0.9, 1.1);
    p.ampL = uni(6, 16);
    p.ampR = uni(6, 16);
    p.lamL = uni(50, 110);
    p.lamR = uni(50, 110);
    p.phiL = uni(0, 2 * M_PI);
    p.phiR = uni(0, 2 * M_PI);
    p.crossings = std::uniform_int_distribution<int>(1, 2)(rng);
    p.crossStart = uni(20, 60);
    p.budLeft = uni(0, 1) < 0.5;
    p.budAt = uni(0.4, 0.7);
    p.budRv = uni(20, 40);
    p.budRu = uni(15, 35);
    p.absorb = uni(0.30, 0.55);
    p.phase = uni(0, 2 * M_PI);
    p.sway = uni(-10, 10);

    const bool back = row > 0;
    p.giant = !back && widthRoll < o.giantShare;
    p.dilated = !back && !p.giant && widthRoll < o.giantShare + o.dilatedShare;
    double spread = k;  // distance of the limbs' centre lines in mean limb widths
    if (p.giant) {
        p.wl = giant;
        p.wr = std::clamp(giant * giantRatio, 50.0, 70.0);
        spread = 1.2 + (k - 1.2) / 3;
    } else if (p.dilated) {
        p.wl = dilated;
        p.wr = std::min(50.0, dilated * ratio);
        spread = 1.2 + (k - 1.2) / 2;
    } else if (!back && o.mergedLimbs) {
        p.wl = mergedW * upp;
        p.wr = p.wl * std::clamp(ratio, 0.9, 1.1);
        spread = 1 + hole;
    } else if (!back && o.limbWidth_px > 0) {
        p.wl = o.limbWidth_px * upp * fixedJitter;
        p.wr = p.wl * std::clamp(ratio, 0.9, 1.1);
    } else {
        p.wl = wBase;
        p.wr = std::clamp(wBase * ratio, 6.0, 15.0);
    }
    p.gap = spread * (p.wl + p.wr) / 4;
    if (!back) {
        if (shapeRoll < o.crossingShare)
            p.shape = SyntheticShape::Crossing;
        else if (shapeRoll < o.crossingShare + o.tortuousShare)
            p.shape = SyntheticShape::Tortuous;
        else if (shapeRoll < o.crossingShare + o.tortuousShare + o.branchedShare)
            p.shape = SyntheticShape::Branched;
    }
    if (o.vesselAbsorption > 0)
        p.absorb = o.vesselAbsorption;
    if (back)
        p.absorb *= row == 1 ? 0.45 : 0.3;
    return p;
}

// The loop's centre line (and a bud's), in px.
std::vector<Vessel> buildLoop(const Plan &p, const FoldFrame &f, QPointF &apexPx)
{
    const double upp = f.umPerPixel;
    const cv::Point2d T = f.tangentAt(p.s), N = f.normalAt(p.s);
    const double c = std::cos(p.tilt), sn = std::sin(p.tilt);
    const cv::Point2d U(T.x * c - T.y * sn, T.x * sn + T.y * c);
    const cv::Point2d D(-(N.x * c - N.y * sn), -(N.x * sn + N.y * c));
    const cv::Point2d apex = f.foldPoint(p.s) + p.h * N;
    auto px = [&](double u, double v) { return f.toPx(apex + u * U + v * D); };
    const cv::Point2d a = px(0, 0);
    apexPx = QPointF(a.x, a.y);

    const double g = p.gap, L = p.length;
    auto course = [&](bool left, double side, double v) {
        switch (p.shape) {
        case SyntheticShape::Tortuous: {
            const double ramp = std::clamp((v - g) / 40, 0.0, 1.0);
            return side * g + ramp * (left ? p.ampL * std::sin(2 * M_PI * (v - g) / p.lamL + p.phiL)
                                           : p.ampR * std::sin(2 * M_PI * (v - g) / p.lamR + p.phiR));
        }
        case SyntheticShape::Crossing: {
            const double v0 = g + p.crossStart;
            const double r = std::clamp((v - v0) / (L - v0), 0.0, 1.0);
            return side * g * std::cos(M_PI * p.crossings * r);
        }
        default:
            return side * g;
        }
    };
    // The whole loop bows a little sideways toward its feet: no real loop is ruler-straight.
    auto bowAt = [&](double v) {
        const double b = std::sin(M_PI / 2 * std::clamp((v - g) / (L - g), 0.0, 1.0));
        return p.sway * b * b;
    };
    auto limbU = [&](bool left, double v) { return bowAt(v) + course(left, left ? -1 : 1, v); };
    const double step = 2.5 * upp;  // limbs bend gently; the arc gets its own finer steps
    Vessel loop;
    loop.absorb = p.absorb;
    loop.phase = p.phase;
    loop.grain_px = 18 / upp;
    // The last 45 % of each limb dives into the skin and fades to a sixth.
    auto fadeAt = [&](double v) {
        const double t = std::clamp((v - 0.55 * L) / (0.45 * L), 0.0, 1.0);
        return 1.0 - 0.85 * t * t;
    };
    for (double v = L; v > g; v -= step) {
        loop.pts.push_back(px(limbU(true, v), v));
        loop.widths.push_back(p.wl / upp);
        loop.fade.push_back(fadeAt(v));
    }
    const int arcSteps = std::max(16, int(M_PI * g / upp));
    for (int i = 0; i <= arcSteps; ++i) {
        const double tau = M_PI * i / arcSteps;
        loop.pts.push_back(px(-g * std::cos(tau), g - g * std::sin(tau)));
        loop.widths.push_back((p.wl + (p.wr - p.wl) * tau / M_PI) / upp);
        loop.fade.push_back(1.0);
    }
    for (double v = g + step; v <= L; v += step) {
        loop.pts.push_back(px(limbU(false, v), v));
        loop.widths.push_back(p.wr / upp);
        loop.fade.push_back(fadeAt(v));
    }
    std::vector<Vessel> out{loop};
    if (p.shape == SyntheticShape::Branched) {
        // A side arc leaving the limb and joining it again further down.
        Vessel bud = loop;
        bud.pts.clear();
        bud.widths.clear();
        bud.fade.clear();
        const double side = p.budLeft ? -1 : 1;
        const double w = p.budLeft ? p.wl : p.wr;
        const double vc = p.budAt * L;
        for (int i = 0; i <= 24; ++i) {
            const double tau = M_PI * i / 24;
            const double v = vc - p.budRv * std::cos(tau);
            bud.pts.push_back(px(bowAt(v) + side * (g + (p.budRu + w / 2) * std::sin(tau)), v));
            bud.widths.push_back(0.8 * w / upp);
        }
        out.push_back(bud);
    }
    return out;
}

bool touchesPicture(const std::vector<Vessel> &vs, int W, int H)
{
    for (const Vessel &v : vs)
        for (std::size_t i = 0; i < v.pts.size(); ++i) {
            const double r = v.widths[i] / 2;
            if (v.pts[i].x > -r && v.pts[i].y > -r && v.pts[i].x < W - 1 + r && v.pts[i].y < H - 1 + r)
                return true;
        }
    return false;
}

double edgeMargin(QPointF p, int W, int H)
{
    return std::min({p.x(), p.y(), W - 1 - p.x(), H - 1 - p.y()});
}

// The part of a segment inside [m, W-1-m] x [m, H-1-m].
bool clip(cv::Point2d &a, cv::Point2d &b, int W, int H, double m = 0)
{
    double t0 = 0, t1 = 1;
    const cv::Point2d d = b - a;
    const double p[4] = {-d.x, d.x, -d.y, d.y};
    const double q[4] = {a.x - m, W - 1 - m - a.x, a.y - m, H - 1 - m - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    if (t0 > t1)
        return false;
    const cv::Point2d a0 = a;
    a = a0 + t0 * d;
    b = a0 + t1 * d;
    return true;
}

void addGlare(cv::Mat1f &glare, std::mt19937 &rng, int count, double upp, const std::vector<cv::Point2d> &onVessels)
{
    auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int i = 0; i < count; ++i) {
        cv::Point2d c(uni(0, glare.cols - 1), uni(0, glare.rows - 1));
        const double pick = uni(0, 1);
        if (i % 3 == 0 && !onVessels.empty())
            c = onVessels[std::min(onVessels.size() - 1, std::size_t(pick * double(onVessels.size())))];
        const double r = uni(10, 60) / 2 / upp;
        std::vector<cv::Point3d> discs;
        const int parts = std::uniform_int_distribution<int>(3, 5)(rng);
        for (int k = 0; k < parts; ++k)
            discs.emplace_back(c.x + uni(-0.5, 0.5) * r, c.y + uni(-0.5, 0.5) * r, r * uni(0.35, 0.6));
        synth::drawBlob(glare, discs);
    }
}

// A deeper layer, blurred, joins the front by max; the layer's map is cleared for the next one.
void mergeDeep(cv::Mat1f &front, cv::Mat1f &layer, double sigma_px)
{
    cv::GaussianBlur(layer, layer, cv::Size(0, 0), sigma_px);
    for (int y = 0; y < front.rows; ++y) {
        float *f = front.ptr<float>(y);
        const float *b = layer.ptr<float>(y);
        for (int x = 0; x < front.cols; ++x)
            f[x] = std::max(f[x], b[x]);
    }
    layer = 0.f;
}

// A clip's cells into the loop's vessel: the left limb is drawn first, from its foot up to the
// apex, then the arc and the right limb down to its foot.
void addCells(Vessel &loop, QPointF apex, const synth::LoopCells &c)
{
    if (!c.arterial || !c.venous || loop.pts.size() < 2)
        return;
    double along = 0, apexAlong = 0, best = 1e300;
    for (std::size_t i = 0; i < loop.pts.size(); ++i) {
        if (i > 0)
            along += std::hypot(loop.pts[i].x - loop.pts[i - 1].x, loop.pts[i].y - loop.pts[i - 1].y);
        const double d = std::hypot(loop.pts[i].x - apex.x(), loop.pts[i].y - apex.y());
        if (d < best) {
            best = d;
            apexAlong = along;
        }
    }
    // Blood runs up the arterial limb and down the venous one: along the drawing's direction
    // when the left limb is arterial, against it otherwise.
    const double sense = c.arterialLeft ? 1 : -1;
    synth::CellTrain left{c.arterialLeft ? *c.arterial : *c.venous, c.step_px,
                          sense * (c.arterialLeft ? c.arterialMoved_px : c.venousMoved_px), -1, apexAlong};
    synth::CellTrain right{c.arterialLeft ? *c.venous : *c.arterial, c.step_px,
                           sense * (c.arterialLeft ? c.venousMoved_px : c.arterialMoved_px), apexAlong, along + 1};
    loop.trains = {std::move(left), std::move(right)};
}

} // namespace

SyntheticPicture makeSyntheticPicture(const SyntheticOptions &o)
{
    return synth::synthesize(o, nullptr);
}

SyntheticPicture synth::synthesize(const SyntheticOptions &o, const FrameState *frame)
{
    const int W = o.width, H = o.height;
    const double upp = o.umPerPixel > 0 ? o.umPerPixel : 1.5;
    std::mt19937 layout = synth::stream(o.seed, kLayout);
    auto uni = [&layout](double a, double b) { return std::uniform_real_distribution<double>(a, b)(layout); };

    double angle = std::fmod(o.rotation_deg + o.maxLean_deg * uni(-1, 1), 360.0);
    if (angle < 0)
        angle += 360;
    const double rad = angle * M_PI / 180;
    FoldFrame fold;
    fold.cx = (W - 1) / 2.0 + (frame ? frame->shift_px.x : 0);
    fold.cy = (H - 1) / 2.0 + (frame ? frame->shift_px.y : 0);
    fold.umPerPixel = upp;
    fold.t = {std::cos(rad), std::sin(rad)};
    fold.n = {std::sin(rad), -std::cos(rad)};
    fold.bend_um = o.foldBend_um;
    // The fold lies between the centre and the edge, laid out for 1.5 µm/pixel so that other
    // magnifications show the same skin; measured on the shorter side, so that at a slant it
    // still crosses the picture with room for the row.
    fold.offset_um = uni(0.30, 0.45) * std::min(W, H) / 2 * 1.5;
    const double sMax = 0.5 * std::hypot(W, H) * std::max(upp, 3.0) + 300;

    // The rows as planned, distal first, each along the fold.
    const int rows = std::clamp(o.rows, 1, 3);
    std::vector<std::vector<Plan>> plans(static_cast<std::size_t>(rows));
    double rowH = 0;
    for (int r = 0; r < rows; ++r) {
        std::mt19937 rowRng = synth::stream(o.seed, kRow + unsigned(r));
        auto runi = [&rowRng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rowRng); };
        if (r > 0)
            rowH -= r == 1 ? runi(230, 270) : runi(200, 250);  // back apexes >= 180 µm behind the distal ones
        double s = -sMax + runi(0, 160);
        std::vector<Plan> &row = plans[std::size_t(r)];
        while (s < sMax) {
            const double pitch = runi(90, 160);
            Plan p = planLoop(rowRng, o, r, upp);
            if (!row.empty())
                // Neighbours whose feet lean toward each other get the room they lean by.
                s = row.back().s + std::max(pitch, row.back().halfOuter() + p.halfOuter() + 12
                                                       + std::max(0.0, row.back().footShift() - p.footShift()));
            p.s = s;
            p.h += rowH;
            row.push_back(p);
        }
    }
    std::vector<Plan> &distal = plans[0];
    if (o.touching && distal.size() > 2) {
        // The pair nearest the middle: side by side, edges touching along the limbs.
        std::size_t i = 0;
        for (std::size_t k = 0; k + 1 < distal.size(); ++k)
            if (std::abs(distal[k].s) < std::abs(distal[i].s))
                i = k;
        Plan &a = distal[i], &b = distal[i + 1];
        a.tilt = b.tilt = 0;
        a.sway = b.sway = 0;
        a.shape = b.shape = SyntheticShape::Hairpin;
        b.h = a.h;
        b.length = a.length;
        const double shift = a.s + a.halfOuter() + b.halfOuter() - b.s;
        for (std::size_t k = i + 1; k < distal.size(); ++k)
            distal[k].s += shift;
    }
    SyntheticPicture out;
    if (o.avascularGap) {
        std::mt19937 gapRng = synth::stream(o.seed, kGap);
        const double centre = std::uniform_real_distribution<double>(-100, 100)(gapRng);
        const double length = std::uniform_real_distribution<double>(520, 620)(gapRng);
        const auto first = std::find_if(distal.begin(), distal.end(), [&](const Plan &p) { return p.s >= centre - length / 2; });
        const auto last = std::find_if(first, distal.end(), [&](const Plan &p) { return p.s > centre + length / 2; });
        if (first != distal.begin() && last != distal.end()) {
            const Plan &before = *(first - 1), &after = *last;
            const cv::Point2d a = fold.toPx(fold.foldPoint(before.s)), b = fold.toPx(fold.foldPoint(after.s));
            out.avascularGaps.push_back({QPointF(a.x, a.y), QPointF(b.x, b.y), after.s - before.s});
            distal.erase(first, last);
        }
    }

    // Vessels into their maps; the truth of what was drawn.
    cv::Mat1f front(H, W, 0.f);
    cv::Mat1f deep;  // one map for each deeper layer in turn: fresh maps cost page faults
    std::vector<cv::Point2d> vesselPoints;  // where glare may fall on a vessel
    std::vector<std::size_t> countedIdx;
    std::size_t planNo = 0;
    for (int r = 0; r < rows; ++r) {
        if (r > 0 && deep.empty())
            deep = cv::Mat1f(H, W, 0.f);
        cv::Mat1f &map = r == 0 ? front : deep;
        for (const Plan &p : plans[std::size_t(r)]) {
            const std::size_t plan = planNo++;
            QPointF apex;
            std::vector<Vessel> vessels = buildLoop(p, fold, apex);
            if (frame && frame->cellsOf)
                addCells(vessels.front(), apex, frame->cellsOf(plan));
            const double margin = edgeMargin(apex, W, H);
            if (r == 0 && margin > -kDropOutside_px && margin < kCountMargin_px)
                continue;  // borderline: not drawn
            if (!touchesPicture(vessels, W, H))
                continue;
            for (const Vessel &v : vessels)
                synth::drawVessel(map, v);
            SyntheticLoop l;
            l.apex = apex;
            l.row = r;
            l.counted = r == 0 && margin >= kCountMargin_px;
            l.leftWidth_px = p.wl / upp;
            l.rightWidth_px = p.wr / upp;
            l.loopWidth_px = (2 * p.gap + (p.wl + p.wr) / 2) / upp;
            l.apexWidth_px = (p.wl + p.wr) / 2 / upp;
            l.shape = p.shape;
            l.giant = p.giant;
            l.dilated = p.dilated;
            if (l.counted) {
                countedIdx.push_back(out.loops.size());
                const Vessel &v = vessels.front();
                vesselPoints.insert(vesselPoints.end(), {v.pts[v.pts.size() / 2], v.pts[v.pts.size() / 4], v.pts.back()});
            }
            out.loops.push_back(l);
            if (frame && frame->plans)
                frame->plans->push_back(plan);
        }
        if (r > 0) {
            mergeDeep(front, deep, (r == 1 ? 6.0 : 10.0) / upp);
        }
    }
    if (o.plexus) {
        std::mt19937 pr = synth::stream(o.seed, kPlexus);
        auto puni = [&pr](double a, double b) { return std::uniform_real_distribution<double>(a, b)(pr); };
        if (deep.empty())
            deep = cv::Mat1f(H, W, 0.f);
        const int count = std::uniform_int_distribution<int>(2, 4)(pr);
        for (int i = 0; i < count; ++i) {
            const double depth = rowH - 25 - puni(250, 450), amp = puni(15, 40), lam = puni(200, 400), phi = puni(0, 6.3);
            const double w = puni(30, 60), tiltSlope = puni(-0.08, 0.08);
            Vessel v;
            v.absorb = (o.vesselAbsorption > 0 ? o.vesselAbsorption : 0.45) * puni(0.25, 0.4);
            v.grain_px = 40 / upp;
            for (double s = -sMax; s <= sMax; s += 6 * upp) {
                const double h = depth + amp * std::sin(2 * M_PI * s / lam + phi) + tiltSlope * s;
                const cv::Point2d p = fold.toPx(fold.foldPoint(s) + h * fold.normalAt(s));
                v.pts.push_back(p);
                v.widths.push_back(w * (0.85 + 0.15 * std::sin(s / 90 + phi)) / upp);
            }
            synth::drawVessel(deep, v);
        }
        mergeDeep(front, deep, 10 / upp);
    }

    // Maps of what is absent stay empty: a fresh picture-sized map costs more than drawing it.
    cv::Mat1f haem;
    if (o.haemorrhages > 0 && !countedIdx.empty()) {
        haem = cv::Mat1f(H, W, 0.f);
        std::mt19937 hr = synth::stream(o.seed, kHaem);
        auto huni = [&hr](double a, double b) { return std::uniform_real_distribution<double>(a, b)(hr); };
        std::shuffle(countedIdx.begin(), countedIdx.end(), hr);
        for (int i = 0; i < std::min<int>(o.haemorrhages, int(countedIdx.size())); ++i) {
            const SyntheticLoop &l = out.loops[countedIdx[std::size_t(i)]];
            double s, h;
            fold.sh(l.apex.x(), l.apex.y(), s, h);
            const cv::Point2d N = fold.normalAt(s);
            const double size = huni(20, 60), r = size / 2;
            const double away = l.apexWidth_px * upp / 2 + huni(6, 18) + r;
            const cv::Point2d c(l.apex.x() + N.x * away / upp, l.apex.y() + N.y * away / upp);
            std::vector<cv::Point3d> discs{{c.x, c.y, r * 0.6 / upp}};
            const int parts = std::uniform_int_distribution<int>(2, 4)(hr);
            for (int k = 0; k < parts; ++k) {
                const double ang = huni(0, 2 * M_PI), off = huni(0.2, 0.45) * r / upp;
                discs.emplace_back(c.x + off * std::cos(ang), c.y + off * std::sin(ang), r * huni(0.3, 0.5) / upp);
            }
            synth::drawBlob(haem, discs);
            out.haemorrhages.emplace_back(c.x, c.y);
        }
        cv::GaussianBlur(haem, haem, cv::Size(0, 0), 0.7);
    }
    cv::Mat1f glare, halo;
    if (o.glareSpots > 0) {
        glare = cv::Mat1f(H, W, 0.f);
        std::mt19937 gr = synth::stream(o.seed, kGlare);
        addGlare(glare, gr, o.glareSpots, upp, vesselPoints);
        cv::GaussianBlur(glare, halo, cv::Size(0, 0), 12 / upp);
    }

    std::mt19937 skinRng = synth::stream(o.seed, kSkin);
    cv::Mat3f img = synth::drawSkin(W, H, fold, {double(o.skinRed), double(o.skinGreen), double(o.skinBlue), o.gradient, o.vignette, o.hotSpot, o.keratin}, skinRng);
    for (int y = 0; y < H; ++y) {
        const float *a = front.ptr<float>(y);
        const float *hm = haem.empty() ? nullptr : haem.ptr<float>(y);
        const float *gl = glare.empty() ? nullptr : glare.ptr<float>(y);
        const float *ha = halo.empty() ? nullptr : halo.ptr<float>(y);
        cv::Vec3f *px = img.ptr<cv::Vec3f>(y);
        for (int x = 0; x < W; ++x) {
            // Haemoglobin absorbs green most, blue less, red least; a deposit is a browner
            // pigment that keeps more of the red.
            const float h = hm ? hm[x] : 0.f;
            const float light = gl ? 420 * gl[x] + 50 * ha[x] : 0.f;
            px[x][0] = px[x][0] * (1 - 0.35f * a[x]) * (1 - 0.35f * h) + light;
            px[x][1] = px[x][1] * (1 - a[x]) * (1 - 0.75f * h) + light;
            px[x][2] = px[x][2] * (1 - 0.85f * a[x]) * (1 - 0.8f * h) + light;
        }
    }
    const double blur = std::max(0.0, o.blurSigma_px);
    if (blur > 0)
        cv::GaussianBlur(img, img, cv::Size(0, 0), blur);
    if (o.noiseSigma > 0) {
        cv::RNG noiseRng(synth::stream(o.seed, kNoise + (frame ? 1000u * (frame->frame + 1) : 0u))());
        cv::Mat3f noise(1, W);  // a row at a time: a picture-sized map costs page faults
        for (int y = 0; y < H; ++y) {
            noiseRng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(o.noiseSigma));
            cv::Vec3f *px = img.ptr<cv::Vec3f>(y);
            for (int x = 0; x < W; ++x)
                px[x] += noise(0, x);
        }
    }
    cv::Mat rgb8;
    img.convertTo(rgb8, CV_8UC3);
    if (o.jpegQuality > 0) {
        cv::Mat bgr;
        cv::cvtColor(rgb8, bgr, cv::COLOR_RGB2BGR);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality});
        cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), rgb8, cv::COLOR_BGR2RGB);
    }
    out.image = QImage(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y)
        std::copy_n(rgb8.ptr<uchar>(y), std::size_t(W) * 3, out.image.scanLine(y));

    // The fold line within the picture.
    cv::Point2d prev = fold.toPx(fold.foldPoint(-sMax));
    double length_px = 0, countedLength_px = 0;
    for (double s = -sMax + 8; s <= sMax; s += 8) {
        const cv::Point2d next = fold.toPx(fold.foldPoint(s));
        cv::Point2d a = prev, b = next;
        if (clip(a, b, W, H)) {
            const QPointF qa(a.x, a.y), qb(b.x, b.y);
            if (out.foldLine.empty() || out.foldLine.back() != qa)
                out.foldLine.push_back(qa);
            out.foldLine.push_back(qb);
            length_px += std::hypot(b.x - a.x, b.y - a.y);
        }
        a = prev;
        b = next;
        if (clip(a, b, W, H, kCountMargin_px))
            countedLength_px += std::hypot(b.x - a.x, b.y - a.y);
        prev = next;
    }
    out.foldLineLength_mm = length_px * upp / 1000;
    out.countedLineLength_mm = countedLength_px * upp / 1000;
    out.rotation_deg = angle;
    out.blurSigma_px = blur;
    out.umPerPixel = upp;
    double limbSum = 0, loopSum = 0;
    for (std::size_t i : countedIdx) {
        limbSum += out.loops[i].leftWidth_px + out.loops[i].rightWidth_px;
        loopSum += out.loops[i].loopWidth_px;
    }
    out.countedDistalLoops = int(countedIdx.size());
    if (!countedIdx.empty()) {
        out.meanLimbWidth_px = limbSum / (2.0 * double(countedIdx.size()));
        out.meanLoopWidth_px = loopSum / double(countedIdx.size());
    }
    return out;
}

} // namespace analysis
