// SPDX-License-Identifier: GPL-2.0-or-later
// A measurement as the document stored with its picture (JSON), and back.
#pragma once

#include "analysis/LoopMeasure.h"

#include <QByteArray>

#include <optional>

namespace analysis {

// The document of a measurement, compact JSON. Its figures carry the keys and the rounding of
// vxmeasure's line for a picture ("measurable", "reason", "loops" (a count), "distal_loops",
// "density_per_mm", "mean_limb_width_um", "mean_loop_width_um", "rotation_deg", "fold_line_mm",
// "findings" (each {"kind","x","y","size_um","by_hand"}), "um_per_pixel"), so a clinic's
// statistics read either alike; "marks" holds what the figures are made from (the fold line,
// every loop with its apex, limbs, widths and calipers, what the operator took away, each mark
// saying whether it came by hand); "engine" is kLoopEngineVersion.
QByteArray measurementDocument(const Measurement &m);

// The measurement a document holds, its figures made again from its marks. None for text that
// is not such a document (not JSON, a key missing or of the wrong kind, an unknown name).
std::optional<Measurement> measurementFromDocument(const QByteArray &document);

} // namespace analysis
