// SPDX-License-Identifier: GPL-2.0-or-later
// The station's logging category: venulux.app.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
