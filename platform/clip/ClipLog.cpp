// SPDX-License-Identifier: GPL-2.0-or-later
// The logging category of the clip layer (venulux.clip) and FFmpeg's messages routed into it.
#include "platform/clip/ClipLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace venulux::clip {
Q_LOGGING_CATEGORY(lcClip, "venulux.clip", QtInfoMsg)

namespace {

// Called by FFmpeg on whichever thread logs; the Qt log is thread-safe.
extern "C" void ffmpegLog(void *avcl, int level, const char *format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    if (n == 0)
        return;
    std::replace(line, line + n, '\n', ' ');
    if (level <= AV_LOG_ERROR)
        qCWarning(lcClip).noquote() << "ffmpeg:" << line;
    else
        qCInfo(lcClip).noquote() << "ffmpeg:" << line;
}

} // namespace

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}

std::string ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace venulux::clip
