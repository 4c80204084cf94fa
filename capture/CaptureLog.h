// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the capture component (venulux.capture).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)
