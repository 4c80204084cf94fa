// SPDX-License-Identifier: GPL-2.0-or-later
// The capture component's message texts, English in every interface language.
#include "capture/VCapStrings.h"

namespace vcap {

// Texts are converted as Latin-1 by formatCaptureError, so they stay plain ASCII.
const char *const CaptureErrorCaption = "DirectShow - Capture";

// Texts without "%x" pass through formatCaptureError unchanged, whatever code is given.
const char *const SCantInitGraphBuilder =
    "Can't init graph builder. Probably DirectShow is not installed!";
const char *const SCantCreateVideoCaptureFilter =
    "Error %x.\r\nCan't create video capture filter - propably you havn't video capture device!";
const char *const SCantInitGraph = "Can't init graph. Probably DirectShow is not installed!";
const char *const SCantSetFilterGraph = "Can't set filter graph!";
const char *const SCantAddVideoCaptureFilter = "Error %x: Can't add video capture filter into graph!";
const char *const SCantFindVCaptureStreamConfig = "Error %x: Can't find VCapture:IAMStreamConfig!";
const char *const SCantAddSmartTee = "Can't add SmartTee";
const char *const SCantRenderPreviewStream = "Can't render preview stream!";
const char *const SCantInstallSampleGrabber =
    "Can't install SampleGrabber. Probably wrong color depth used?";
const char *const SGraphCannotPreview = "This graph cannot preview!";
const char *const SCantSetPreviewFrameRate = "%x: can't set preview frame rate!";
const char *const SCantSetCaptureFrameRate = "Cannot set frame rate for capture!";
const char *const SCantRunPreviewGraph = "Error %x: Cannot run preview graph!";
const char *const SCantStopPreviewGraph = "Error %x: Cannot stop preview graph!";

// The code is shown as 32-bit unsigned hexadecimal: 255 becomes "FF" and 0 becomes "0". Each
// occurrence of "%x" is replaced, not just the first.
QString formatCaptureError(const char *format, std::int32_t code)
{
    QString text = QString::fromLatin1(format);
    const QString hex =
        QString::number(static_cast<std::uint32_t>(code), 16).toUpper();
    text.replace(QStringLiteral("%x"), hex);
    return text;
}

} // namespace vcap
