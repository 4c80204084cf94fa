// SPDX-License-Identifier: GPL-2.0-or-later
// Posting window messages as Qt events.
#include "platform/dshow/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

namespace dshow {

QEvent::Type messageEventType(UINT msg)
{
    // Message 0 maps to QEvent::User, message 1 to User+1, and so on.
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(msg));
}

WindowMessageEvent::WindowMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam)
    : QEvent(messageEventType(msg)), msg_(msg), wParam_(wParam), lParam_(lParam)
{
}

} // namespace dshow

bool PostMessage(QObject *target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // With Qt's User at 1000 and MaxUser at 65535, messages up to 64535 fit; a larger one would
    // give a type beyond the user range.
    if (!target || msg > static_cast<UINT>(QEvent::MaxUser - QEvent::User))
        return false;
    // postEvent takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(target, new dshow::WindowMessageEvent(msg, wParam, lParam));
    return true;
}
