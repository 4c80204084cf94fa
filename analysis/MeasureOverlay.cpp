// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing what the engine found onto a copy of the picture.
#include "analysis/MeasureOverlay.h"

#include "analysis/AnalysisLog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace analysis {
namespace {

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

} // namespace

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
    for (const Loop &loop : m.loops) {
        const QColor colour = loop.distal ? QColor(0, 255, 255) : QColor(255, 255, 0);
        for (const Limb *limb : {&loop.left, &loop.right}) {
            if (limb->centreLine.size() < 2)
                continue;
            const double half = (limb->measured ? limb->width_px : 4.0) / 2.0;
            p.setPen(QPen(colour, 1.2 * scale, limb->measured ? Qt::SolidLine : Qt::DashLine));
            p.drawPath(limbEdge(*limb, -half));
            p.drawPath(limbEdge(*limb, half));
        }
        // The apex: a cross in a ring.
        const double r = 5 * scale;
        p.setPen(QPen(QColor(0, 255, 0), 1.6 * scale));
        p.drawEllipse(loop.apex, r, r);
        p.drawLine(loop.apex - QPointF(r + 3, 0), loop.apex + QPointF(r + 3, 0));
        p.drawLine(loop.apex - QPointF(0, r + 3), loop.apex + QPointF(0, r + 3));
    }
    if (!lines.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(int(13 * scale));
        p.setFont(font);
        const QFontMetrics fm(font);
        int w = 0;
        for (const QString &line : lines)
            w = std::max(w, fm.horizontalAdvance(line));
        const int pad = int(4 * scale);
        const QRect panel(int(6 * scale), int(8 * scale), w + 2 * pad, fm.height() * int(lines.size()) + 2 * pad);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 170));
        p.drawRect(panel);
        p.setPen(Qt::white);
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(panel.left() + pad, panel.top() + pad + fm.ascent() + i * fm.height(), lines[i]);
    }
    return out;
}

} // namespace analysis
