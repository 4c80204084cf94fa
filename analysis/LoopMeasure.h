// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary measuring engine: the loops of a picture, their limbs and the figures of the field.
#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

namespace analysis {

// Why a picture has no figures. Better no figure than a wrong one: a refused picture carries
// its reason and no numbers.
enum class Refusal {
    None,
    NoPicture,      // no picture, or one too small to hold a loop
    Blurred,        // too little sharpness to find vessels
    LowContrast,    // the vessels do not stand out of the noise
    Glare,          // too much of the picture is saturated
    NoFoldLine,     // the distal edge of the capillary bed cannot be found
    TooFewVessels,  // too little vessel length to count on
};

// A stable key for tools and logs ("blurred", "no_fold_line", ...; "" for None).
const char *refusalKey(Refusal reason);
// The reason in English, for tools and logs (the station has its own texts per language).
const char *refusalText(Refusal reason);

// One limb of a loop: its centre line (from the apex end down into the bed, picture pixels)
// and its width, fitted across it. measured is false when the limb could not be measured
// (too short, too faint, a neighbour over its whole length, or a width the blur hides);
// width_px is then 0.
//
// A width the operator drew by hand (a caliper across the limb) replaces the engine's:
// byHand is then true, width_px the caliper's length and caliperFrom/caliperTo its two ends.
struct Limb {
    std::vector<QPointF> centreLine;
    double width_px = 0;
    bool measured = false;
    bool byHand = false;
    QPointF caliperFrom, caliperTo;
};

// The shape of a loop as the field names it.
enum class LoopShape { Hairpin, Crossing, Tortuous, Branched };
const char *loopShapeKey(LoopShape shape);  // "hairpin", "crossing", "tortuous", "branched"

// One loop. apex is where its centre line turns back, nearest the nail fold. left and right
// are seen with the fold line at the top. loopWidth_px is the outer width across both limbs
// (edge to edge); loopMeasured is false when either limb is unmeasured or the loop is narrower
// than two limb widths (the limbs are merged and cannot be told apart).
struct Loop {
    QPointF apex;
    Limb left;
    Limb right;
    double loopWidth_px = 0;
    bool loopMeasured = false;
    double apexWidth_px = 0;  // the vessel's width at the apex (0 when not measured)
    bool distal = false;      // in the row nearest the nail fold
    LoopShape shape = LoopShape::Hairpin;
    // Marked by the operator (an apex the engine missed: no limbs until a caliper gives them).
    bool byHand = false;
    // The outer width drawn by hand across the loop (loopWidth_px is then its length).
    bool loopByHand = false;
    QPointF loopCaliperFrom, loopCaliperTo;
};

// What the field names on a nail fold, with its place; no diagnosis.
enum class FindingKind {
    DilatedLoop,       // a limb 20 to 50 µm wide
    GiantLoop,         // 50 µm or more at the apex
    Microhaemorrhage,  // a dark brown deposit above an apex
    AvascularGap,      // no loop over more than 500 µm of the distal row
};
const char *findingKey(FindingKind kind);  // "dilated", "giant", "microhaemorrhage", "avascular_gap"

struct Finding {
    FindingKind kind = FindingKind::DilatedLoop;
    QPointF position;  // picture pixels; for a gap its start on the fold line
    QPointF end;       // a gap's end on the fold line; position otherwise
    double size_um = 0;  // a width, or a gap's length
    bool byHand = false; // marked by the operator
};

// What a picture measured. Widths are means over the limbs and loops that could be measured;
// a figure with nothing to average is 0 and its "has" flag false. A refused picture
// (measurable false) has no loops, no findings and every figure 0.
struct Measurement {
    int pictureWidth = 0;
    int pictureHeight = 0;
    double umPerPixel = 0;

    bool measurable = false;
    Refusal refusal = Refusal::NoPicture;

    // Direction from the capillary bed toward the nail fold, in degrees clockwise from the
    // picture's up: 0 when the fold lies at the top, 90 at the right, 180 at the bottom.
    double rotation_deg = 0;
    // The nail-fold line (the distal edge of the capillary bed) across the picture, in picture
    // pixels, and its length in the picture.
    std::vector<QPointF> foldLine;
    double foldLineLength_mm = 0;
    // Its length where apexes are counted (not within the edge margin): the density's base.
    double countedLineLength_mm = 0;

    std::vector<Loop> loops;   // the distal row first, each row along the fold line
    int count = 0;             // loops.size()
    int distalCount = 0;       // loops of the distal row
    double densityPerMm = 0;   // distal loops per mm of the fold line where they are counted
    double meanLimbWidthUm = 0;
    double meanLoopWidthUm = 0;
    bool hasLimbWidth = false;
    bool hasLoopWidth = false;
    std::vector<Finding> findings;

    // What the operator took away (MeasureEdit): engine loops and findings that do not count,
    // kept so that the record shows them and a click on the same place brings them back.
    std::vector<Loop> removedLoops;
    std::vector<Finding> dismissedFindings;

    // The quality figures the gate decided on (also for a refused picture).
    double sharpness = 0;      // 0..1, of the vessels' edges
    double contrast = 0;       // the vessels' contrast over the noise
    double glareShare = 0;     // share of the picture saturated
    double blurSigma_um = 0;   // the optical blur the widths were corrected for
};

// The engine's version, stored with every measurement kept with a picture.
inline constexpr char kLoopEngineVersion[] = "venulux-loops 3";

// The field's figures from m.loops at m.umPerPixel: count, the distal row's count, its density
// per mm of m.countedLineLength_mm and the mean widths of its measured limbs and loops. The
// engine's own, and again after the operator corrected the marks.
void loopFigures(Measurement &m);

// Measures the loops of a picture (any QImage format) at the given calibration (µm per
// picture pixel, > 0). A null or tiny picture gives Refusal::NoPicture. Never throws for
// picture content.
Measurement measureLoops(const QImage &picture, double umPerPixel);

} // namespace analysis
