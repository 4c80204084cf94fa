// SPDX-License-Identifier: GPL-2.0-or-later
// The measuring engine's log category, venulux.analysis.
#pragma once

#include <QLoggingCategory>

namespace analysis {
Q_DECLARE_LOGGING_CATEGORY(lcAnalysis)
} // namespace analysis
