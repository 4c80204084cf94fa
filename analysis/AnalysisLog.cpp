// SPDX-License-Identifier: GPL-2.0-or-later
// The measuring engine's log category.
#include "analysis/AnalysisLog.h"

namespace analysis {

// Info and warnings by default; QT_LOGGING_RULES="venulux.analysis.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcAnalysis, "venulux.analysis", QtInfoMsg)

} // namespace analysis
