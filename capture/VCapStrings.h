// SPDX-License-Identifier: GPL-2.0-or-later
// The capture component's message texts and the caption of its error boxes.
#pragma once

#include <QString>

#include <cstdint>

namespace vcap {

// Caption of every box the capture component shows.
extern const char *const CaptureErrorCaption;

// "%x" in a text stands for an HRESULT or another code (see formatCaptureError).
extern const char *const SCantInitGraphBuilder;
extern const char *const SCantCreateVideoCaptureFilter;
extern const char *const SCantInitGraph;
extern const char *const SCantSetFilterGraph;
extern const char *const SCantAddVideoCaptureFilter;
extern const char *const SCantFindVCaptureStreamConfig;
extern const char *const SCantAddSmartTee;
extern const char *const SCantRenderPreviewStream;
extern const char *const SCantInstallSampleGrabber;
extern const char *const SGraphCannotPreview;
extern const char *const SCantSetPreviewFrameRate;
extern const char *const SCantSetCaptureFrameRate;
extern const char *const SCantRunPreviewGraph;
extern const char *const SCantStopPreviewGraph;

// The text with every "%x" replaced by the code in upper-case hexadecimal without leading
// zeros; a negative code shows as its 32-bit pattern (E_FAIL is "80004005").
QString formatCaptureError(const char *format, std::int32_t code);

} // namespace vcap
