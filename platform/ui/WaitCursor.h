// SPDX-License-Identifier: GPL-2.0-or-later
// The hourglass for the duration of a piece of work, back to normal whatever happens.
#pragma once

#include <QApplication>

namespace ui {

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace ui
