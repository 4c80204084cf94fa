// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the PostgreSQL record store (venulux.records.pg).
#include "records_pg/PgLog.h"

namespace records::pg {
Q_LOGGING_CATEGORY(lcRecordsPg, "venulux.records.pg")
} // namespace records::pg
