// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing what the engine found onto a copy of the picture.
#pragma once

#include "analysis/LoopMeasure.h"

#include <QImage>
#include <QStringList>

namespace analysis {

// The letter a finding's mark carries on the picture ("D", "G", "H", "A"); the text lines name
// it beside the same letter, so the marks need no words of any language.
const char *findingMark(FindingKind kind);

// A copy of picture (the picture itself is never touched) with the fold line, each loop's apex
// (a ringed cross for the distal row, a small diamond behind it), the edges of every measured
// limb, the operator's marks (an apex by hand as a square with a white cross, a caliper as a
// white bar with its ends, a loop taken away as a small grey x), a lettered mark at each finding (a bracket along the fold line for an avascular gap),
// and the given lines in a panel at the corner that covers the fewest marks. A refused picture
// gets the lines (or, without lines, the reason in English) in a framed panel in the middle.
QImage drawMeasurement(const QImage &picture, const Measurement &m, const QStringList &lines);

} // namespace analysis
