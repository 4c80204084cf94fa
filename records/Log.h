// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's logging category: venulux.records.
#pragma once

#include <QLoggingCategory>

namespace records {
Q_DECLARE_LOGGING_CATEGORY(lcRecords)
}
