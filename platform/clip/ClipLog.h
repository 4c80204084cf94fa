// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the clip layer (venulux.clip) and FFmpeg's messages routed into it.
#pragma once

#include <QLoggingCategory>

#include <string>

namespace venulux::clip {
Q_DECLARE_LOGGING_CATEGORY(lcClip)

// Routes FFmpeg's own log (warnings and errors) into venulux.clip instead of stderr. Safe to
// call from any thread, any number of times; the first call installs it.
void routeFfmpegLog();

// FFmpeg's text for an error code, e.g. "Invalid data found when processing input".
std::string ffmpegError(int code);
} // namespace venulux::clip
