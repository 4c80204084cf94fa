// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure's line for a clip: the flow in its loops as one JSON object.
#pragma once

#include "analysis/FlowMeasure.h"

#include <QString>

namespace tools {

QString flowJsonLine(const QString &file, const analysis::FlowMeasurement &m);

} // namespace tools
