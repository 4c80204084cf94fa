// SPDX-License-Identifier: GPL-2.0-or-later
// The installation's calibration: micrometres per picture pixel.
#include "analysis/Calibration.h"

#include "analysis/AnalysisLog.h"

#include <QSettings>

#include <cmath>

namespace analysis {

// Accepts only finite values in (0, 1000], so NaN, infinity, 0, -1.5 and 1200 fail while 1000
// passes.
bool validUmPerPixel(double value)
{
    return std::isfinite(value) && value > 0 && value <= 1000;
}

double umPerPixelSetting(const QString &programFolder)
{
    // The file name is appended directly, so programFolder must end in a slash.
    const QSettings conf(programFolder + QStringLiteral("venulux.conf"), QSettings::IniFormat);
    const QVariant setting = conf.value(QStringLiteral("Measure/UmPerPixel"));
    // A missing file or key falls back silently; only an unusable value is warned about.
    if (!setting.isValid())
        return kDefaultUmPerPixel;
    bool ok = false;
    const double value = setting.toString().trimmed().toDouble(&ok);
    if (ok && validUmPerPixel(value))
        return value;
    qCWarning(lcAnalysis) << conf.fileName() << "[Measure] UmPerPixel" << setting.toString()
                          << "is not a calibration above 0 and at most 1000; the default"
                          << kDefaultUmPerPixel << "applies";
    return kDefaultUmPerPixel;
}

} // namespace analysis
