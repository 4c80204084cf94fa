// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary figures as the operator reads them, and the station's calibration.
#include "app/screens/MeasureText.h"

#include "analysis/Calibration.h"
#include "records/uDm.h"
#include "app/uTavo_const.h"
#include "platform/shell/ModulePath.h"

double StationUmPerPixel()
{
    return analysis::umPerPixelSetting(Dm ? Dm->ProgramFolder() : shell::moduleFolder());
}

QString FigureText(double value, bool has, const QString &unit)
{
    if (!has)
        return QStringLiteral("\u2013");
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + unit;
}

QStringList MeasureLines(const analysis::Measurement &m)
{
    const QString um = QStringLiteral("\u00b5m");
    return {
        DisplayText(sLoops) + QStringLiteral(": ") + QString::number(m.count),
        DisplayText(sDensity) + QStringLiteral(": ") + FigureText(m.densityPerMm, true, QStringLiteral("/mm")),
        DisplayText(sLimbWidth) + QStringLiteral(": ") + FigureText(m.meanLimbWidthUm, m.hasLimbWidth, um),
        DisplayText(sLoopWidth) + QStringLiteral(": ") + FigureText(m.meanLoopWidthUm, m.hasLoopWidth, um),
        DisplayText(sScale) + QStringLiteral(": ") + QString::number(m.umPerPixel, 'f', 2) + QLatin1Char(' ') + um
            + QStringLiteral("/pixel"),
    };
}
