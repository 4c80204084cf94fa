// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's corrections of a measurement: apexes, widths and findings by hand, with undo.
#pragma once

#include "analysis/LoopMeasure.h"

#include <optional>
#include <vector>

namespace analysis {

// The figures of a corrected measurement, made again from its marks at its calibration: the
// loop count, the distal row and its density over the counted fold line, the mean limb and loop
// widths (engine widths and calipers alike), and the findings: dilated and giant loops from the
// loops' widths, avascular gaps from the distal row, the engine's microhaemorrhages, less those
// the operator dismissed, plus those marked by hand. A measurement nobody corrected comes out
// with the engine's figures. A refused picture is left as it is.
void recomputeFigures(Measurement &m);

// What a caliper lies across.
enum class CaliperAcross { LeftLimb, RightLimb, Loop };

struct CaliperRef {
    std::size_t loop = 0;  // index into Measurement::loops
    CaliperAcross across = CaliperAcross::LeftLimb;
    bool operator==(const CaliperRef &) const = default;
};

// The loop and limb a caliper from a to b measures: the loop nearest its middle (within 60 µm),
// and for a limb the side of the loop its middle lies on. None when no loop is that near.
std::optional<CaliperRef> caliperTarget(const Measurement &m, QPointF a, QPointF b, CaliperAcross kind);

// The two ends of a hand caliper (none when that width was not drawn by hand).
std::optional<std::pair<QPointF, QPointF>> caliperEnds(const Measurement &m, const CaliperRef &ref);

// A hand caliper's end within radius_px of p: which caliper, and 0 for its first end, 1 for its second.
struct CaliperEnd {
    CaliperRef ref;
    int end = 0;
};
std::optional<CaliperEnd> caliperEndAt(const Measurement &m, QPointF p, double radius_px);

// Corrections of one measurement with undo and redo. Each call that changes the marks is one
// step; every step recomputes the figures at once. A refused picture takes no corrections.
// Not thread-safe: one owner (the window) at a time.
class MeasureEditor
{
public:
    explicit MeasureEditor(Measurement start);

    const Measurement &current() const { return current_; }
    // Whether a correction is in effect (a step that was not undone).
    bool changed() const { return !undo_.empty(); }

    // An apex by hand at p (picture pixels). Where the engine's apex was removed (within 6 px)
    // the engine's loop comes back, with its limbs; else a loop marked by hand, distal when it
    // lies within 120 µm of the fold line. False for a refused picture.
    bool addApex(QPointF p);
    // Removes the mark of the kinds asked for nearest p within radius_px: a finding (one of the
    // engine's is dismissed and stays away), an apex (its loop with its calipers; one of the
    // engine's is kept aside to come back), or a caliper drawn by hand (the engine's width comes
    // back). An apex wins a tie. False when none is near.
    enum class Marks { Any, Apexes, Findings, Calipers };
    bool removeAt(QPointF p, double radius_px, Marks which = Marks::Any);
    // A caliper from a to b across the limb or loop ref names (its width becomes |b - a|).
    bool setCaliper(const CaliperRef &ref, QPointF a, QPointF b);
    // A finding of this kind by hand at p; its size is that of the loop there, if any.
    bool addFinding(FindingKind kind, QPointF p);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();

private:
    void push(Measurement next);

    Measurement start_;
    Measurement current_;
    std::vector<Measurement> undo_;
    std::vector<Measurement> redo_;
};

} // namespace analysis
