// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's log category.
#include "setup/SetupLog.h"

// Info and warnings by default; QT_LOGGING_RULES="venulux.setup.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcSetup, "venulux.setup", QtInfoMsg)
