// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the picture window tests: test pictures and driving a window that runs modally.
#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>

namespace screenstest {

// A 24-bit picture whose neighbouring pixels all differ and that holds no pure red.
QImage testPicture(int width, int height);

// The same picture with every colour byte complemented.
QImage negativeOf(const QImage &picture);

// JPEG file bytes of a test picture, as the station writes them.
QByteArray jpegBytesOf(const QImage &picture);

// Pixels of a widget as drawn on screen.
QImage renderOf(QWidget *widget);

// Drives a window that runs modally (shared with the other window tests).
using testsupport::whenModal;

} // namespace screenstest
