// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's log category, venulux.setup: each install step and why one failed.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSetup)
