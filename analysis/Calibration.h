// SPDX-License-Identifier: GPL-2.0-or-later
// The installation's calibration: micrometres per picture pixel.
#pragma once

#include <QString>

namespace analysis {

// µm per pixel of a stored 640 x 480 picture through the capture machine's lens, when the
// installation sets none. Calibrate with a stage micrometer and set it in venulux.conf.
inline constexpr double kDefaultUmPerPixel = 1.5;

// A usable calibration: a finite value above 0 and at most 1000 µm per pixel.
bool validUmPerPixel(double value);

// The calibration of the installation in programFolder (trailing slash):
//   <program folder>/venulux.conf
//   [Measure]
//   UmPerPixel=1.5
// No file, no key or a value that is not a usable number gives kDefaultUmPerPixel.
double umPerPixelSetting(const QString &programFolder);

} // namespace analysis
