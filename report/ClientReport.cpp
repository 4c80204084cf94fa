// SPDX-License-Identifier: GPL-2.0-or-later
// The client report: what it holds, gathered from a record source, and its pages drawn as PDF.
#include "report/ClientReport.h"

#include "analysis/MeasureOverlay.h"
#include "analysis/MeasurementDocument.h"
#include "analysis/clip/ClipFrames.h"
#include "texts/uTavo_const.h"
#include "platform/shell/StagedFile.h"
#include "report/ReportLog.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace report {
namespace {

// Unit text for widths, lengths and the scale; kVelocity below is the unit for clip flow.
const QString kMicro = QStringLiteral("\u00b5m");
const QString kVelocity = QStringLiteral("\u00b5m/s");

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// Slots 1 to 3 are before use and 4 to 6 after, each group counted from 1 again: slot 5 gives the
// after text with 2, slot 2 the before text with 2.
QString slotLabel(int slot)
{
    return DisplayText(slot <= 3 ? sBefore : sAfter) + QLatin1Char(' ') + QString::number(slot <= 3 ? slot : slot - 3);
}

QString number(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

// Fills the six slots of one day from the source. An empty JPEG means no picture, and a picture
// that does not decode is cleared so it counts as empty everywhere else (empty(), meansOf, the
// findings). Confirmed figures are used when they can be read; otherwise the engine measures the
// picture with umPerPixel. Only the clip's path is stored here; its flow is measured later.
DayContent gatherDay(RecordSource &source, int clientId, const QDate &day, double umPerPixel)
{
    DayContent d;
    d.day = day;
    for (int n = 1; n <= 6; ++n) {
        // Slot n lives at index n - 1, so slots[0] is slot 1.
        SlotContent &s = d.slots[std::size_t(n - 1)];
        s.slot = n;
        s.jpeg = source.picture(clientId, day, n);
        if (s.jpeg.isEmpty())
            continue;
        s.picture = QImage::fromData(s.jpeg, "JPEG");
        if (s.picture.isNull()) {
            s.jpeg.clear();  // a damaged file shows as an empty slot rather than spoil the report
            continue;
        }
        // The operator's confirmed figures stand; without them the engine measures now.
        if (const std::optional<KeptFigures> kept = source.measurement(clientId, day, n); kept && kept->confirmed) {
            // When the kept document cannot be read, confirmed stays false and the check below
            // measures the picture afresh.
            if (std::optional<analysis::Measurement> m = analysis::measurementFromDocument(kept->document)) {
                s.figures = std::move(*m);
                s.confirmed = true;
            } else {
                qCWarning(lcReport) << "the measurement kept with" << day << "slot" << n << "cannot be read; measured afresh";
            }
        }
        // Also reached when nothing is kept, or when the kept figures were never confirmed.
        if (!s.confirmed)
            s.figures = analysis::measureLoops(s.picture, umPerPixel);
        // Its clip is measured once the days are known to be reported (measureClips).
        s.clip = source.clip(clientId, day, n);
    }
    return d;
}

// The flow of every clip of the days shown, about 1.6 s each.
void measureClips(ReportContent &c, const ReportRequest &request)
{
    // These pointers point into c's slots, so c must not change shape while they are used; nothing
    // in this function changes it.
    std::vector<SlotContent *> clips;
    // The null entry stands for "no compared day" and is skipped, so only the days the report
    // shows are searched for clips.
    for (DayContent *d : {&c.day, c.compared ? &*c.compared : nullptr})
        if (d)
            for (SlotContent &s : d->slots)
                if (!s.clip.isEmpty())
                    clips.push_back(&s);
    const int total = int(clips.size());
    // Progress is reported before each clip and once more at the end. With three clips the calls
    // are (0,3), (1,3), (2,3), (3,3); with no clips progress is never called.
    for (int done = 0; done < total; ++done) {
        if (request.progress)
            request.progress(done, total);
        SlotContent &s = *clips[std::size_t(done)];
        std::string why;
        // The path is encoded to the local file-name bytes for the std::string interface. The
        // result is stored even when why is set, so a clip that ends early can still carry a flow.
        s.flow = analysis::measureClipFile(QFile::encodeName(s.clip).toStdString(), request.umPerPixel, &why);
        if (!why.empty())
            qCWarning(lcReport) << s.clip << "read for its flow, ends early or cannot be read:" << QString::fromStdString(why);
    }
    if (request.progress && total > 0)
        request.progress(total, total);
}

// A slot counts as having flow only when it has a picture, a flow result, and that result is
// measurable. A null slot, such as a pair side that is missing, gives false.
bool hasFlow(const SlotContent *s)
{
    return s && !s->jpeg.isEmpty() && s->flow && s->flow->measurable;
}

// Gives 0 when there is no flow; callers pass hasFlow along as the "has" flag, so that 0 is
// printed as a dash rather than as a value.
double flowOf(const SlotContent *s)
{
    return hasFlow(s) ? s->flow->medianVelocity_um_s : 0;
}

// The mean figures of a day's pictures: only the measured ones count, a refused picture has
// no figures to add.
struct DayMeans {
    int pictures = 0;  // with a picture in the slot
    int measured = 0;  // of those, measured
    double loops = 0, density = 0, limb = 0, loop = 0;
    int limbN = 0, loopN = 0;
    double flow = 0;  // the mean of the clips' medians
    int flowN = 0;    // clips measured
};

// Each mean is divided by its own count. Three measured pictures with 10, 12 and 14 loops give 12.
// Limb width is averaged only over those that have one. Flow is counted for any picture with a
// measurable clip, even when the picture itself was refused.
DayMeans meansOf(const DayContent &d)
{
    DayMeans m;
    for (const SlotContent &s : d.slots) {
        if (s.jpeg.isEmpty())
            continue;
        ++m.pictures;
        if (hasFlow(&s)) {
            m.flow += flowOf(&s);
            ++m.flowN;
        }
        if (!s.figures.measurable)
            continue;
        ++m.measured;
        m.loops += s.figures.count;
        m.density += s.figures.densityPerMm;
        if (s.figures.hasLimbWidth) {
            m.limb += s.figures.meanLimbWidthUm;
            ++m.limbN;
        }
        if (s.figures.hasLoopWidth) {
            m.loop += s.figures.meanLoopWidthUm;
            ++m.loopN;
        }
    }
    if (m.measured) {
        m.loops /= m.measured;
        m.density /= m.measured;
    }
    if (m.limbN)
        m.limb /= m.limbN;
    if (m.loopN)
        m.loop /= m.loopN;
    if (m.flowN)
        m.flow /= m.flowN;
    return m;
}

// One figure of a comparison: both values and the change between them.
struct FigureRow {
    QString name;
    double a = 0, b = 0;
    bool hasA = false, hasB = false;
    QString unit;
    int decimals = 1;
};

// A missing value prints as a dash. The unit follows after a space when there is one.
QString valueText(double v, bool has, const QString &unit, int decimals)
{
    if (!has)
        return QStringLiteral("\u2013");
    return unit.isEmpty() ? number(v, decimals) : number(v, decimals) + QLatin1Char(' ') + unit;
}

// The change is b minus a, with the percent taken against a. For a = 10 and b = 12 in /mm with one
// decimal this gives "+2.0 /mm (+20%)"; for b = 8 it gives "-2.0 /mm (-20%)". Either side missing
// gives a dash.
QString changeText(const FigureRow &r)
{
    if (!r.hasA || !r.hasB)
        return QStringLiteral("\u2013");
    const double d = r.b - r.a;
    QString text = (d > 0 ? QStringLiteral("+") : QString()) + number(d, r.decimals);
    if (!r.unit.isEmpty())
        text += QLatin1Char(' ') + r.unit;
    // The percent is left out when a is about zero, which avoids dividing by it.
    if (std::abs(r.a) > 1e-9)
        text += QStringLiteral(" (%1%2%)").arg(d > 0 ? QStringLiteral("+") : QString()).arg(number(100 * d / r.a, 0));
    return text;
}

// The flow row comes from the slots; the other rows come from the measurements. The two width rows
// also need that measurement's own width flag. Loops are shown without decimals.
std::vector<FigureRow> figureRows(const analysis::Measurement &a, bool hasA, const analysis::Measurement &b, bool hasB,
                                  const SlotContent *slotA, const SlotContent *slotB)
{
    return {
        {DisplayText(sFlowVelocity), flowOf(slotA), flowOf(slotB), hasFlow(slotA), hasFlow(slotB), kVelocity, 1},
        {DisplayText(sLoops), double(a.count), double(b.count), hasA, hasB, QString(), 0},
        {DisplayText(sDensity), a.densityPerMm, b.densityPerMm, hasA, hasB, QStringLiteral("/mm"), 1},
        {DisplayText(sLimbWidth), a.meanLimbWidthUm, b.meanLimbWidthUm, hasA && a.hasLimbWidth, hasB && b.hasLimbWidth, kMicro, 1},
        {DisplayText(sLoopWidth), a.meanLoopWidthUm, b.meanLoopWidthUm, hasA && a.hasLoopWidth, hasB && b.hasLoopWidth, kMicro, 1},
    };
}

// Drawing in millimetres on the paintable area of an A4 page.
class Page
{
public:
    // mm_ is device units per millimetre of the paintable area, so every coordinate is in
    // millimetres from its top-left corner. With the 300 dpi writer and 15 mm margins on A4, 180
    // mm becomes about 2126 units, so mm_ is about 11.8.
    Page(QPagedPaintDevice &device, QPainter &painter) : device_(device), p_(painter)
    {
        const QRectF area = device.pageLayout().paintRect(QPageLayout::Millimeter);
        mm_ = device.width() / area.width();
        width_ = area.width();
    }

    // Paintable width in millimetres; 180 on the A4 page paintReport sets up.
    double width() const { return width_; }
    QRectF rect(double x, double y, double w, double h) const { return QRectF(x * mm_, y * mm_, w * mm_, h * mm_); }

    void font(double points, bool bold = false)
    {
        QFont f;
        // The Ming face carries Latin and both Chinese scripts; the PDF writer embeds it.
        f.setFamilies({QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing CN"),
                       QStringLiteral("AR PL UKai TW"), QStringLiteral("DejaVu Sans")});
        f.setPointSizeF(points);
        f.setBold(bold);
        p_.setFont(f);
    }

    // Text is always drawn in black on a single line inside the box; a string that is too long is
    // clipped to the box rather than wrapped.
    void text(double x, double y, double w, double h, const QString &s, int flags = Qt::AlignLeft | Qt::AlignVCenter)
    {
        p_.setPen(Qt::black);
        p_.drawText(rect(x, y, w, h), flags | Qt::TextSingleLine, s);
    }

    // A picture fitted into the box at its own proportions (the PDF keeps all of its pixels).
    void picture(double x, double y, double w, double h, const QImage &image)
    {
        // This thin grey pen draws only the empty-slot frame; a real picture gets no border.
        p_.setPen(QPen(Qt::gray, 0.2 * mm_));
        p_.setBrush(Qt::NoBrush);
        if (image.isNull()) {
            p_.drawRect(rect(x, y, w, h));
            text(x, y, w, h, QStringLiteral("\u2013"), Qt::AlignCenter);
            return;
        }
        // The smaller of the two ratios keeps the picture whole, and it is centred on the other
        // axis. A 100×50 crop in a 26×26 mm box scales to 26×13 mm and starts 6.5 mm down.
        const double scale = std::min(w / image.width(), h / image.height());
        const double iw = image.width() * scale;
        const double ih = image.height() * scale;
        p_.drawImage(rect(x + (w - iw) / 2, y + (h - ih) / 2, iw, ih), image);
    }

    void line(double x1, double y1, double x2, double y2)
    {
        p_.setPen(QPen(Qt::darkGray, 0.25 * mm_));
        p_.drawLine(QPointF(x1 * mm_, y1 * mm_), QPointF(x2 * mm_, y2 * mm_));
    }

    // Passes the page break to the device; callers redraw the header after it.
    void newPage() { device_.newPage(); }

private:
    QPagedPaintDevice &device_;
    QPainter &p_;
    double mm_ = 1;
    double width_ = 180;
};

// Title, client, days and calibration; returns the height used.
double drawHeader(Page &pg, const ReportContent &c)
{
    // The title rows, the client, the days and the scale advance by 10, 10, 6, 6 and 6 mm, so the
    // rule sits at 38 mm and the content starts at 41 mm.
    double y = 0;
    pg.font(16, true);
    pg.text(0, y, pg.width(), 9, c.stationTitle, Qt::AlignHCenter | Qt::AlignVCenter);
    y += 10;
    pg.font(13);
    pg.text(0, y, pg.width(), 7, DisplayText(sClientReport), Qt::AlignHCenter | Qt::AlignVCenter);
    y += 10;
    pg.font(10);
    // simplified() collapses the spacing inside the label text before the colon.
    pg.text(0, y, 90, 5, DisplayText(sId).simplified() + QStringLiteral(": ") + c.client.number);
    pg.text(90, y, 90, 5, DisplayText(sName).simplified() + QStringLiteral(": ") + c.client.name);
    y += 6;
    pg.text(0, y, 90, 5, DisplayText(sDate) + QStringLiteral(": ") + dayText(c.day.day));
    if (c.compared)
        pg.text(90, y, 90, 5, DisplayText(sComparedWith) + QStringLiteral(": ") + dayText(c.compared->day));
    y += 6;
    pg.text(0, y, 180, 5, DisplayText(sScale) + QStringLiteral(": ") + number(c.umPerPixel, 2) + QLatin1Char(' ') + kMicro + QStringLiteral("/pixel"));
    y += 6;
    pg.line(0, y, pg.width(), y);
    return y + 3;
}

// The findings of a picture by name and count, "–" for none.
QString findingsText(const analysis::Measurement &m)
{
    // Counts each of the four kinds in this fixed order and names only those present. Two dilated
    // loops and one microhaemorrhage give two parts, in that order.
    QStringList parts;
    for (auto kind : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                      analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap}) {
        const auto n = std::count_if(m.findings.begin(), m.findings.end(),
                                     [kind](const analysis::Finding &f) { return f.kind == kind; });
        if (n > 0)
            parts << FindingDisplayText(kind) + QLatin1Char(' ') + QString::number(n);
    }
    return DisplayText(sFindings) + QStringLiteral(": ")
           + (parts.isEmpty() ? QStringLiteral("\u2013") : parts.join(QStringLiteral(", ")));
}

// Takes four 4 mm lines, 16 mm in all, which drawDay allows for before the flow line. An empty
// slot draws nothing, and a refused picture gets its reason on one line.
void drawFigures(Page &pg, double x, double y, double w, const SlotContent &s)
{
    pg.font(8.5);
    if (s.jpeg.isEmpty())
        return;
    const analysis::Measurement &m = s.figures;
    if (!m.measurable) {
        pg.text(x, y, w, 4, DisplayText(sNotMeasurable) + QStringLiteral(": ") + RefusalDisplayText(m.refusal));
        return;
    }
    pg.text(x, y, w, 4, DisplayText(sLoops) + QStringLiteral(": ") + QString::number(m.count) + QStringLiteral("   ")
                            + DisplayText(sDensity) + QStringLiteral(": ") + number(m.densityPerMm) + QStringLiteral(" /mm"));
    pg.text(x, y + 4, w, 4, DisplayText(sLimbWidth) + QStringLiteral(": ") + valueText(m.meanLimbWidthUm, m.hasLimbWidth, kMicro, 1));
    pg.text(x, y + 8, w, 4, DisplayText(sLoopWidth) + QStringLiteral(": ") + valueText(m.meanLoopWidthUm, m.hasLoopWidth, kMicro, 1));
    pg.text(x, y + 12, w, 4, findingsText(m));
}

// A slot's clip: its median velocity, or why it has none. Nothing for a slot without a clip.
void drawFlow(Page &pg, double x, double y, double w, const SlotContent &s)
{
    // Nothing is drawn without a picture or without a flow result; a clip that was not measurable
    // shows the flow refusal text.
    if (s.jpeg.isEmpty() || !s.flow)
        return;
    pg.font(8.5);
    const analysis::FlowMeasurement &f = *s.flow;
    pg.text(x, y, w, 4, DisplayText(sFlowVelocity) + QStringLiteral(": ")
                            + (f.measurable ? number(f.medianVelocity_um_s) + QLatin1Char(' ') + kVelocity
                                            : DisplayText(sNotMeasurable) + QStringLiteral(": ")
                                                  + FlowRefusalDisplayText(f.refusal, f.pictureRefusal)));
}

// Whose figures a picture's are: the operator's, confirmed, or the engine's, measured now.
QString stateText(const SlotContent &s)
{
    return DisplayText(s.confirmed ? sMeasuredConfirmed : sMeasuredAutomatic);
}

// The six slots of a day: before use on the left, after use on the right; under them, in small
// type, what the figures are.
void drawDay(Page &pg, double top, const DayContent &d)
{
    pg.font(11, true);
    pg.text(0, top, pg.width(), 6, DisplayText(sDate) + QStringLiteral(": ") + dayText(d.day));
    top += 8;
    // The right column starts at 93 mm. Three 70 mm rows below the 41 mm header and 8 mm date line
    // end at 259 mm, leaving room for the note within the 267 mm page. picW keeps a 4:3 box.
    const double colW = 87, picH = 44, picW = picH * 4 / 3, cellH = 70;
    for (int n = 1; n <= 6; ++n) {
        const SlotContent &s = d.slots[std::size_t(n - 1)];
        // Slots 1 to 3 go in the left column and 4 to 6 in the right, matching the before and
        // after labels.
        const double x = n <= 3 ? 0 : colW + 6;
        // Slot 5 is in row (5 - 1) % 3 = 1, so it sits 70 mm below top.
        const double y = top + ((n - 1) % 3) * cellH;
        pg.font(9.5, true);
        pg.text(x, y, colW, 5, slotLabel(n));
        if (!s.jpeg.isEmpty()) {
            pg.font(8);
            pg.text(x, y, colW, 5, QLatin1Char('(') + stateText(s) + QLatin1Char(')'), Qt::AlignRight | Qt::AlignVCenter);
        }
        // Drawn for empty slots too: a null image shows as a framed dash.
        pg.picture(x, y + 5, picW, picH, s.picture);
        drawFigures(pg, x, y + 5 + picH + 1, colW, s);
        // The flow line sits below the 16 mm that drawFigures uses.
        drawFlow(pg, x, y + 5 + picH + 1 + 16, colW, s);
    }
    pg.font(7);
    pg.text(0, top + 3 * cellH + 1, pg.width(), 3.5, DisplayText(sEstimatesNotDiagnosis));
}

// The part of a picture around a finding: a square of 150 µm (a gap's whole length), inside
// the picture.
QImage findingCrop(const QImage &picture, const analysis::Finding &f, double umPerPixel)
{
    // half is 75 µm in pixels, so at 0.5 µm/pixel it is 150 px and the crop is 300 px square. The
    // 0.01 floor keeps a zero or negative scale from dividing by zero.
    const double half = 75 / std::max(0.01, umPerPixel);
    QRectF box(f.position - QPointF(half, half), f.position + QPointF(half, half));
    // A gap spans from its position to its end, widened by half/2 on each side and half above and
    // below; normalized() covers an end that lies left of or above the position.
    if (f.kind == analysis::FindingKind::AvascularGap)
        box = QRectF(f.position, f.end).normalized().adjusted(-half / 2, -half, half / 2, half);
    // The box is clipped to the picture, so a finding near the edge gives a smaller, off-centre
    // crop.
    return picture.copy(box.toAlignedRect().intersected(picture.rect()));
}

struct FindingItem {
    QDate day;
    int slot = 0;
    bool confirmed = false;
    analysis::Finding finding;
    QImage crop;
};

// Only measured pictures are included, in slot order; a refused picture has no findings to list.
std::vector<FindingItem> findingsOf(const DayContent &d)
{
    std::vector<FindingItem> items;
    for (const SlotContent &s : d.slots) {
        if (s.jpeg.isEmpty() || !s.figures.measurable)
            continue;
        // The crops carry the marks, so the eye finds what is meant.
        const QImage marked = analysis::drawMeasurement(s.picture, s.figures, {});
        for (const analysis::Finding &f : s.figures.findings)
            items.push_back({d.day, s.slot, s.confirmed, f, findingCrop(marked, f, s.figures.umPerPixel)});
    }
    return items;
}

// Every finding of the days shown, each with a small picture of its place. Starts a page of its
// own when there is any; returns whether it drew.
bool drawFindings(Page &pg, const ReportContent &c)
{
    // Findings from the day come first, then those from the compared day. When there are none, no
    // page is added and false is returned.
    std::vector<FindingItem> items = findingsOf(c.day);
    if (c.compared) {
        const std::vector<FindingItem> more = findingsOf(*c.compared);
        items.insert(items.end(), more.begin(), more.end());
    }
    if (items.empty())
        return false;
    // One finding a row: its picture, then what it is, where, its size and who marked it.
    const double cellH = 30, picS = 26, textW = pg.width() - picS - 4;
    double y = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first row always starts a page, since the earlier pages are full. With the 41 mm
        // header and 8 mm title, rows start at 49, 79 … 229 mm; the next would pass 262, so seven
        // fit on each page.
        if (i == 0 || y + cellH > 262) {
            pg.newPage();
            y = drawHeader(pg, c);
            pg.font(11, true);
            pg.text(0, y, pg.width(), 6, DisplayText(sFindings));
            y += 8;
        }
        const FindingItem &it = items[i];
        pg.picture(0, y, picS, picS, it.crop);
        pg.font(9, true);
        pg.text(picS + 2, y, textW, 5, FindingDisplayText(it.finding.kind));
        pg.font(8.5);
        QString where = dayText(it.day) + QLatin1Char(' ') + slotLabel(it.slot);
        // The size is shown only when it is positive.
        if (it.finding.size_um > 0)
            where += QStringLiteral(", ") + number(it.finding.size_um) + QLatin1Char(' ') + kMicro;
        pg.text(picS + 2, y + 5, textW, 4, where);
        // A hand-made mark is named as such, whatever the picture's state; otherwise the picture's
        // confirmed or automatic state is shown.
        pg.text(picS + 2, y + 9, textW, 4,
                it.finding.byHand ? DisplayText(sMarkedByHand)
                                  : DisplayText(it.confirmed ? sMeasuredConfirmed : sMeasuredAutomatic));
        y += cellH;
    }
    return true;
}

// lead: an optional first row of ready texts (name, a, b) without a change.
void drawTable(Page &pg, double y, const QString &a, const QString &b, const std::vector<FigureRow> &rows,
               const QStringList &lead = {})
{
    // Four 45 mm columns: name, a, b and change. A lead with anything other than exactly three
    // texts is ignored. Each row takes 5.5 mm.
    const double c0 = 0, c1 = 45, c2 = 90, c3 = 135;
    pg.font(9.5, true);
    pg.text(c1, y, 45, 5, a);
    pg.text(c2, y, 45, 5, b);
    pg.text(c3, y, 45, 5, DisplayText(sChange));
    y += 6;
    pg.line(0, y, pg.width(), y);
    y += 1;
    pg.font(9.5);
    if (lead.size() == 3) {
        pg.text(c0, y, 45, 5, lead[0]);
        pg.text(c1, y, 45, 5, lead[1]);
        pg.text(c2, y, 45, 5, lead[2]);
        pg.text(c3, y, 45, 5, QStringLiteral("\u2013"));
        y += 5.5;
    }
    for (const FigureRow &r : rows) {
        pg.text(c0, y, 45, 5, r.name);
        pg.text(c1, y, 45, 5, valueText(r.a, r.hasA, r.unit, r.decimals));
        pg.text(c2, y, 45, 5, valueText(r.b, r.hasB, r.unit, r.decimals));
        pg.text(c3, y, 45, 5, changeText(r));
        y += 5.5;
    }
}

// Expects c.compared to be set, as paintReport ensures. The pair part is drawn only when a pair
// was chosen; the means table of the two days is always drawn.
void drawComparison(Page &pg, double top, const ReportContent &c)
{
    pg.font(11, true);
    pg.text(0, top, pg.width(), 6, DisplayText(sComparison).simplified());
    double y = top + 9;
    QString labelA, labelB;
    if (c.pair) {
        const SlotContent *a = c.slot(c.pair->first);
        const SlotContent *b = c.slot(c.pair->second);
        labelA = dayText(c.pair->first.day) + QLatin1Char(' ') + slotLabel(c.pair->first.slot);
        labelB = dayText(c.pair->second.day) + QLatin1Char(' ') + slotLabel(c.pair->second.slot);
        // The table's columns are too narrow for whose figures they are; the pictures' titles say it.
        const QString columnA = labelA, columnB = labelB;
        if (a && !a->jpeg.isEmpty())
            labelA += QStringLiteral(" (") + stateText(*a) + QLatin1Char(')');
        if (b && !b->jpeg.isEmpty())
            labelB += QStringLiteral(" (") + stateText(*b) + QLatin1Char(')');
        pg.font(9.5, true);
        pg.text(0, y, 87, 5, labelA);
        pg.text(93, y, 87, 5, labelB);
        // 87 × 65.25 mm is a 4:3 box; a missing slot shows as a framed dash.
        pg.picture(0, y + 6, 87, 65.25, a ? a->picture : QImage());
        pg.picture(93, y + 6, 87, 65.25, b ? b->picture : QImage());
        // Skips the 6 mm titles, the pictures and a 5 mm gap.
        y += 6 + 65.25 + 5;
        // A refused picture of the pair shows "–" here; its reason is on its day's page.
        const bool hasA = a && !a->jpeg.isEmpty() && a->figures.measurable;
        const bool hasB = b && !b->jpeg.isEmpty() && b->figures.measurable;
        const std::vector<FigureRow> pairRows = figureRows(hasA ? a->figures : analysis::Measurement(), hasA,
                                                           hasB ? b->figures : analysis::Measurement(), hasB, a, b);
        drawTable(pg, y, columnA, columnB, pairRows);
        // Matches drawTable's height: 6 mm head, 1 mm rule and 5.5 mm per row, then an 8 mm gap.
        // Five rows give 42.5 mm.
        y += 6 + 1 + double(pairRows.size()) * 5.5 + 8;
    }
    // The days as a whole: the mean of each day's pictures.
    const DayMeans a = meansOf(c.day);
    const DayMeans b = meansOf(*c.compared);
    // Measured pictures over pictures present, so "4 / 6" means two of the six pictures were
    // refused.
    auto measuredText = [](const DayMeans &d) { return QStringLiteral("%1 / %2").arg(d.measured).arg(d.pictures); };
    const std::vector<FigureRow> rows = {
        {DisplayText(sLoops), a.loops, b.loops, a.measured > 0, b.measured > 0, QString(), 1},
        {DisplayText(sDensity), a.density, b.density, a.measured > 0, b.measured > 0, QStringLiteral("/mm"), 1},
        {DisplayText(sLimbWidth), a.limb, b.limb, a.limbN > 0, b.limbN > 0, kMicro, 1},
        {DisplayText(sLoopWidth), a.loop, b.loop, a.loopN > 0, b.loopN > 0, kMicro, 1},
        {DisplayText(sFlowVelocity), a.flow, b.flow, a.flowN > 0, b.flowN > 0, kVelocity, 1},
    };
    // The Ø after each day marks the columns as means. The lead row shows the measured counts,
    // with a dash for their change.
    drawTable(pg, y, dayText(c.day.day) + QStringLiteral(" (\u00d8)"), dayText(c.compared->day) + QStringLiteral(" (\u00d8)"), rows,
              {DisplayText(sMeasuredPictures), measuredText(a), measuredText(b)});
}

} // namespace

// True when no slot has a picture, which includes pictures that were cleared because they did not
// decode.
bool DayContent::empty() const
{
    return std::all_of(slots.begin(), slots.end(), [](const SlotContent &s) { return s.jpeg.isEmpty(); });
}

// Slots outside 1 to 6, or days that are not shown, give null. The slot found can still be empty.
// When both days are the same date, the first day is the one matched.
const SlotContent *ReportContent::slot(const PictureRef &ref) const
{
    if (ref.slot < 1 || ref.slot > 6)
        return nullptr;
    if (ref.day == day.day)
        return &day.slots[std::size_t(ref.slot - 1)];
    if (compared && ref.day == compared->day)
        return &compared->slots[std::size_t(ref.slot - 1)];
    return nullptr;
}

// Looks up the client by id when it is positive, otherwise by number. Both days must be among the
// client's inspections, and an invalid compared day means no comparison. Source failures become
// Store errors. The clips are measured only after every refusal has passed.
ReportContent gatherReport(RecordSource &source, const ReportRequest &request)
{
    ReportContent c;
    c.stationTitle = request.stationTitle;
    c.umPerPixel = request.umPerPixel;
    try {
        const std::optional<Client> client = request.clientId > 0 ? source.clientById(request.clientId)
                                                                  : source.clientByNumber(request.clientNumber);
        if (!client)
            throw ReportError(ReportError::Kind::UnknownClient,
                              request.clientId > 0 ? QStringLiteral("There is no client with id %1").arg(request.clientId)
                                                   : QStringLiteral("There is no client with the number \"%1\"").arg(request.clientNumber));
        c.client = *client;
        const std::vector<QDate> days = source.days(client->id);
        // In the message text, an invalid day prints as "(no day)".
        for (const QDate &day : {request.day, request.comparedDay}) {
            if (day == request.comparedDay && !day.isValid())
                continue;
            if (std::find(days.begin(), days.end(), day) == days.end())
                throw ReportError(ReportError::Kind::UnknownDay,
                                  QStringLiteral("Client \"%1\" has no inspection on %2")
                                      .arg(client->number, day.isValid() ? dayText(day) : QStringLiteral("(no day)")));
        }
        c.day = gatherDay(source, client->id, request.day, request.umPerPixel);
        if (request.comparedDay.isValid())
            c.compared = gatherDay(source, client->id, request.comparedDay, request.umPerPixel);
    } catch (const SourceError &e) {
        throw ReportError(ReportError::Kind::Store, e.text());
    }
    // Refused only when neither day has any picture; a comparison with one empty day is still
    // reported.
    if (c.day.empty() && (!c.compared || c.compared->empty()))
        throw ReportError(ReportError::Kind::NoPictures,
                          QStringLiteral("Client \"%1\" has no pictures to report on %2")
                              .arg(c.client.number, dayText(request.day)));
    if (c.compared) {
        // A requested pair is kept only when both sides resolve to slots of the days shown, even
        // if those slots are empty.
        if (request.pair && c.slot(request.pair->first) && c.slot(request.pair->second)) {
            c.pair = request.pair;
        } else {
            // Without a choice: the first slot both days have, else the first picture of each.
            for (int n = 1; n <= 6 && !c.pair; ++n)
                if (!c.day.slots[std::size_t(n - 1)].jpeg.isEmpty() && !c.compared->slots[std::size_t(n - 1)].jpeg.isEmpty())
                    c.pair = std::make_pair(PictureRef{c.day.day, n}, PictureRef{c.compared->day, n});
            if (!c.pair) {
                auto first = [](const DayContent &d) {
                    for (const SlotContent &s : d.slots)
                        if (!s.jpeg.isEmpty())
                            return s.slot;
                    return 0;
                };
                // With no slot in common, the first picture of each day is used: slot 2 against
                // slot 4, for example. If either day is empty there is no pair, and the comparison
                // shows only the means.
                if (first(c.day) && first(*c.compared))
                    c.pair = std::make_pair(PictureRef{c.day.day, first(c.day)}, PictureRef{c.compared->day, first(*c.compared)});
            }
        }
    }
    // This is the slow step, about 1.6 s for each clip.
    measureClips(c, request);
    return c;
}

// A4 portrait with 15 mm margins gives the 180 × 267 mm area that the drawing functions assume.
// The pages come in this order: the day, then the compared day and the comparison, then the
// findings pages.
void paintReport(QPagedPaintDevice &device, const ReportContent &content)
{
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    QPainter painter(&device);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Page pg(device, painter);
    drawDay(pg, drawHeader(pg, content), content.day);
    if (content.compared) {
        pg.newPage();
        drawDay(pg, drawHeader(pg, content), *content.compared);
        pg.newPage();
        drawComparison(pg, drawHeader(pg, content), content);
    }
    drawFindings(pg, content);
    painter.end();
}

// The PDF is complete once paintReport ends its painter. The block closes the writer and the
// buffer before the bytes are returned. At 300 dpi, each millimetre is about 11.8 units.
QByteArray reportPdf(const ReportContent &content)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Venulux"));
        writer.setTitle(DisplayText(sClientReport) + QStringLiteral(" ") + content.client.number + QLatin1Char(' ')
                        + dayText(content.day.day));
        paintReport(writer, content);
    }
    return bytes;
}

// An empty PDF is refused before any file is touched. The steps open with mode 0600, write and
// commit run in order and stop at the first failure, which is reported with the file's error text.
void writeReportFile(const ReportContent &content, const QString &path)
{
    const QByteArray pdf = reportPdf(content);
    if (pdf.isEmpty())
        throw ReportError(ReportError::Kind::Write, QStringLiteral("The PDF for %1 could not be made").arg(path));
    shell::StagedFile file(path);
    // Client data: the operator's alone, like the pictures it is made from.
    if (!file.open(0600) || !file.write(pdf.constData(), std::size_t(pdf.size())) || !file.commit())
        throw ReportError(ReportError::Kind::Write, file.errorString());
}

// programFolder is joined directly to the file name, so it must end with a separator. QSettings
// reads a caption containing commas as a list, and joining it with commas gives back the caption's
// text. With no file or no key, the fixed title is used.
QString stationTitle(const QString &programFolder)
{
    const QString ini = programFolder + QStringLiteral("vx.ini");
    if (QFileInfo::exists(ini)) {
        QSettings settings(ini, QSettings::IniFormat);
        const QVariant caption = settings.value(QStringLiteral("Fm_main/Label10.Caption"));
        if (caption.isValid())
            return caption.typeId() == QMetaType::QStringList ? caption.toStringList().join(QLatin1Char(','))
                                                              : caption.toString();
    }
    return QStringLiteral("微循環檢測系統");  // the main title as the station is designed
}

} // namespace report
