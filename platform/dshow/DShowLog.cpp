// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the filter-graph layer (venulux.dshow).
#include "platform/dshow/DShowLog.h"

namespace dshow {
// Failures are warnings; the lifecycle (open, start, stop, lost) is debug, shown only when asked
// for: QT_LOGGING_RULES="venulux.dshow.debug=true".
Q_LOGGING_CATEGORY(lcDshow, "venulux.dshow", QtInfoMsg)
} // namespace dshow
