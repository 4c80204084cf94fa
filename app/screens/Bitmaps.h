// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel work shared by the picture windows: 24-bit working copies and the colour negative.
#pragma once

#include <QImage>

// A 24-bit copy of the picture (three colour bytes per pixel), detached from the caller's.
QImage workingBitmap(const QImage &picture);

// Replaces every colour byte v of a 24-bit picture by 255 - v; applying it twice gives back the
// same bytes. Any other format is first made 24-bit.
void complementColours(QImage &picture);
