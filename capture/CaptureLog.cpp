// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the capture component (venulux.capture).
#include "capture/CaptureLog.h"

// Failures are warnings; the lifecycle (set-up, preview started and stopped, device away and
// back) is debug, shown only when asked for: QT_LOGGING_RULES="venulux.capture.debug=true".
Q_LOGGING_CATEGORY(lcCapture, "venulux.capture", QtInfoMsg)
