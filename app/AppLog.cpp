// SPDX-License-Identifier: GPL-2.0-or-later
// The station's logging category.
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "venulux.app", QtInfoMsg)
