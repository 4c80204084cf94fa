// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the filter-graph layer (venulux.dshow).
#pragma once

#include <QLoggingCategory>

namespace dshow {
Q_DECLARE_LOGGING_CATEGORY(lcDshow)
} // namespace dshow
