// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's corrections of a measurement: apexes, widths and findings by hand, with undo.
#include "analysis/MeasureEdit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {
namespace {

// Compared with the fold-line distance converted to µm, so in pixels the band shrinks as µm per
// pixel grows: at 2 µm per pixel a hand apex up to 60 px from the fold line counts as distal.
constexpr double kDistalBand_um = 120;   // a hand apex this near the fold line is of the distal row
// Divided by umPerPixel to get a reach in pixels. At 1.5 µm per pixel a loop counts when its apex
// or a centre-line point lies within 40 px of the caliper's middle; addFinding uses the same reach
// to pick the loop a finding names.
constexpr double kCaliperReach_um = 60;  // a caliper measures the loop this near its middle
// In picture pixels, not µm, so it does not follow the calibration. sameFinding uses it too, to
// match a rebuilt engine finding to one the operator dismissed.
constexpr double kSamePlace_px = 6;      // a click this near a removed mark means that mark

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// p is projected onto the segment a–b and the projection is clamped to its ends; a segment of zero
// length gives the distance to a. Example: a (0,0), b (10,0), p (15,3) gives t 1.5, clamped to 1,
// so the distance to (10,0), about 5.83.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, a + d * t);
}

// Where p lies along the fold line: the arc length to its nearest point, and its distance.
std::pair<double, double> alongFold(const std::vector<QPointF> &fold, QPointF p)
{
    // best starts at the largest double, so the first segment always sets it. An empty fold line
    // returns that largest double as the distance and 0 as the position.
    double best = std::numeric_limits<double>::max(), at = 0, run = 0;
    for (std::size_t i = 1; i < fold.size(); ++i) {
        const double d = segmentDistance(p, fold[i - 1], fold[i]);
        if (d < best) {
            best = d;
            // The position is the run up to the segment's start plus the straight distance from
            // that start to p itself.
            at = run + distance(fold[i - 1], p);
        }
        run += distance(fold[i - 1], fold[i]);
    }
    // A fold line of one point has no segment: the distance is to that point and the position
    // stays 0.
    if (fold.size() == 1)
        best = distance(fold[0], p);
    return {at, best};
}

// Puts a loop back among the others: the distal row first, each row along the fold line.
void insertLoop(Measurement &m, Loop loop)
{
    // Expects m.loops already in order. A distal loop stops at the first distal loop further along
    // the fold, or at the first back-row loop. A back-row loop skips the whole distal row and
    // stops at the first back-row loop further along. The test is strict, so a loop lands after
    // others at the same position; with an empty fold line every position is 0 and the loop goes
    // to the end of its row.
    const double t = alongFold(m.foldLine, loop.apex).first;
    auto at = m.loops.begin();
    for (; at != m.loops.end(); ++at) {
        if (at->distal != loop.distal) {
            if (loop.distal)
                break;
            continue;
        }
        if (alongFold(m.foldLine, at->apex).first > t)
            break;
    }
    m.loops.insert(at, std::move(loop));
}

// Hand calipers count here because they set measured; 0 when neither limb is measured.
double widestLimb_um(const Loop &l, double um)
{
    double widest = 0;
    for (const Limb *limb : {&l.left, &l.right})
        if (limb->measured)
            widest = std::max(widest, limb->width_px * um);
    return widest;
}

// Only the start positions are compared, so a gap's end plays no part.
bool sameFinding(const Finding &a, const Finding &b)
{
    return a.kind == b.kind && distance(a.position, b.position) <= kSamePlace_px;
}

// The unit vector toward the fold's right (with the fold at the top, the picture's right).
QPointF foldRight(double rotation_deg)
{
    // The direction toward the fold turned a quarter clockwise. Rotation 0 gives (1, 0), the
    // picture's right; rotation 90, with the fold at the right, gives (0, 1), the picture's down,
    // since picture y grows downward.
    const double r = rotation_deg * M_PI / 180.0;
    return {std::cos(r), std::sin(r)};
}

} // namespace

void recomputeFigures(Measurement &m)
{
    if (!m.measurable)
        return;
    const double um = m.umPerPixel;
    // After this every finding is rebuilt, so the width and gap findings follow the current loops
    // and calipers.
    loopFigures(m);  // as the engine counts them

    // The findings in the engine's order: widths per loop, deposits, gaps; then the operator's.
    std::vector<Finding> automatic, byHand;
    for (const Loop &l : m.loops) {
        const double widest = widestLimb_um(l, um);
        // Giant is tested first, so a loop of 50 µm or more at the apex gets only that finding;
        // dilated takes a widest limb from 20 µm up to but not including 50 µm. Example at 2 µm
        // per pixel: an apex of 26 px is 52 µm, giant; otherwise a widest limb of 12 px, 24 µm, is
        // dilated.
        const double apex = l.apexWidth_px * um;
        if (apex >= 50)
            automatic.push_back({FindingKind::GiantLoop, l.apex, l.apex, apex});
        else if (widest >= 20 && widest < 50)
            automatic.push_back({FindingKind::DilatedLoop, l.apex, l.apex, widest});
    }
    // The earlier dilated, giant and gap findings are dropped here and made again.
    // Microhaemorrhages cannot be derived from the loops, so the engine's are carried over.
    for (const Finding &f : m.findings) {
        if (f.byHand)
            byHand.push_back(f);
        else if (f.kind == FindingKind::Microhaemorrhage)
            automatic.push_back(f);  // read off the picture: only the operator takes it away
    }
    // insertLoop keeps the distal loops in order along the fold line, so each pair of neighbours
    // is checked by the straight distance between their apexes. Example: apexes 300 px apart at 2
    // µm per pixel give 600 µm, over 500, so a gap runs from the earlier apex to the later one.
    const Loop *previous = nullptr;
    for (const Loop &l : m.loops) {
        if (!l.distal)
            continue;
        if (previous) {
            const double gap = distance(previous->apex, l.apex) * um;
            if (gap > 500)
                automatic.push_back({FindingKind::AvascularGap, previous->apex, l.apex, gap});
        }
        previous = &l;
    }
    m.findings.clear();
    // An automatic finding of the same kind within 6 px of a dismissed one stays away. Engine
    // findings sit on apexes, so one rebuilt at an unchanged apex matches its dismissed copy.
    for (const Finding &f : automatic)
        if (std::none_of(m.dismissedFindings.begin(), m.dismissedFindings.end(),
                         [&f](const Finding &d) { return sameFinding(d, f); }))
            m.findings.push_back(f);
    // Hand findings come last and are never filtered.
    m.findings.insert(m.findings.end(), byHand.begin(), byHand.end());
}

std::optional<CaliperRef> caliperTarget(const Measurement &m, QPointF a, QPointF b, CaliperAcross kind)
{
    const QPointF mid = (a + b) / 2;
    // A loop's nearness is the least distance from the middle to its apex or to any point of its
    // centre lines. The test is <=, so at an equal distance the later loop wins.
    double best = kCaliperReach_um / m.umPerPixel;
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < m.loops.size(); ++i) {
        const Loop &l = m.loops[i];
        double d = distance(mid, l.apex);
        for (const Limb *limb : {&l.left, &l.right})
            for (const QPointF &p : limb->centreLine)
                d = std::min(d, distance(mid, p));
        if (d <= best) {
            best = d;
            nearest = i;
        }
    }
    if (!nearest)
        return std::nullopt;
    if (kind == CaliperAcross::Loop)
        return CaliperRef{*nearest, kind};
    const Loop &l = m.loops[*nearest];
    auto lineDistance = [&mid](const Limb &limb) {
        double d = std::numeric_limits<double>::max();
        for (const QPointF &p : limb.centreLine)
            d = std::min(d, distance(mid, p));
        return d;
    };
    bool left;
    // With both centre lines the nearer one wins, the left on a tie. Otherwise, as for a hand loop
    // with no limbs, the middle's offset from the apex is projected on the fold's right, and a
    // negative value means left. Example: rotation 0, apex (100,50), middle (90,60) gives −10, the
    // left limb; exactly 0 gives the right.
    if (!l.left.centreLine.empty() && !l.right.centreLine.empty()) {
        left = lineDistance(l.left) <= lineDistance(l.right);
    } else {
        const QPointF r = foldRight(m.rotation_deg);
        left = (mid.x() - l.apex.x()) * r.x() + (mid.y() - l.apex.y()) * r.y() < 0;
    }
    return CaliperRef{*nearest, left ? CaliperAcross::LeftLimb : CaliperAcross::RightLimb};
}

std::optional<std::pair<QPointF, QPointF>> caliperEnds(const Measurement &m, const CaliperRef &ref)
{
    // An index past the end, such as one kept after loops were removed, gives none.
    if (ref.loop >= m.loops.size())
        return std::nullopt;
    const Loop &l = m.loops[ref.loop];
    switch (ref.across) {
    case CaliperAcross::LeftLimb:
        if (l.left.byHand)
            return std::make_pair(l.left.caliperFrom, l.left.caliperTo);
        break;
    case CaliperAcross::RightLimb:
        if (l.right.byHand)
            return std::make_pair(l.right.caliperFrom, l.right.caliperTo);
        break;
    case CaliperAcross::Loop:
        if (l.loopByHand)
            return std::make_pair(l.loopCaliperFrom, l.loopCaliperTo);
        break;
    }
    return std::nullopt;
}

std::optional<CaliperEnd> caliperEndAt(const Measurement &m, QPointF p, double radius_px)
{
    std::optional<CaliperEnd> found;
    // Looks at both ends of every hand caliper of every loop; the test is <=, so a later end wins
    // a tie.
    double best = radius_px;
    for (std::size_t i = 0; i < m.loops.size(); ++i)
        for (CaliperAcross across : {CaliperAcross::LeftLimb, CaliperAcross::RightLimb, CaliperAcross::Loop}) {
            const CaliperRef ref{i, across};
            const auto ends = caliperEnds(m, ref);
            if (!ends)
                continue;
            for (int end : {0, 1}) {
                const double d = distance(p, end == 0 ? ends->first : ends->second);
                if (d <= best) {
                    best = d;
                    found = CaliperEnd{ref, end};
                }
            }
        }
    return found;
}

// current_ is copied from start_, which the class declares first and so is built first. start_
// never changes afterwards, and removeAt restores engine widths from it. The figures are not
// recomputed here.
MeasureEditor::MeasureEditor(Measurement start) : start_(std::move(start)), current_(start_) {}

void MeasureEditor::push(Measurement next)
{
    // The figures are made before the step is stored, so undo and redo only swap finished
    // snapshots. A new step drops the redo history. Every step keeps a whole copy of the
    // measurement.
    recomputeFigures(next);
    undo_.push_back(std::move(current_));
    redo_.clear();
    current_ = std::move(next);
}

bool MeasureEditor::undo()
{
    if (undo_.empty())
        return false;
    // The current state goes onto the other stack, so an undo followed by a redo returns to it.
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool MeasureEditor::redo()
{
    if (redo_.empty())
        return false;
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

bool MeasureEditor::addApex(QPointF p)
{
    if (!current_.measurable)
        return false;
    Measurement next = current_;
    // With no loop removed this gives end() and the else branch runs.
    auto removed = std::min_element(next.removedLoops.begin(), next.removedLoops.end(),
                                    [&p](const Loop &a, const Loop &b) { return distance(a.apex, p) < distance(b.apex, p); });
    // The engine's loop returns whole: its limbs, widths, any calipers it had and its own distal
    // flag.
    if (removed != next.removedLoops.end() && distance(removed->apex, p) <= kSamePlace_px) {
        Loop back = std::move(*removed);
        next.removedLoops.erase(removed);
        insertLoop(next, std::move(back));
    } else {
        Loop loop;
        loop.apex = p;
        loop.byHand = true;
        // Without a fold line every hand apex counts as distal.
        loop.distal = next.foldLine.empty()
                      || alongFold(next.foldLine, p).second * next.umPerPixel <= kDistalBand_um;
        insertLoop(next, std::move(loop));
    }
    push(std::move(next));
    return true;
}

bool MeasureEditor::removeAt(QPointF p, double radius_px, Marks which)
{
    if (!current_.measurable)
        return false;
    enum class What { None, Apex, Finding, Caliper } what = What::None;
    // best starts at the radius, so only marks within it count, and each match shrinks it further.
    // Calipers use < while findings and apexes use <=, so at an equal distance an apex beats a
    // finding and a finding beats a caliper. A caliper is measured to its whole line, a finding or
    // apex to its point.
    double best = radius_px;
    // Indexes findings or loops, as what says.
    std::size_t index = 0;
    CaliperRef caliper;
    // Calipers first, so that an apex or a finding at the same distance wins.
    if (which == Marks::Any || which == Marks::Calipers)
        for (std::size_t i = 0; i < current_.loops.size(); ++i)
            for (CaliperAcross across : {CaliperAcross::LeftLimb, CaliperAcross::RightLimb, CaliperAcross::Loop})
                if (const auto ends = caliperEnds(current_, {i, across})) {
                    const double d = segmentDistance(p, ends->first, ends->second);
                    if (d < best) {
                        best = d;
                        what = What::Caliper;
                        caliper = {i, across};
                    }
                }
    if (which == Marks::Any || which == Marks::Findings)
        for (std::size_t i = 0; i < current_.findings.size(); ++i) {
            const double d = distance(p, current_.findings[i].position);
            if (d <= best) {
                best = d;
                what = What::Finding;
                index = i;
            }
        }
    if (which == Marks::Any || which == Marks::Apexes)
        for (std::size_t i = 0; i < current_.loops.size(); ++i) {
            const double d = distance(p, current_.loops[i].apex);
            if (d <= best) {
                best = d;
                what = What::Apex;
                index = i;
            }
        }

    Measurement next = current_;
    switch (what) {
    case What::None:
        return false;
    case What::Apex: {
        Loop loop = std::move(next.loops[index]);
        next.loops.erase(next.loops.begin() + std::ptrdiff_t(index));
        // A hand loop is dropped for good. An engine loop is kept in removedLoops so that addApex
        // can bring it back and the overlay can show it.
        if (!loop.byHand)
            next.removedLoops.push_back(std::move(loop));
        break;
    }
    case What::Finding: {
        const Finding f = next.findings[index];
        next.findings.erase(next.findings.begin() + std::ptrdiff_t(index));
        // An engine finding goes to dismissedFindings so that recomputeFigures does not build it
        // again.
        if (!f.byHand)
            next.dismissedFindings.push_back(f);
        break;
    }
    case What::Caliper: {
        Loop &l = next.loops[caliper.loop];
        // The engine's width, as it first came, takes the caliper's place.
        const Loop *engine = nullptr;
        // The engine loop is the one in start_ whose apex lies within half a pixel. A hand loop
        // has none, so its width goes back to unmeasured, 0.
        if (!l.byHand)
            for (const Loop &s : start_.loops)
                if (distance(s.apex, l.apex) < 0.5)
                    engine = &s;
        auto restoreLimb = [](Limb &limb, const Limb *from) {
            limb.byHand = false;
            limb.caliperFrom = limb.caliperTo = QPointF();
            // A limb whose width in start_ already came from a caliper also comes back unmeasured,
            // not to that caliper.
            limb.measured = from && !from->byHand && from->measured;
            limb.width_px = limb.measured ? from->width_px : 0;
        };
        if (caliper.across == CaliperAcross::LeftLimb)
            restoreLimb(l.left, engine ? &engine->left : nullptr);
        else if (caliper.across == CaliperAcross::RightLimb)
            restoreLimb(l.right, engine ? &engine->right : nullptr);
        else {
            l.loopByHand = false;
            l.loopCaliperFrom = l.loopCaliperTo = QPointF();
            // The same rule for the outer width across the loop.
            l.loopMeasured = engine && !engine->loopByHand && engine->loopMeasured;
            l.loopWidth_px = l.loopMeasured ? engine->loopWidth_px : 0;
        }
        break;
    }
    }
    push(std::move(next));
    return true;
}

bool MeasureEditor::setCaliper(const CaliperRef &ref, QPointF a, QPointF b)
{
    // Ends closer than half a pixel make no caliper. The width is stored in pixels and
    // recomputeFigures turns it into µm. Example: (10,10) to (13,14) is 5 px, which is 10 µm at 2
    // µm per pixel.
    if (!current_.measurable || ref.loop >= current_.loops.size() || distance(a, b) < 0.5)
        return false;
    Measurement next = current_;
    Loop &l = next.loops[ref.loop];
    const double width = distance(a, b);
    if (ref.across == CaliperAcross::Loop) {
        l.loopByHand = l.loopMeasured = true;
        l.loopWidth_px = width;
        l.loopCaliperFrom = a;
        l.loopCaliperTo = b;
    } else {
        Limb &limb = ref.across == CaliperAcross::LeftLimb ? l.left : l.right;
        limb.byHand = limb.measured = true;
        limb.width_px = width;
        limb.caliperFrom = a;
        limb.caliperTo = b;
    }
    push(std::move(next));
    return true;
}

bool MeasureEditor::addFinding(FindingKind kind, QPointF p)
{
    if (!current_.measurable)
        return false;
    Measurement next = current_;
    Finding f;
    f.kind = kind;
    f.position = f.end = p;
    f.byHand = true;
    // Only dilated and giant findings take a size: that of the nearest loop within 60 µm, the
    // larger of its widest limb and its apex width in µm. With no loop that near, and for the
    // other kinds, the size stays 0.
    if (kind == FindingKind::DilatedLoop || kind == FindingKind::GiantLoop) {
        // The width of the loop it names, when the marks know it.
        double best = kCaliperReach_um / next.umPerPixel;
        for (const Loop &l : next.loops)
            if (distance(l.apex, p) <= best) {
                best = distance(l.apex, p);
                f.size_um = std::max(widestLimb_um(l, next.umPerPixel), l.apexWidth_px * next.umPerPixel);
            }
    }
    // recomputeFigures keeps it among the hand findings at the end of the list.
    next.findings.push_back(f);
    push(std::move(next));
    return true;
}

} // namespace analysis
