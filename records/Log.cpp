// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's logging category.
#include "records/Log.h"

namespace records {
Q_LOGGING_CATEGORY(lcRecords, "venulux.records", QtInfoMsg)
}
