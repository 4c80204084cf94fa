// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure's line for a clip (the flow in its loops as one JSON object), and the JSON pieces
// its lines share.
#pragma once

#include "analysis/FlowMeasure.h"

#include <QString>

namespace tools {

QString flowJsonLine(const QString &file, const analysis::FlowMeasurement &m);

// JSON pieces vxmeasure's lines share: a quoted string, and a figure with two decimals (null for
// a figure there was nothing to measure for).
QString jsonString(const QString &text);
QString jsonNumber(double value, bool has = true);

} // namespace tools
