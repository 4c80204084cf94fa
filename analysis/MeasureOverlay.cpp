// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing what the engine found onto a copy of the picture.
#include "analysis/MeasureOverlay.h"

#include "analysis/AnalysisLog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace analysis {
namespace {

const QColor kDistal(0, 255, 255);
const QColor kBackRow(255, 255, 0);
const QColor kApex(0, 255, 0);
const QColor kFold(255, 140, 0);
const QColor kFinding(255, 40, 200);
const QColor kRefused(230, 30, 30);
const QColor kByHand(255, 255, 255);  // what the operator marked
const QColor kRemoved(215, 215, 215);
const QColor kRemovedOutline(0, 0, 0, 200);

// A width drawn by hand: the caliper's line with a short bar across each end.
void drawCaliper(QPainter &p, QPointF a, QPointF b, double scale)
{
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    const QPointF across = len > 0 ? QPointF(-d.y() / len, d.x() / len) * (4 * scale) : QPointF(0, 4 * scale);
    p.setPen(QPen(QColor(0, 0, 0, 160), 3 * scale));
    p.drawLine(a, b);
    p.setPen(QPen(kByHand, 1.4 * scale));
    p.drawLine(a, b);
    p.drawLine(a - across, a + across);
    p.drawLine(b - across, b + across);
}

// One edge of a limb: its centre line moved sideways by half the width.
QPainterPath limbEdge(const Limb &limb, double offset)
{
    QPainterPath path;
    const auto &pts = limb.centreLine;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const QPointF a = pts[i > 0 ? i - 1 : i];
        const QPointF b = pts[i + 1 < pts.size() ? i + 1 : i];
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        const double len = std::hypot(dx, dy);
        const QPointF normal = len > 0 ? QPointF(dy / len, -dx / len) : QPointF(1, 0);
        const QPointF p = pts[i] + normal * offset;
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

QPainterPath polyline(const std::vector<QPointF> &pts)
{
    QPainterPath path;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0)
            path.moveTo(pts[i]);
        else
            path.lineTo(pts[i]);
    }
    return path;
}

// Unit vector from the bed toward the nail fold (rotation is clockwise from the picture's up).
QPointF towardFold(double rotation_deg)
{
    const double a = rotation_deg * std::numbers::pi / 180.0;
    return {std::sin(a), -std::cos(a)};
}

// The places a panel should not hide. Marks are the apexes, the findings and the fold line;
// limbs only decide between corners with as many marks, since a panel over the lower ends of
// some limbs hides less than one over the apexes, where the row is read.
struct MarkAreas {
    std::vector<QRectF> areas;                   // marks
    std::vector<std::vector<QPointF>> lines;     // marks
    std::vector<std::vector<QPointF>> limbs;     // second rank

    static bool crosses(const std::vector<QPointF> &line, const QRectF &panel)
    {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const QPointF d = line[i + 1] - line[i];
            const int steps = std::max(1, int(std::hypot(d.x(), d.y()) / 4));
            for (int s = 0; s <= steps; ++s)
                if (panel.contains(line[i] + d * (double(s) / steps)))
                    return true;
        }
        return false;
    }

    // Marks under the panel, then limbs, as one number that orders the corners.
    long score(const QRectF &panel) const
    {
        long marks = 0, second = 0;
        for (const QRectF &a : areas)
            marks += a.intersects(panel);
        for (const auto &line : lines)
            marks += crosses(line, panel);
        for (const auto &limb : limbs)
            second += crosses(limb, panel);
        return marks * 100000 + second;
    }
};

MarkAreas markAreas(const Measurement &m, double r)
{
    MarkAreas marks;
    for (const Loop &loop : m.loops) {
        marks.areas.push_back(QRectF(loop.apex - QPointF(r, r), loop.apex + QPointF(r, r)));
        for (const Limb *limb : {&loop.left, &loop.right})
            if (limb->centreLine.size() >= 2)
                marks.limbs.push_back(limb->centreLine);
    }
    for (const Finding &f : m.findings) {
        marks.areas.push_back(QRectF(f.position - QPointF(2 * r, 2 * r), f.position + QPointF(2 * r, 2 * r)));
        if (f.kind == FindingKind::AvascularGap)
            marks.lines.push_back({f.position, f.end});
    }
    if (m.foldLine.size() >= 2)
        marks.lines.push_back(m.foldLine);
    return marks;
}

void drawLabel(QPainter &p, const QPointF &at, const QString &text, const QColor &colour, double scale)
{
    QFont font = p.font();
    font.setPixelSize(int(11 * scale));
    font.setBold(true);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QRectF box(at, QSizeF(fm.horizontalAdvance(text) + 4 * scale, fm.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRect(box);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
    p.setBrush(Qt::NoBrush);
}

void drawFinding(QPainter &p, const Finding &f, const Measurement &m, double scale)
{
    const QString letter = QLatin1String(findingMark(f.kind));
    const double r = 6 * scale;
    p.setPen(QPen(kFinding, 1.6 * scale));
    p.setBrush(Qt::NoBrush);
    if (f.kind != FindingKind::AvascularGap) {
        p.drawRect(QRectF(f.position - QPointF(r, r), f.position + QPointF(r, r)));
        drawLabel(p, f.position + QPointF(r + 2, -r - 2), letter, kFinding, scale);
        return;
    }
    // A gap: a bracket just on the bed's side of the fold line, its ends turned toward the fold.
    const QPointF up = towardFold(m.rotation_deg);
    const QPointF a = f.position - up * (5 * scale);
    const QPointF b = f.end - up * (5 * scale);
    p.drawLine(a, b);
    p.drawLine(a, a + up * (5 * scale));
    p.drawLine(b, b + up * (5 * scale));
    drawLabel(p, (a + b) / 2 - up * (4 * scale) + QPointF(-4 * scale, 0), letter, kFinding, scale);
}

QRect panelRect(const QFontMetrics &fm, const QStringList &lines, int pad)
{
    int w = 0;
    for (const QString &line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    return QRect(0, 0, w + 2 * pad, fm.height() * int(lines.size()) + 2 * pad);
}

void drawPanel(QPainter &p, const QRect &panel, const QStringList &lines, const QFontMetrics &fm, int pad,
               const QPen &frame)
{
    p.setPen(frame);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRect(panel);
    p.setPen(Qt::white);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(panel.left() + pad, panel.top() + pad + fm.ascent() + i * fm.height(), lines[i]);
}

} // namespace

const char *findingMark(FindingKind kind)
{
    switch (kind) {
    case FindingKind::DilatedLoop: return "D";
    case FindingKind::GiantLoop: return "G";
    case FindingKind::Microhaemorrhage: return "H";
    case FindingKind::AvascularGap: return "A";
    }
    return "?";
}

QImage drawMeasurement(const QImage &picture, const Measurement &m, const QStringList &lines)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    if (out.isNull()) {
        if (!picture.isNull())
            qCWarning(lcAnalysis) << "no memory for a copy of a picture of" << picture.size()
                                  << "to draw the measurement on";
        return out;
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = std::max(1.0, out.width() / 640.0);
    QFont font = p.font();
    font.setPixelSize(int(13 * scale));

    if (!m.measurable) {
        // Nothing was measured, so nothing is marked: the reason, framed, where the eye looks first.
        const QStringList text = lines.isEmpty()
                                     ? QStringList{QStringLiteral("Not measurable: ") + QLatin1String(refusalText(m.refusal))}
                                     : lines;
        font.setPixelSize(int(15 * scale));
        font.setBold(true);
        p.setFont(font);
        const QFontMetrics fm(font);
        const int pad = int(8 * scale);
        QRect panel = panelRect(fm, text, pad);
        panel.moveCenter(out.rect().center());
        drawPanel(p, panel, text, fm, pad, QPen(kRefused, 3 * scale));
        return out;
    }

    if (m.foldLine.size() >= 2) {
        p.setPen(QPen(kFold, 1.5 * scale, Qt::DashLine));
        p.drawPath(polyline(m.foldLine));
    }
    for (const Loop &loop : m.loops) {
        const QColor colour = loop.distal ? kDistal : kBackRow;
        for (const Limb *limb : {&loop.left, &loop.right}) {
            if (limb->byHand)
                drawCaliper(p, limb->caliperFrom, limb->caliperTo, scale);
            if (limb->centreLine.size() < 2)
                continue;
            if (limb->measured) {
                p.setPen(QPen(colour, 1.2 * scale));
                p.drawPath(limbEdge(*limb, -limb->width_px / 2));
                p.drawPath(limbEdge(*limb, limb->width_px / 2));
            } else {
                // No width to show: the centre line alone, dotted, says the limb was seen.
                p.setPen(QPen(colour, 1.0 * scale, Qt::DotLine));
                p.drawPath(polyline(limb->centreLine));
            }
        }
        if (loop.loopByHand)
            drawCaliper(p, loop.loopCaliperFrom, loop.loopCaliperTo, scale);
        const double r = 5 * scale;
        if (loop.byHand) {
            // Marked by hand: a square in the row's colour, with a white cross.
            p.setPen(QPen(colour, 1.6 * scale));
            p.drawRect(QRectF(loop.apex - QPointF(r, r), loop.apex + QPointF(r, r)));
            p.setPen(QPen(kByHand, 1.4 * scale));
            p.drawLine(loop.apex - QPointF(r + 3, 0), loop.apex + QPointF(r + 3, 0));
            p.drawLine(loop.apex - QPointF(0, r + 3), loop.apex + QPointF(0, r + 3));
        } else if (loop.distal) {
            // The distal row's apex: a cross in a ring.
            p.setPen(QPen(kApex, 1.6 * scale));
            p.drawEllipse(loop.apex, r, r);
            p.drawLine(loop.apex - QPointF(r + 3, 0), loop.apex + QPointF(r + 3, 0));
            p.drawLine(loop.apex - QPointF(0, r + 3), loop.apex + QPointF(0, r + 3));
        } else {
            // Rows behind it: a small diamond in the row's colour.
            p.setPen(QPen(kBackRow, 1.4 * scale));
            const QPointF c = loop.apex;
            const QPointF pts[] = {c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r), c + QPointF(-r, 0)};
            p.drawPolygon(pts, 4);
        }
    }
    // Loops the operator took away: a light grey x over a dark outline, readable on pale and on
    // dark skin alike, so a click there brings one back.
    for (const Loop &loop : m.removedLoops) {
        const double r = 4 * scale;
        for (const QPen &pen : {QPen(kRemovedOutline, 3.6 * scale, Qt::SolidLine, Qt::RoundCap),
                                QPen(kRemoved, 1.6 * scale, Qt::SolidLine, Qt::RoundCap)}) {
            p.setPen(pen);
            p.drawLine(loop.apex - QPointF(r, r), loop.apex + QPointF(r, r));
            p.drawLine(loop.apex - QPointF(r, -r), loop.apex + QPointF(r, -r));
        }
    }
    for (const Finding &f : m.findings)
        drawFinding(p, f, m, scale);

    if (!lines.isEmpty()) {
        p.setFont(font);
        const QFontMetrics fm(font);
        const int pad = int(4 * scale);
        const int margin = int(6 * scale);
        const QRect size = panelRect(fm, lines, pad);
        const int right = out.width() - margin - size.width();
        const int bottom = out.height() - margin - size.height();
        // Top left first: with ties the panel stays where the operator is used to it.
        const std::array<QPoint, 4> corners = {QPoint(margin, margin), QPoint(right, margin),
                                               QPoint(margin, bottom), QPoint(right, bottom)};
        const MarkAreas marks = markAreas(m, 8 * scale);
        QRect best;
        long fewest = -1;
        for (const QPoint &corner : corners) {
            const QRect candidate(corner, size.size());
            const long n = marks.score(candidate);
            if (fewest < 0 || n < fewest) {
                fewest = n;
                best = candidate;
            }
        }
        drawPanel(p, best, lines, fm, pad, Qt::NoPen);
    }
    return out;
}

} // namespace analysis
