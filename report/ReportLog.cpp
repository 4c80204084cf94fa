// SPDX-License-Identifier: GPL-2.0-or-later
// The client report's logging category.
#include "report/ReportLog.h"

namespace report {
Q_LOGGING_CATEGORY(lcReport, "venulux.report", QtInfoMsg)
}
