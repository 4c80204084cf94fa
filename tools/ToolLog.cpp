// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line tools' log category.
#include "tools/ToolLog.h"

namespace tools {

// Info and warnings by default; QT_LOGGING_RULES="venulux.tools.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcTools, "venulux.tools", QtInfoMsg)

} // namespace tools
