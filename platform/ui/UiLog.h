// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog service's log category, venulux.ui: what the operator was shown and answered.
#pragma once

#include <QLoggingCategory>

namespace ui {
Q_DECLARE_LOGGING_CATEGORY(lcUi)
} // namespace ui
