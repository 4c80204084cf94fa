// SPDX-License-Identifier: GPL-2.0-or-later
// The client report's logging category: venulux.report.
#pragma once

#include <QLoggingCategory>

namespace report {
Q_DECLARE_LOGGING_CATEGORY(lcReport)
}
