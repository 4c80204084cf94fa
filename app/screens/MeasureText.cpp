// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary figures as the operator reads them, and the station's calibration.
#include "app/screens/MeasureText.h"

#include "analysis/Calibration.h"
#include "analysis/MeasureOverlay.h"
#include "records/uDm.h"
#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"

#include <algorithm>
#include <cmath>

// The folder given to the calibration reader is Dm's ProgramFolder() when Dm is set, and
// shell::moduleFolder() while Dm is null.
double StationUmPerPixel()
{
    return analysis::umPerPixelSetting(Dm ? Dm->ProgramFolder() : shell::moduleFolder());
}

// The value is rounded to one decimal and joined to the unit by a space, so 10.46 with "µm" gives
// "10.5 µm". With has false, the value and unit are dropped and a lone en dash takes the figure's
// place.
QString FigureText(double value, bool has, const QString &unit)
{
    if (!has)
        return QStringLiteral("\u2013");
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + unit;
}

QString RefusalLine(analysis::Refusal reason)
{
    return DisplayText(sNotMeasurable) + QStringLiteral(": ") + RefusalDisplayText(reason);
}

QStringList MeasureLines(const analysis::Measurement &m)
{
    // A refused picture shows its reason alone: a figure beside it would be read as measured.
    if (!m.measurable)
        return {RefusalLine(m.refusal)};

    const QString um = QStringLiteral("\u00b5m");
    const QString sep = QStringLiteral(": ");
    // The first five lines always come in this order. Density is always shown as a figure. The
    // fold line gets two decimals and the rotation whole degrees by lround, so 2.5° reads 3° and
    // −2.5° reads −3°.
    QStringList lines = {
        DisplayText(sDistalLoops) + sep + QString::number(m.distalCount),
        DisplayText(sDensity) + sep + FigureText(m.densityPerMm, true, QStringLiteral("/mm")),
        DisplayText(sFoldLine) + sep + QString::number(m.countedLineLength_mm, 'f', 2) + QStringLiteral(" mm, ")
            + DisplayText(sRotation) + sep + QString::number(std::lround(m.rotation_deg)) + QStringLiteral("\u00b0"),
        DisplayText(sLimbWidth) + sep + FigureText(m.meanLimbWidthUm, m.hasLimbWidth, um),
        DisplayText(sLoopWidth) + sep + FigureText(m.meanLoopWidthUm, m.hasLoopWidth, um),
    };

    QStringList shapes;
    // Shapes are counted in this fixed order and only those present are named, so three hairpins
    // and one crossing give a single line with both counts. With none of the four present, no
    // shapes line is added.
    for (auto shape : {analysis::LoopShape::Hairpin, analysis::LoopShape::Crossing, analysis::LoopShape::Tortuous,
                       analysis::LoopShape::Branched}) {
        const auto n = std::count_if(m.loops.begin(), m.loops.end(),
                                     [shape](const analysis::Loop &l) { return l.shape == shape; });
        if (n > 0)
            shapes << LoopShapeDisplayText(shape) + QLatin1Char(' ') + QString::number(n);
    }
    if (!shapes.isEmpty())
        lines << DisplayText(sLoopShapes) + sep + shapes.join(QStringLiteral(", "));

    // Findings by kind, each led by the letter its marks carry on the picture.
    bool anyFinding = false;
    // Each kind present adds its own line with its count. Unlike the shapes, an empty tally still
    // yields a line: when no kind is present, a single findings line with a dash follows.
    for (auto kind : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                      analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap}) {
        const auto n = std::count_if(m.findings.begin(), m.findings.end(),
                                     [kind](const analysis::Finding &f) { return f.kind == kind; });
        if (n == 0)
            continue;
        anyFinding = true;
        lines << QStringLiteral("[%1] ").arg(QLatin1String(analysis::findingMark(kind))) + FindingDisplayText(kind)
                     + sep + QString::number(n);
    }
    if (!anyFinding)
        lines << DisplayText(sFindings) + sep + QStringLiteral("\u2013");

    // The calibration always comes last, with two decimals: 1.234 reads "1.23 µm/pixel".
    lines << DisplayText(sScale) + sep + QString::number(m.umPerPixel, 'f', 2) + QLatin1Char(' ') + um
                 + QStringLiteral("/pixel");
    return lines;
}

QString MeasureStateText(MeasureSession::State state)
{
    switch (state) {
    case MeasureSession::State::Automatic: return DisplayText(sMeasuredAutomatic);
    case MeasureSession::State::Confirmed: return DisplayText(sMeasuredConfirmed);
    case MeasureSession::State::Corrected: return DisplayText(sMeasureCorrected);
    }
    // Reached only for a value outside the three states, which then gets an empty string.
    return QString();
}

QString VelocityText(double um_s)
{
    // Always passes has as true, so a velocity of 177.06 reads "177.1 µm/s".
    return FigureText(um_s, true, QStringLiteral("\u00b5m/s"));
}

namespace {

// "arterial 177.1 µm/s (confidence 0.93)", with the shares its cells stood or ran back.
QString limbText(const LanguageText &name, const analysis::LimbFlow &limb)
{
    QString text = DisplayText(name) + QLatin1Char(' ');
    // An unmeasured limb shows its name and a dash, with no confidence and no shares.
    if (!limb.measured)
        return text + QStringLiteral("\u2013");
    text += VelocityText(limb.velocity_um_s) + QStringLiteral(" (") + DisplayText(sConfidence) + QLatin1Char(' ')
            + QString::number(limb.confidence, 'f', 2);
    // Shares are fractions shown as whole percent, so 0.124 becomes "12 %". A share of zero adds
    // nothing, and the closing bracket follows the confidence either way.
    auto share = [](double s) { return QString::number(std::lround(s * 100)) + QStringLiteral(" %"); };
    if (limb.stoppedShare > 0)
        text += QStringLiteral("; ") + DisplayText(sFlowStops) + QLatin1Char(' ') + share(limb.stoppedShare);
    if (limb.reversedShare > 0)
        text += QStringLiteral("; ") + DisplayText(sFlowReverses) + QLatin1Char(' ') + share(limb.reversedShare);
    return text + QLatin1Char(')');
}

} // namespace

QStringList FlowLines(const analysis::FlowMeasurement &m)
{
    // A refused clip gets one line whose reason is built from both the clip's refusal and the
    // picture's.
    if (!m.measurable)
        return {DisplayText(sNotMeasurable) + QStringLiteral(": ") + FlowRefusalDisplayText(m.refusal, m.pictureRefusal)};

    const QString sep = QStringLiteral(": ");
    QStringList lines = {
        DisplayText(sFlowVelocity) + sep + VelocityText(m.medianVelocity_um_s) + QStringLiteral("  (")
            + DisplayText(sLoops) + sep + QString::number(m.measuredLoops) + QLatin1Char(')'),
    };
    // number counts every loop, measured or not, so a line's number is the loop's place in
    // m.loops. With the first loop unmeasured, the first loop line reads 2.
    int number = 0;
    for (const analysis::LoopFlow &loop : m.loops) {
        ++number;
        if (!loop.measured)
            continue;
        lines << DisplayText(sFlowLoop).arg(number) + sep + limbText(sArterialLimb, loop.arterial) + QStringLiteral(", ")
                     + limbText(sVenousLimb, loop.venous);
    }
    // These two answers appear for every measurable clip, even when no loop line was written.
    lines << DisplayText(sFlowStops) + sep + DisplayText(m.stops ? sYes : sNo) + QStringLiteral(", ")
                 + DisplayText(sFlowReverses) + sep + DisplayText(m.reverses ? sYes : sNo);
    lines << DisplayText(sScale) + sep + QString::number(m.umPerPixel, 'f', 2) + QStringLiteral(" \u00b5m/pixel");
    return lines;
}
