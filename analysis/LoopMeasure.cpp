// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary measuring engine: the loops of a picture, their limbs and the figures of the field.
//
// How a picture is measured, and why this way:
// 1. One working scale in micrometres (VesselMap): absorption, a multi-scale tube filter
//    measured against the picture's own noise, and blood's colour.
// 2. The nail-fold line. The limbs of the distal row run square to the fold, so the vessels'
//    main axis gives the fold's direction up to a half turn; the half turn is the side where
//    the row's apexes turn back and beyond which the skin is free of vessels (the cuticle).
//    Everything after is done in a frame turned so that the fold lies at the top, whatever the
//    angle the probe was held at (LoopFinder).
// 3. Apexes, one per loop, and the fold line fitted to the row nearest the fold; the field
//    counts that distal row per millimetre of the fold line.
// 4. Widths from a profile model (a box blurred by a Gaussian, BlurredBox): the blur is read off
//    the limbs wide enough to show their edges, and every width is undone of it, so that focus does
//    not move them.
// 5. A quality gate before any figure: glare, sharpness, contrast, the fold line, vessel length.
//    A picture that fails it gets its reason and no numbers.
#include "analysis/LoopMeasure.h"

#include "analysis/AnalysisLog.h"
#include "analysis/LoopFinder.h"
#include "analysis/LoopFigures.h"
#include "analysis/VesselMap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

constexpr double kEdgeMargin_px = 18;     // an apex nearer the picture's edge belongs to a loop cut off
constexpr double kMaxGlareShare = 0.12;   // of the picture saturated
constexpr double kMinContrast = 6.6;      // median tube response along the distal row, over its noise
constexpr double kMinVesselShare = 0.01;  // of the picture on vessels
constexpr double kMaxBlur_um = 4.5;       // optical blur (Gaussian sigma) the widths can undo

// The vessels' main axis, as the doubled-angle mean of their direction, weighted by response.
// Returns the rotation (toward the fold, clockwise from up) of one side; the other is +180.
double mainAxisRotation(const VesselMap &map, double &strength)
{
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < map.mask.rows; ++y) {
        const uchar *m = map.mask.ptr<uchar>(y);
        const float *v = map.vesselness.ptr<float>(y);
        const float *c2 = map.axisCos2.ptr<float>(y);
        const float *s2 = map.axisSin2.ptr<float>(y);
        for (int x = 0; x < map.mask.cols; ++x) {
            if (!m[x])
                continue;
            const double w = std::min(30.f, v[x]);
            sx += w * c2[x];
            sy += w * s2[x];
            sw += w;
        }
    }
    strength = sw > 0 ? std::hypot(sx, sy) / sw : 0;
    // The axis angle from the x axis (y down); the fold's normal runs along it.
    const double axis = 0.5 * std::atan2(sy, sx);
    // n = (sin phi, -cos phi) at angle phi - 90 degrees from the x axis.
    double phi = axis * 180.0 / M_PI + 90.0;
    while (phi < 0)
        phi += 360;
    while (phi >= 360)
        phi -= 360;
    return phi;
}

cv::Point2d frameToPicture(const FoldFrame &f, const VesselMap &map, double x, double y)
{
    const cv::Point2d w = f.toWorkingPoint(x, y);
    return {(w.x + 0.5) / map.scale - 0.5, (w.y + 0.5) / map.scale - 0.5};
}

struct Reading {
    FoldFrame frame;
    std::vector<FrameLoop> loops;
    FoldCurve curve;
    bool fitted = false;
    double score = 0;
};

// One side of the axis: loops, the fold line, and how much it looks like a nail fold: apexes of
// the row that turn back, and vessel-free skin beyond the line.
Reading readSide(const VesselMap &map, double rotation_deg)
{
    // The row's band: 60 µm beyond the line to 80 µm behind it, in working pixels.
    constexpr double kRowAbove_px = 60 / kWorkingUmPerPixel, kRowBelow_px = 80 / kWorkingUmPerPixel;
    Reading r;
    r.frame = turnToFold(map, rotation_deg);
    r.loops = findLoops(r.frame);
    r.fitted = fitFoldCurve(r.loops, r.curve);
    if (!r.fitted)
        return r;
    double row = 0;
    std::vector<double> offsets;
    // Scored on the tight band along the line: the feet seen from the wrong side spread wide.
    for (const FrameLoop &l : r.loops) {
        if (l.foldOffset > -kRowAbove_px && l.foldOffset < kRowBelow_px) {
            row += (l.turnsBack ? 1.0 : 0.5) * (l.endStrength > 0.75 ? 1.0 : 0.5);
            offsets.push_back(std::abs(l.foldOffset) * kWorkingUmPerPixel);
        }
    }
    // The distal row's apexes lie close to one smooth line; the ends of limbs do not.
    std::nth_element(offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2), offsets.end());
    const double spread_um = offsets.empty() ? 1e9 : offsets[offsets.size() / 2];
    row *= std::exp(-spread_um / 30.0);
    // Vessel pixels in a band 40 to 120 µm beyond the line.
    long inBand = 0, onVessel = 0;
    const double near = 40 / kWorkingUmPerPixel, far = 120 / kWorkingUmPerPixel;
    for (int x = 0; x < r.frame.mask.cols; ++x) {
        const double yl = r.curve.y(x);
        for (int y = int(yl - far); y <= int(yl - near); ++y) {
            if (y < 0 || y >= r.frame.mask.rows || !r.frame.valid(x, y))
                continue;
            ++inBand;
            onVessel += r.frame.mask.ptr<uchar>(y)[x] != 0;
        }
    }
    double beyond = 0.7;  // the line runs along the picture's edge: nothing to see beyond
    if (inBand > 200)
        beyond = std::exp(-double(onVessel) / double(inBand) / 0.2);
    r.score = row * beyond;
    return r;
}

} // namespace

void loopFigures(Measurement &m)
{
    m.count = int(m.loops.size());
    m.distalCount = 0;
    double limbSum = 0, loopSum = 0;
    int limbs = 0, loops = 0;
    // The field's figures are those of the distal row.
    for (const Loop &l : m.loops) {
        if (!l.distal)
            continue;
        ++m.distalCount;
        for (const Limb *limb : {&l.left, &l.right})
            if (limb->measured) {
                limbSum += limb->width_px;
                ++limbs;
            }
        if (l.loopMeasured) {
            loopSum += l.loopWidth_px;
            ++loops;
        }
    }
    m.densityPerMm = m.countedLineLength_mm > 0 ? m.distalCount / m.countedLineLength_mm : 0;
    m.hasLimbWidth = limbs > 0;
    m.hasLoopWidth = loops > 0;
    m.meanLimbWidthUm = limbs > 0 ? limbSum / limbs * m.umPerPixel : 0;
    m.meanLoopWidthUm = loops > 0 ? loopSum / loops * m.umPerPixel : 0;
}

Measurement measureLoops(const QImage &picture, double umPerPixel)
{
    Measurement m;
    m.umPerPixel = umPerPixel;
    m.refusal = Refusal::NoPicture;
    if (picture.isNull()) {
        // Whoever failed to load it has said why.
        qCDebug(lcAnalysis) << "no picture to measure";
        return m;
    }
    m.pictureWidth = picture.width();
    m.pictureHeight = picture.height();
    if (!(umPerPixel > 0) || !std::isfinite(umPerPixel)) {
        qCWarning(lcAnalysis) << "no usable calibration" << umPerPixel << "; the picture is not measured";
        return m;
    }
    // A loop is at least 150 µm long and the working scale needs room for it.
    if (picture.width() * umPerPixel < 200 || picture.height() * umPerPixel < 200 || picture.width() < 32
        || picture.height() < 32) {
        qCWarning(lcAnalysis) << "a picture of" << picture.width() << "x" << picture.height() << "pixels at"
                              << umPerPixel << "um per pixel is too small to hold a loop; not measured";
        return m;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const VesselMap map = buildVesselMap(rgb, umPerPixel);
    m.glareShare = map.glareShare;
    m.contrast = map.contrast;

    auto refuse = [&](Refusal why) {
        // No figure of a refused picture survives, whatever step refused it.
        m.refusal = why;
        m.measurable = false;
        m.loops.clear();
        m.findings.clear();
        m.foldLine.clear();
        m.foldLineLength_mm = m.countedLineLength_mm = 0;
        m.rotation_deg = 0;
        m.count = m.distalCount = 0;
        m.densityPerMm = m.meanLimbWidthUm = m.meanLoopWidthUm = 0;
        m.hasLimbWidth = m.hasLoopWidth = false;
        qCInfo(lcAnalysis) << "picture of" << m.pictureWidth << "x" << m.pictureHeight << "not measurable:"
                           << refusalText(why) << "(glare" << m.glareShare << "contrast" << m.contrast << "sharpness"
                           << m.sharpness << ")";
        return m;
    };
    if (map.glareShare > kMaxGlareShare)
        return refuse(Refusal::Glare);

    double axisStrength = 0;
    const double phi = mainAxisRotation(map, axisStrength);
    Reading best = readSide(map, phi);
    Reading other = readSide(map, std::fmod(phi + 180.0, 360.0));
    if (other.score > best.score)
        std::swap(best, other);
    qCDebug(lcAnalysis) << "fold toward" << best.frame.rotation_deg << "score" << best.score << "against"
                        << other.score << "axis strength" << axisStrength << "loops" << best.loops.size()
                        << "contrast" << map.contrast << "vessels" << map.vesselShare;

    // The optical blur, from the limbs' profiles, and the widths corrected for it.
    const FoldFrame &f = best.frame;
    const double phiRad = best.frame.rotation_deg * M_PI / 180.0;
    const cv::Point2f toward(float(std::sin(phiRad)), float(-std::cos(phiRad)));
    std::vector<LoopTrace> traces;
    for (const FrameLoop &l : best.loops) {
        LoopTrace t;
        const cv::Point2d a = frameToPicture(f, map, l.apex.x, l.apex.y);
        t.apex = cv::Point2f(float(a.x), float(a.y));
        t.towardFold = toward;
        t.peaks = l.peaks;
        auto convert = [&](const FrameLimb &limb, std::vector<cv::Point2f> &out) {
            for (const cv::Point2f &p : limb.centre) {
                const cv::Point2d q = frameToPicture(f, map, p.x, p.y);
                out.push_back(cv::Point2f(float(q.x), float(q.y)));
            }
        };
        convert(l.left, t.left);
        convert(l.right, t.right);
        convert(l.streak, t.streak);
        traces.push_back(std::move(t));
    }
    const LoopFits figures = fitLoops(map.absorbFull, traces);
    m.blurSigma_um = figures.blurSigma_px * umPerPixel;
    m.sharpness = std::clamp(1.0 - m.blurSigma_um / (2 * kMaxBlur_um), 0.0, 1.0);

    if (map.vesselShare < kMinVesselShare && best.loops.empty())
        return refuse(Refusal::TooFewVessels);
    // Read off narrow limbs alone the blur comes out too large (their own width counts as blur):
    // such a reading refuses a picture only when it is far beyond the limit.
    if (m.blurSigma_um > (figures.blurKnown ? kMaxBlur_um : 1.2 * kMaxBlur_um))
        return refuse(Refusal::Blurred);
    // How clearly the loops of the row nearest the fold stand out: the tube response along their
    // centre lines, over its noise. Faint vessels elsewhere (the plexus, back rows) do not
    // count against a picture whose row is clear.
    {
        std::vector<float> along;
        for (std::size_t i = 0; i < best.loops.size(); ++i) {
            if (!best.loops[i].distal)
                continue;
            for (const std::vector<cv::Point2f> *c : {&traces[i].left, &traces[i].right, &traces[i].streak})
                for (const cv::Point2f &p : *c) {
                    const int x = int(std::lround((p.x + 0.5) * map.scale - 0.5));
                    const int y = int(std::lround((p.y + 0.5) * map.scale - 0.5));
                    if (x >= 0 && y >= 0 && x < map.vesselness.cols && y < map.vesselness.rows)
                        along.push_back(map.vesselness.at<float>(y, x));
                }
        }
        if (!along.empty()) {
            std::nth_element(along.begin(), along.begin() + std::ptrdiff_t(along.size() / 2), along.end());
            m.contrast = along[along.size() / 2];
        }
    }
    if (m.contrast < kMinContrast)
        return refuse(Refusal::LowContrast);
    if (!best.fitted || best.score < 1.0 || best.score < 1.5 * other.score)
        return refuse(Refusal::NoFoldLine);

    // The fold line across the picture, in picture pixels.
    const double yOffset = 0;
    for (int x = 0; x < f.mask.cols; ++x) {
        const double y = best.curve.y(x) + yOffset;
        const int yi = int(std::lround(y));
        if (yi < 0 || yi >= f.mask.rows || !f.valid(x, yi))
            continue;
        const cv::Point2d q = frameToPicture(f, map, x, y);
        m.foldLine.push_back(QPointF(q.x, q.y));
    }
    // Apexes near the edge are not counted, so neither is the line there: a density over the
    // whole line would read every picture low by the margins' share.
    const double Wp = m.pictureWidth, Hp = m.pictureHeight;
    auto counts = [&](const QPointF &p) {
        return p.x() >= kEdgeMargin_px && p.y() >= kEdgeMargin_px && p.x() <= Wp - 1 - kEdgeMargin_px
            && p.y() <= Hp - 1 - kEdgeMargin_px;
    };
    double lengthPx = 0, countedPx = 0;
    for (std::size_t i = 1; i < m.foldLine.size(); ++i) {
        const double d = std::hypot(m.foldLine[i].x() - m.foldLine[i - 1].x(), m.foldLine[i].y() - m.foldLine[i - 1].y());
        lengthPx += d;
        if (counts(m.foldLine[i]) && counts(m.foldLine[i - 1]))
            countedPx += d;
    }
    m.foldLineLength_mm = lengthPx * umPerPixel / 1000.0;
    m.countedLineLength_mm = countedPx * umPerPixel / 1000.0;
    if (m.countedLineLength_mm < 0.2)
        return refuse(Refusal::NoFoldLine);

    // The turn of the line where it crosses the picture's middle.
    const double xMid = 0.5 * (best.curve.xMin + best.curve.xMax);
    double rot = best.frame.rotation_deg - std::atan(best.curve.slope(xMid)) * 180.0 / M_PI;
    rot = std::fmod(rot + 360.0, 360.0);
    m.rotation_deg = rot;

    // Loops, the distal row first, each row along the line.
    std::vector<std::size_t> order(best.loops.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (best.loops[a].distal != best.loops[b].distal)
            return best.loops[a].distal;
        return best.loops[a].apex.x < best.loops[b].apex.x;
    });
    std::vector<LoopTrace> kept;
    for (std::size_t i : order) {
        const FrameLoop &fl = best.loops[i];
        const LoopTrace &t = traces[i];
        if (t.apex.x < kEdgeMargin_px || t.apex.y < kEdgeMargin_px || t.apex.x > Wp - 1 - kEdgeMargin_px
            || t.apex.y > Hp - 1 - kEdgeMargin_px)
            continue;
        const LoopFit &fit = figures.loops[i];
        Loop loop;
        loop.apex = QPointF(t.apex.x, t.apex.y);
        loop.distal = fl.distal;
        auto toLimb = [](const std::vector<cv::Point2f> &centre, const LimbFit &lf, Limb &limb) {
            for (std::size_t k = 0; k < centre.size(); k += 2)
                limb.centreLine.push_back(QPointF(centre[k].x, centre[k].y));
            limb.measured = lf.measured;
            limb.width_px = lf.measured ? lf.width_px : 0;
        };
        if (!t.left.empty() && !t.right.empty()) {
            toLimb(t.left, fit.left, loop.left);
            toLimb(t.right, fit.right, loop.right);
            if (fit.measured && loop.left.measured && loop.right.measured
                && fit.outerWidth_px >= 2 * std::max(loop.left.width_px, loop.right.width_px)) {
                loop.loopWidth_px = fit.outerWidth_px;
                loop.loopMeasured = true;
            }
        } else {
            // Merged limbs: one streak, no limb of its own to measure.
            toLimb(t.streak, LimbFit{}, loop.left);
        }
        loop.apexWidth_px = fit.apexWidth_px;
        loop.shape = loopShape(t, fit);
        m.loops.push_back(std::move(loop));
        kept.push_back(t);
    }

    loopFigures(m);
    if (m.distalCount < 2)
        return refuse(Refusal::TooFewVessels);
    m.findings = findFindings(m, kept, map);
    m.measurable = true;
    m.refusal = Refusal::None;
    qCDebug(lcAnalysis) << "measured a picture of" << m.pictureWidth << "x" << m.pictureHeight << "at" << umPerPixel
                        << "um per pixel: fold at" << m.rotation_deg << "deg," << m.count << "loops," << m.distalCount
                        << "distal," << m.findings.size() << "findings";
    return m;
}

} // namespace analysis
