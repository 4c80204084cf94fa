// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure's line for a clip.
#include "tools/FlowJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace tools {
namespace {

// Gives the bare JSON literal for a bool, which is written into the line unquoted.
QString truth(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Writes four keys for one limb, each prefixed with its name, for example "arterial_um_s" and
// "arterial_confidence". Every value passes l.measured as has, so an unmeasured limb gives four
// nulls.
QString limbJson(const char *name, const analysis::LimbFlow &l)
{
    const QString key = QLatin1String(name);
    return QLatin1Char('"') + key + QStringLiteral("_um_s\":") + jsonNumber(l.velocity_um_s, l.measured)
           + QStringLiteral(", \"") + key + QStringLiteral("_confidence\":") + jsonNumber(l.confidence, l.measured)
           + QStringLiteral(", \"") + key + QStringLiteral("_stopped_share\":") + jsonNumber(l.stoppedShare, l.measured)
           + QStringLiteral(", \"") + key + QStringLiteral("_reversed_share\":") + jsonNumber(l.reversedShare, l.measured);
}

} // namespace

QString jsonString(const QString &text)
{
    // Qt's JSON writer does the escaping here. Wrapping the text in a one-element array gives
    // compact output such as ["a\"b"].
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the first and last byte, the brackets, which leaves only the quoted and escaped
    // string, such as "a\"b".
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString jsonNumber(double value, bool has)
{
    // Gives null both for a figure that was not measured and for NaN or infinity, which JSON
    // cannot hold.
    if (!has || !std::isfinite(value))
        return QStringLiteral("null");
    // Rounds to two decimals and always prints two. For example, 12.3456 becomes 1234.56, rounds
    // to 1235, divides to 12.35 and prints as "12.35"; 3 prints as "3.00".
    return QString::number(std::round(value * 100) / 100, 'f', 2);
}

// Builds one compact JSON object per clip, on a single line. Fields that need a measurement are
// null when the clip was refused, and picture_reason is filled only when the refusal is NoLoops.
QString flowJsonLine(const QString &file, const analysis::FlowMeasurement &m)
{
    // Decides whether reason, median velocity, measured_loops, stops, reverses and loops carry
    // values or null.
    const bool ok = m.measurable;
    QStringList loops;
    // Each loop always gets its apex coordinates and an arterial_side of "left" or "right". Its
    // velocity and limb figures are null unless that loop was measured, and direction_known tells
    // whether the side can be relied on.
    for (const analysis::LoopFlow &l : m.loops)
        loops << QStringLiteral("{\"x\":") + jsonNumber(l.apex.x()) + QStringLiteral(", \"y\":") + jsonNumber(l.apex.y())
                     + QStringLiteral(", \"distal\":") + truth(l.distal) + QStringLiteral(", \"measured\":")
                     + truth(l.measured) + QStringLiteral(", \"velocity_um_s\":") + jsonNumber(l.velocity_um_s, l.measured)
                     + QStringLiteral(", ") + limbJson("arterial", l.arterial) + QStringLiteral(", ")
                     + limbJson("venous", l.venous) + QStringLiteral(", \"arterial_side\":\"")
                     + (l.arterialLeft ? QStringLiteral("left") : QStringLiteral("right"))
                     + QStringLiteral("\", \"direction_known\":") + truth(l.directionKnown) + QLatin1Char('}');
    // Built by concatenation: a file name may hold "%1" and must not be touched by arg().
    return QStringLiteral("{\"file\":") + jsonString(file) + QStringLiteral(", \"measurable\":") + truth(ok)
           + QStringLiteral(", \"reason\":")
           + (ok ? QStringLiteral("null") : jsonString(QLatin1String(analysis::flowRefusalKey(m.refusal))))
           + QStringLiteral(", \"picture_reason\":")
           + (m.refusal == analysis::FlowRefusal::NoLoops ? jsonString(QLatin1String(analysis::refusalKey(m.pictureRefusal)))
                                                          : QStringLiteral("null"))
           + QStringLiteral(", \"frames\":") + QString::number(m.frames)
           + QStringLiteral(", \"fps\":") + jsonNumber(m.framesPerSecond, m.frames > 1)
           + QStringLiteral(", \"motion_px\":") + jsonNumber(m.motion_px)
           + QStringLiteral(", \"probe_motion_px\":") + jsonNumber(m.probeMotion_px)
           + QStringLiteral(", \"median_velocity_um_s\":") + jsonNumber(m.medianVelocity_um_s, ok)
           + QStringLiteral(", \"measured_loops\":") + (ok ? QString::number(m.measuredLoops) : QStringLiteral("null"))
           + QStringLiteral(", \"stops\":") + (ok ? truth(m.stops) : QStringLiteral("null"))
           + QStringLiteral(", \"reverses\":") + (ok ? truth(m.reverses) : QStringLiteral("null"))
           + QStringLiteral(", \"loops\":") + (ok ? QLatin1Char('[') + loops.join(QStringLiteral(", ")) + QLatin1Char(']')
                                                  : QStringLiteral("null"))
           + QStringLiteral(", \"um_per_pixel\":") + QString::number(m.umPerPixel, 'g', 6) + QLatin1Char('}');
}

} // namespace tools
