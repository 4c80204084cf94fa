// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing what the engine found onto a copy of the picture.
#pragma once

#include "analysis/LoopMeasure.h"

#include <QImage>
#include <QStringList>

namespace analysis {

// A copy of picture (the picture itself is never touched) with each loop's limb outlines and a
// mark on its apex, and the given lines of text in a panel at the top left corner.
QImage drawMeasurement(const QImage &picture, const Measurement &m, const QStringList &lines);

} // namespace analysis
