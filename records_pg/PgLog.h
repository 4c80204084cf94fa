// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the PostgreSQL record store (venulux.records.pg).
#pragma once

#include <QLoggingCategory>

namespace records::pg {
Q_DECLARE_LOGGING_CATEGORY(lcRecordsPg)
} // namespace records::pg
