// SPDX-License-Identifier: GPL-2.0-or-later
// The settings store's log category, venulux.registry.
#pragma once

#include <QLoggingCategory>

namespace registry {
Q_DECLARE_LOGGING_CATEGORY(lcRegistry)
} // namespace registry
