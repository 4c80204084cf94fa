// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog service's log category.
#include "platform/ui/UiLog.h"

namespace ui {

// Info and warnings by default; QT_LOGGING_RULES="venulux.ui.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcUi, "venulux.ui", QtInfoMsg)

} // namespace ui
