// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the PostgreSQL record store (venulux.records.pg).
#include "records_pg/PgLog.h"

namespace records::pg {
// Debug lines (each connection made) only when asked for: QT_LOGGING_RULES="venulux.records.pg.debug=true".
Q_LOGGING_CATEGORY(lcRecordsPg, "venulux.records.pg", QtInfoMsg)
} // namespace records::pg
