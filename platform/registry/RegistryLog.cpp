// SPDX-License-Identifier: GPL-2.0-or-later
// The settings store's log category.
#include "platform/registry/RegistryLog.h"

namespace registry {

// Info and warnings by default; QT_LOGGING_RULES="venulux.registry.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcRegistry, "venulux.registry", QtInfoMsg)

} // namespace registry
