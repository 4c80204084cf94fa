// SPDX-License-Identifier: GPL-2.0-or-later
// A measurement as the document stored with its picture (JSON), and back.
#include "analysis/MeasurementDocument.h"

#include "analysis/AnalysisLog.h"
#include "analysis/MeasureEdit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace analysis {
namespace {

// A figure as vxmeasure prints it: two decimals, null where nothing was measured.
QJsonValue figure(double value, bool has = true)
{
    // JSON has no number for NaN or infinity, so those become null just as an unmeasured figure
    // does.
    if (!has || !std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    // Rounds to hundredths, halves away from zero: 3.14159 becomes 314.159, then 314, then 3.14.
    return std::round(value * 100) / 100;
}

// Drawing positions need no more than a tenth of a pixel.
QJsonArray point(QPointF p)
{
    // Each coordinate is rounded to a tenth: (12.34, 5.06) is written as [12.3, 5.1].
    return {std::round(p.x() * 10) / 10, std::round(p.y() * 10) / 10};
}

// Apexes at full precision: findings and gaps are measured from them.
QJsonArray exactPoint(QPointF p)
{
    // No rounding here, so an apex read back is the one that was written, and findings measured
    // from it come out the same.
    return {p.x(), p.y()};
}

QJsonArray line(const std::vector<QPointF> &points)
{
    // An empty line gives an empty array, which toLine reads back as an empty vector.
    QJsonArray out;
    for (const QPointF &p : points)
        out.append(point(p));
    return out;
}

QJsonObject limbJson(const Limb &limb)
{
    QJsonObject o{{"line", line(limb.centreLine)},
                  {"width_px", limb.width_px},
                  {"measured", limb.measured},
                  {"by_hand", limb.byHand}};
    // The caliper is written only for a limb measured by hand. toLimb asks for "caliper" only when
    // "by_hand" is true, so the two conditions must stay the same.
    if (limb.byHand)
        o.insert("caliper", QJsonArray{point(limb.caliperFrom), point(limb.caliperTo)});
    return o;
}

QJsonObject loopJson(const Loop &l)
{
    // The shape goes out through loopShapeKey and comes back through byKey over the four shapes
    // listed in toLoop. A shape missing from that list makes every document that holds it
    // unreadable.
    QJsonObject o{{"apex", exactPoint(l.apex)},
                  {"distal", l.distal},
                  {"shape", loopShapeKey(l.shape)},
                  {"by_hand", l.byHand},
                  {"apex_width_px", l.apexWidth_px},
                  {"left", limbJson(l.left)},
                  {"right", limbJson(l.right)},
                  {"loop_width_px", l.loopWidth_px},
                  {"loop_measured", l.loopMeasured},
                  {"loop_by_hand", l.loopByHand}};
    if (l.loopByHand)
        o.insert("loop_caliper", QJsonArray{point(l.loopCaliperFrom), point(l.loopCaliperTo)});
    return o;
}

QJsonObject findingJson(const Finding &f)
{
    // These are kept at full precision with both ends, unlike the rounded "findings" list of
    // figures, which has no end.
    return {{"kind", findingKey(f.kind)},
            {"x", f.position.x()},
            {"y", f.position.y()},
            {"end_x", f.end.x()},
            {"end_y", f.end.y()},
            {"size_um", f.size_um},
            {"by_hand", f.byHand}};
}

// Reading: every step fails the whole document by throwing Malformed.
struct Malformed {
    // Holds the key that failed, or "point" or "name". measurementFromDocument logs it.
    const char *what;
};

QJsonValue need(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an absent key fails here. A key that is present but null passes, and the kind checks in
    // the callers then reject it.
    if (v.isUndefined())
        throw Malformed{key};
    return v;
}

double number(const QJsonObject &o, const char *key)
{
    const QJsonValue v = need(o, key);
    // JSON has one kind of number, so whole numbers such as picture sizes pass as doubles too.
    if (!v.isDouble())
        throw Malformed{key};
    return v.toDouble();
}

bool truth(const QJsonObject &o, const char *key)
{
    const QJsonValue v = need(o, key);
    if (!v.isBool())
        throw Malformed{key};
    return v.toBool();
}

QJsonObject object(const QJsonObject &o, const char *key)
{
    const QJsonValue v = need(o, key);
    if (!v.isObject())
        throw Malformed{key};
    return v.toObject();
}

QJsonArray array(const QJsonObject &o, const char *key)
{
    const QJsonValue v = need(o, key);
    if (!v.isArray())
        throw Malformed{key};
    return v.toArray();
}

QPointF toPoint(const QJsonValue &v)
{
    // A value that is not an array turns into an empty one here and so fails the size check.
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        throw Malformed{"point"};
    return {a[0].toDouble(), a[1].toDouble()};
}

std::vector<QPointF> toLine(const QJsonArray &a)
{
    std::vector<QPointF> out;
    out.reserve(std::size_t(a.size()));
    for (const QJsonValue &v : a)
        out.push_back(toPoint(v));
    return out;
}

template <typename Enum, typename KeyOf>
Enum byKey(const QString &key, std::initializer_list<Enum> all, KeyOf keyOf)
{
    // A linear search over the given enumerators. A name that matches none throws, so an unknown
    // or renamed key fails the whole document instead of falling back to a default.
    for (Enum e : all)
        if (key == QLatin1String(keyOf(e)))
            return e;
    throw Malformed{"name"};
}

Limb toLimb(const QJsonObject &o)
{
    Limb limb;
    limb.centreLine = toLine(array(o, "line"));
    limb.width_px = number(o, "width_px");
    limb.measured = truth(o, "measured");
    limb.byHand = truth(o, "by_hand");
    if (limb.byHand) {
        const QJsonArray c = array(o, "caliper");
        // A caliper needs exactly its two ends. Any other count rejects the document.
        if (c.size() != 2)
            throw Malformed{"caliper"};
        limb.caliperFrom = toPoint(c[0]);
        limb.caliperTo = toPoint(c[1]);
    }
    return limb;
}

Loop toLoop(const QJsonValue &v)
{
    // A value that is not an object becomes an empty object, so the first need below throws.
    const QJsonObject o = v.toObject();
    Loop l;
    l.apex = toPoint(need(o, "apex"));
    l.distal = truth(o, "distal");
    l.shape = byKey(need(o, "shape").toString(),
                    {LoopShape::Hairpin, LoopShape::Crossing, LoopShape::Tortuous, LoopShape::Branched}, loopShapeKey);
    l.byHand = truth(o, "by_hand");
    l.apexWidth_px = number(o, "apex_width_px");
    l.left = toLimb(object(o, "left"));
    l.right = toLimb(object(o, "right"));
    l.loopWidth_px = number(o, "loop_width_px");
    l.loopMeasured = truth(o, "loop_measured");
    l.loopByHand = truth(o, "loop_by_hand");
    if (l.loopByHand) {
        const QJsonArray c = array(o, "loop_caliper");
        if (c.size() != 2)
            throw Malformed{"loop_caliper"};
        l.loopCaliperFrom = toPoint(c[0]);
        l.loopCaliperTo = toPoint(c[1]);
    }
    return l;
}

Finding toFinding(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    Finding f;
    f.kind = byKey(need(o, "kind").toString(),
                   {FindingKind::DilatedLoop, FindingKind::GiantLoop, FindingKind::Microhaemorrhage,
                    FindingKind::AvascularGap},
                   findingKey);
    f.position = {number(o, "x"), number(o, "y")};
    f.end = {number(o, "end_x"), number(o, "end_y")};
    f.size_um = number(o, "size_um");
    f.byHand = truth(o, "by_hand");
    return f;
}

} // namespace

QByteArray measurementDocument(const Measurement &m)
{
    // A refused measurement writes null for every figure and for "findings", and names its refusal
    // in "reason".
    const bool ok = m.measurable;
    QJsonObject doc;
    doc.insert("measurable", ok);
    doc.insert("reason", ok ? QJsonValue(QJsonValue::Null) : QJsonValue(QLatin1String(refusalKey(m.refusal))));
    doc.insert("loops", ok ? QJsonValue(m.count) : QJsonValue(QJsonValue::Null));
    doc.insert("distal_loops", ok ? QJsonValue(m.distalCount) : QJsonValue(QJsonValue::Null));
    doc.insert("density_per_mm", figure(m.densityPerMm, ok));
    doc.insert("mean_limb_width_um", figure(m.meanLimbWidthUm, ok && m.hasLimbWidth));
    doc.insert("mean_loop_width_um", figure(m.meanLoopWidthUm, ok && m.hasLoopWidth));
    doc.insert("rotation_deg", figure(m.rotation_deg, ok));
    doc.insert("fold_line_mm", figure(m.countedLineLength_mm, ok));
    if (ok) {
        QJsonArray findings;
        // The figure list rounds positions and sizes to hundredths and leaves out each finding's
        // end. The marks below keep those at full precision.
        for (const Finding &f : m.findings)
            findings.append(QJsonObject{{"kind", findingKey(f.kind)},
                                        {"x", figure(f.position.x())},
                                        {"y", figure(f.position.y())},
                                        {"size_um", figure(f.size_um)},
                                        {"by_hand", f.byHand}});
        doc.insert("findings", findings);
    } else {
        doc.insert("findings", QJsonValue(QJsonValue::Null));
    }
    // This is written even for a refused picture, since reading requires it in every case.
    doc.insert("um_per_pixel", m.umPerPixel);
    doc.insert("engine", QLatin1String(kLoopEngineVersion));

    // The marks at full precision where figures are made from them.
    QJsonArray loops, removed, findings, dismissed;
    for (const Loop &l : m.loops)
        loops.append(loopJson(l));
    for (const Loop &l : m.removedLoops)
        removed.append(loopJson(l));
    for (const Finding &f : m.findings)
        findings.append(findingJson(f));
    for (const Finding &f : m.dismissedFindings)
        dismissed.append(findingJson(f));
    doc.insert("marks", QJsonObject{{"picture_width", m.pictureWidth},
                                    {"picture_height", m.pictureHeight},
                                    {"rotation_deg", m.rotation_deg},
                                    {"fold_line", line(m.foldLine)},
                                    {"fold_line_length_mm", m.foldLineLength_mm},
                                    {"counted_line_mm", m.countedLineLength_mm},
                                    {"loops", loops},
                                    {"removed_loops", removed},
                                    {"findings", findings},
                                    {"dismissed_findings", dismissed},
                                    {"sharpness", m.sharpness},
                                    {"contrast", m.contrast},
                                    {"glare_share", m.glareShare},
                                    {"blur_sigma_um", m.blurSigma_um}});
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

std::optional<Measurement> measurementFromDocument(const QByteArray &document)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // Both unparsable text and valid JSON whose top level is not an object count as no document.
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        qCWarning(lcAnalysis) << "a stored measurement is not JSON:" << error.errorString();
        return std::nullopt;
    }
    const QJsonObject doc = json.object();
    try {
        Measurement m;
        // Of the top-level figures, only "measurable", "reason" and "um_per_pixel" are read. Every
        // other figure is made again from the marks.
        m.measurable = truth(doc, "measurable");
        m.umPerPixel = number(doc, "um_per_pixel");
        // Written this way, the check also rejects zero and negative scales, which no figure could
        // be made from.
        if (!(m.umPerPixel > 0))
            throw Malformed{"um_per_pixel"};
        const QJsonObject marks = object(doc, "marks");
        // int() truncates, so 640.7 gives 640.
        m.pictureWidth = int(number(marks, "picture_width"));
        m.pictureHeight = int(number(marks, "picture_height"));
        m.sharpness = number(marks, "sharpness");
        m.contrast = number(marks, "contrast");
        m.glareShare = number(marks, "glare_share");
        m.blurSigma_um = number(marks, "blur_sigma_um");
        // A refused document stops after its reason and quality values. Refusal::None is not among
        // the accepted names, so a refused document that claims no reason fails.
        if (!m.measurable) {
            m.refusal = byKey(need(doc, "reason").toString(),
                              {Refusal::NoPicture, Refusal::Blurred, Refusal::LowContrast, Refusal::Glare,
                               Refusal::NoFoldLine, Refusal::TooFewVessels},
                              refusalKey);
            return m;
        }
        m.refusal = Refusal::None;
        m.rotation_deg = number(marks, "rotation_deg");
        m.foldLine = toLine(array(marks, "fold_line"));
        m.foldLineLength_mm = number(marks, "fold_line_length_mm");
        m.countedLineLength_mm = number(marks, "counted_line_mm");
        for (const QJsonValue &v : array(marks, "loops"))
            m.loops.push_back(toLoop(v));
        for (const QJsonValue &v : array(marks, "removed_loops"))
            m.removedLoops.push_back(toLoop(v));
        for (const QJsonValue &v : array(marks, "findings"))
            m.findings.push_back(toFinding(v));
        for (const QJsonValue &v : array(marks, "dismissed_findings"))
            m.dismissedFindings.push_back(toFinding(v));
        // The stored figures are ignored, and recomputeFigures makes them again from the marks
        // just read.
        recomputeFigures(m);
        return m;
    } catch (const Malformed &bad) {
        qCWarning(lcAnalysis) << "a stored measurement cannot be read: bad or missing" << bad.what;
        return std::nullopt;
    }
}

} // namespace analysis
