// SPDX-License-Identifier: GPL-2.0-or-later
// Window messages as Qt events: one event type per message number, posted to a receiving object.
#pragma once

#include "platform/dshow/Types.h"

#include <QEvent>

class QObject;

inline constexpr UINT WM_USER = 0x0400;

namespace dshow {

// The event type that carries message number msg (QEvent::User + msg).
QEvent::Type messageEventType(UINT msg);

class WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam);

    UINT message() const { return msg_; }
    WPARAM wParam() const { return wParam_; }
    LPARAM lParam() const { return lParam_; }

private:
    UINT msg_;
    WPARAM wParam_;
    LPARAM lParam_;
};

} // namespace dshow

// Queues a dshow::WindowMessageEvent for target; callable from any thread. The target must be
// alive (events still queued for an object when it is deleted are dropped by Qt).
// False for a null target or a message number outside the user range of Qt event types.
bool PostMessage(QObject *target, UINT msg, WPARAM wParam, LPARAM lParam);
