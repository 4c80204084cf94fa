// SPDX-License-Identifier: GPL-2.0-or-later
// The three posted events that stand for the capture component's window messages.
#pragma once

#include <QEvent>

#include <cstdint>

class TSampleGrabberCB;

namespace vcap {

// The window message numbers (WM_USER + 1..3) and the event types that carry them, numbered as
// the filter-graph layer numbers its posted messages (QEvent::User + message).
inline constexpr unsigned MsgGraphNotify = 0x0401;
inline constexpr unsigned MsgFrameGrabbed = 0x0402;
inline constexpr unsigned MsgFrameRendered = 0x0403;
inline constexpr QEvent::Type WM_GRAPHNOTIFY = static_cast<QEvent::Type>(QEvent::User + MsgGraphNotify);
inline constexpr QEvent::Type WM_FRAMEGRABBED = static_cast<QEvent::Type>(QEvent::User + MsgFrameGrabbed);
inline constexpr QEvent::Type WM_FRAMERENDERED =
    static_cast<QEvent::Type>(QEvent::User + MsgFrameRendered);

// Posted by the grabber callback: which callback sent it, and the streaming session it belongs
// to, so that a frame posted before a stop is dropped instead of drawn.
class FrameEvent : public QEvent
{
public:
    FrameEvent(QEvent::Type type, TSampleGrabberCB *sender, std::uint64_t session)
        : QEvent(type), sender_(sender), session_(session)
    {
    }

    TSampleGrabberCB *sender() const { return sender_; }
    std::uint64_t session() const { return session_; }

private:
    TSampleGrabberCB *sender_;
    std::uint64_t session_;
};

} // namespace vcap
