// SPDX-License-Identifier: GPL-2.0-or-later
// The installation's calibration: micrometres per picture pixel.
#include "analysis/Calibration.h"

#include <QSettings>

#include <cmath>

namespace analysis {

bool validUmPerPixel(double value)
{
    return std::isfinite(value) && value > 0 && value <= 1000;
}

double umPerPixelSetting(const QString &programFolder)
{
    const QSettings conf(programFolder + QStringLiteral("venulux.conf"), QSettings::IniFormat);
    bool ok = false;
    const double value = conf.value(QStringLiteral("Measure/UmPerPixel")).toString().trimmed().toDouble(&ok);
    return ok && validUmPerPixel(value) ? value : kDefaultUmPerPixel;
}

} // namespace analysis
