// SPDX-License-Identifier: GPL-2.0-or-later
// Running a graph, its event queue with a notify target, and the video window of its renderer.
#pragma once

#include "platform/dshow/Unknown.h"

class QObject;
class QWidget;

using OAFilterState = LONG;
using OAHWND = QWidget *; // the window a video window lives in
using OAEVENT = LONG_PTR;
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;
inline constexpr LONG INFINITE = -1;

// Event codes delivered by IMediaEvent::GetEvent.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;  // param1: the failure's HRESULT
inline constexpr LONG EC_DEVICE_LOST = 0x1F; // param1: IUnknown of the filter, param2: 0 removed, 1 back
// This layer's own (above EC_USER): a capture filter's device, still there, sends no usable
// frame. param1: 1 stalled (nothing for the stall limit), 0 frames flow again; param2: the
// stall limit in ms. A stall is queued once per run of the filter; the end once per stall,
// also when it ends in a later run of the same filter.
inline constexpr LONG EC_STREAM_STALLED = 0x8001;

// Window styles taken by IVideoWindow::put_WindowStyle.
inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_CLIPSIBLINGS = 0x04000000;
inline constexpr LONG WS_CLIPCHILDREN = 0x02000000;

struct IMediaControl : IUnknown
{
    // Starts every filter, sources last. A source that cannot start (device gone:
    // HRESULT_DEVICE_NOT_CONNECTED) makes Run fail and leaves the graph stopped.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops the sources first and waits for their streaming threads to end: after Stop
    // returns, no sample moves and no callback runs.
    virtual HRESULT Stop() = 0;
    virtual HRESULT StopWhenReady() = 0;
    virtual HRESULT GetState(LONG timeout_ms, OAFilterState *state) = 0;
};

struct IMediaEvent : IUnknown
{
    // Takes the oldest queued event. timeout_ms 0 returns at once, INFINITE waits.
    // E_ABORT when no event arrived in time.
    virtual HRESULT GetEvent(LONG *code, LONG_PTR *param1, LONG_PTR *param2, LONG timeout_ms) = 0;
    // Releases what an event's parameters hold (the filter reference of EC_DEVICE_LOST).
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    virtual HRESULT WaitForCompletion(LONG timeout_ms, LONG *code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
};

struct IMediaEventEx : IMediaEvent
{
    // For every queued event a dshow::WindowMessageEvent with message number msg
    // (wParam 0, lParam instance) is posted to target (QCoreApplication::postEvent).
    // target null stops the notices. The target must outlive the running graph or be
    // unset first.
    virtual HRESULT SetNotifyWindow(QObject *target, LONG msg, LONG_PTR instance) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0; // 1: no notices
    virtual HRESULT GetNotifyFlags(LONG *flags) = 0;
};

// The video renderer's window. put_Owner makes it a child of owner, placed by
// SetWindowPosition in owner's coordinates and shown by put_Visible; the frames are
// drawn scaled into that rectangle, on the GUI thread. Without an owner nothing is shown.
// Obtained from the graph (QueryInterface) once a video renderer is in it.
struct IVideoWindow : IUnknown
{
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND *owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG *style) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0; // OATRUE or OAFALSE
    virtual HRESULT get_Visible(LONG *visible) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0; // accepted; mouse input goes to the owner anyway
};
