// SPDX-License-Identifier: GPL-2.0-or-later
// Spots of a measured picture where the window tests click: a distal apex, a missed one.
#pragma once

#include "analysis/LoopMeasure.h"

#include <QPointF>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace testsupport {

// The apex in the middle of the distal row; throws when the row is empty.
inline QPointF middleDistalApex(const analysis::Measurement &m)
{
    std::vector<QPointF> distal;
    for (const analysis::Loop &l : m.loops)
        if (l.distal)
            distal.push_back(l.apex);
    return distal.at(distal.size() / 2);
}

// A spot on the fold line, inside the counted part of a 640-pixel-wide picture, farthest from
// every apex: where an apex the engine missed is added. room is its distance to the nearest.
inline QPointF missedApex(const analysis::Measurement &m, double *room)
{
    QPointF best;
    *room = 0;
    for (const QPointF &p : m.foldLine) {
        if (p.x() < 40 || p.x() > 600)
            continue;
        double nearest = 1e9;
        for (const analysis::Loop &l : m.loops)
            nearest = std::min(nearest, std::hypot(l.apex.x() - p.x(), l.apex.y() - p.y()));
        if (nearest > *room)
            *room = nearest, best = p;
    }
    return best;
}

} // namespace testsupport
