// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic nail-fold pictures with a known truth, for measuring the engine's accuracy.
#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

namespace analysis {

// What a picture is made of. Everything not fixed here is drawn from the seed. Sizes of the
// skin are in micrometres and drawn at umPerPixel, so one seed at 1.0 and at 2.0 µm/pixel shows
// the same skin at two magnifications (the picture keeps its size in pixels, centred on the
// same spot). The defaults draw a healthy, upright, sharp nail fold with the cuticle at the top.
struct SyntheticOptions {
    unsigned seed = 1;
    int width = 640;
    int height = 480;
    double umPerPixel = 1.5;  // 0.8 .. 3

    // The nail fold: direction from the capillary bed toward the fold, in degrees clockwise
    // from the picture's up (0: fold at the top, loop apexes pointing up; 180: at the bottom).
    double rotation_deg = 0;
    double maxLean_deg = 0;    // the drawn angle varies by up to this, either way
    double apexSpread_um = 25; // distal apexes lie up to this far either side of the fold line
    double maxTilt_deg = 4;    // each loop's axis leans up to this far from the fold's normal
    double minLength_um = 150; // apex to feet: a loop seen short dives into the skin early
    double foldBend_um = 0;    // sagitta of the fold line over a 1 mm chord; > 0 bulges toward the cuticle

    // Skin colour (RGB) before lighting.
    int skinRed = 225, skinGreen = 175, skinBlue = 160;
    // The lamp: brightness falls by `gradient` across the picture along a random direction
    // (0..0.6), by `vignette` toward the corners (0..0.5), and rises by `hotSpot` at one spot (0..0.5).
    double gradient = 0;
    double vignette = 0;
    double hotSpot = 0;

    // The vessels' green absorption at full cover (0.03 .. 0.55); 0 draws 0.30..0.55 per loop.
    // Blue is absorbed 0.6 times as much, red 0.25 times.
    double vesselAbsorption = 0;
    double limbWidth_px = 0;   // > 0: every distal limb this wide (±10 %) instead of 6..15 µm
    bool mergedLimbs = false;  // thin limbs (4..10 px) whose hole closes (0..1 limb width)
    bool touching = false;     // one pair of neighbouring loops touches along its length

    // Shares (0..1) of the loops drawn with an abnormal shape or width. A loop gets at most one
    // shape (crossing before tortuous before branched) and at most one width class.
    double tortuousShare = 0;  // limbs meander
    double crossingShare = 0;  // the limbs cross once or twice
    double branchedShare = 0;  // a limb splits off a second small arc
    double dilatedShare = 0;   // limbs 20..50 µm
    double giantShare = 0;     // limbs 50..70 µm, homogeneously wide

    int rows = 1;              // 1..3 rows; back rows lie >= 180 µm deeper, fainter and blurrier
    bool plexus = false;       // faint, wide, wavy vessels along the fold, deep behind the loops
    bool avascularGap = false; // a stretch of 520..620 µm of the distal row near the middle without loops
    int haemorrhages = 0;      // dark brown deposits just beyond that many counted distal apexes

    bool keratin = false;      // a whitish band beyond the fold with fibres along it and flakes
    int glareSpots = 0;        // saturated bright spots of 10..60 µm, a third of them on vessels

    double blurSigma_px = 0;   // optical blur (0..2)
    double noiseSigma = 0;     // sensor noise, grey levels per channel
    int jpegQuality = 85;      // 70..95; 0 keeps the picture uncompressed
};

enum class SyntheticShape { Hairpin, Crossing, Tortuous, Branched };

// One loop as drawn. Positions are picture pixels (pixel centres at integer coordinates).
struct SyntheticLoop {
    QPointF apex;           // where the centre line turns back, nearest the fold
    int row = 0;            // 0: the distal row
    bool counted = false;   // a distal loop whose apex lies >= kCountMargin_px inside every edge
    // Mean widths of the limbs (left and right seen with the fold at the top; the one that
    // leaves the apex to the left is the left one, even where the limbs cross).
    double leftWidth_px = 0;
    double rightWidth_px = 0;
    // Outer width across both limbs, edge to edge, where the apex arc meets the limbs (the
    // distance of the limbs' centre lines plus half of each width).
    double loopWidth_px = 0;
    double apexWidth_px = 0;  // the vessel's width at the apex
    SyntheticShape shape = SyntheticShape::Hairpin;
    bool giant = false;
    bool dilated = false;
};

// A distal apex counts when it lies at least this far inside every edge: min(x, y, width-1-x,
// height-1-y) >= kCountMargin_px. No distal loop is drawn whose apex lies between
// kDropOutside_px outside and kCountMargin_px inside any edge, so none is borderline.
constexpr double kCountMargin_px = 24;
constexpr double kDropOutside_px = 8;

struct SyntheticGap {
    QPointF start, end;  // on the fold line, at the loops that flank it (may lie outside the picture)
    double length_um = 0;
};

struct SyntheticPicture {
    QImage image;  // Format_RGB888
    // Every drawn loop: the distal row first, each row along the fold line (left to right with
    // the fold at the top); loops drawn outside the picture with only their limbs in it included.
    std::vector<SyntheticLoop> loops;
    int countedDistalLoops = 0;
    std::vector<QPointF> foldLine;  // the smooth fold line, clipped to the picture
    double foldLineLength_mm = 0;   // its length within the picture
    // Its length where a loop's apex counts (kCountMargin_px inside every edge): the distal row's
    // density is countedDistalLoops over this.
    double countedLineLength_mm = 0;
    double rotation_deg = 0;        // the angle drawn (the option plus any lean), 0..360
    std::vector<QPointF> haemorrhages;  // centres of the deposits
    std::vector<SyntheticGap> avascularGaps;
    double blurSigma_px = 0;
    double umPerPixel = 0;
    // Over the counted distal loops: the mean of their limbs' widths and of their loop widths.
    double meanLimbWidth_px = 0;
    double meanLoopWidth_px = 0;
};

// The same options give the same picture, bit for bit.
SyntheticPicture makeSyntheticPicture(const SyntheticOptions &options);

} // namespace analysis
