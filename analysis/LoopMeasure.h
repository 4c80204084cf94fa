// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary measuring engine: the loops of a picture, their limbs and the figures of the field.
#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

namespace analysis {

// One limb of a loop: its centre line (top to bottom, picture pixels) and its width measured
// across it. measured is false when too little of the limb stood free of its neighbours to
// measure (a limb that touches another loop over its whole length); width_px is then 0.
struct Limb {
    std::vector<QPointF> centreLine;
    double width_px = 0;
    bool measured = false;
};

// One hairpin loop. apex is the top of its centre line. loopWidth_px is the loop's outer width,
// from the outer edge of one limb to the outer edge of the other, measured across the loop
// (0 with loopMeasured false when the limbs could not both be followed).
struct Loop {
    QPointF apex;
    Limb left;
    Limb right;
    double loopWidth_px = 0;
    bool loopMeasured = false;
    bool distal = false;  // in the row nearest the nail fold (the topmost row)
};

// What a picture measured. Widths are means over the limbs and loops that could be measured;
// a figure with nothing to average is 0 and its "has" flag false.
struct Measurement {
    int pictureWidth = 0;
    int pictureHeight = 0;
    double umPerPixel = 0;
    std::vector<Loop> loops;   // left to right within each row, rows top to bottom
    int count = 0;             // loops.size()
    int distalCount = 0;       // loops of the distal row
    double densityPerMm = 0;   // distal loops per mm of picture width
    double meanLimbWidthUm = 0;
    double meanLoopWidthUm = 0;
    bool hasLimbWidth = false;
    bool hasLoopWidth = false;
};

// Measures the loops of a picture (any QImage format; a null picture gives an empty result) at
// the given calibration (µm per picture pixel, > 0). Never throws for picture content.
Measurement measureLoops(const QImage &picture, double umPerPixel);

} // namespace analysis
