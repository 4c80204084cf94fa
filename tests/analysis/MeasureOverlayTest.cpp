// SPDX-License-Identifier: GPL-2.0-or-later
// The drawing of a measurement: fold line, apexes by row, findings, the panel kept off the marks,
// and the reason of a refused picture.
#include "analysis/MeasureOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A plain white picture: every drawn pixel shows.
QImage white(int w = 640, int h = 480)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

analysis::Measurement measurable()
{
    analysis::Measurement m;
    m.pictureWidth = 640;
    m.pictureHeight = 480;
    m.umPerPixel = 1.5;
    m.measurable = true;
    m.refusal = analysis::Refusal::None;
    return m;
}

analysis::Loop loopAt(QPointF apex, bool distal)
{
    analysis::Loop loop;
    loop.apex = apex;
    loop.distal = distal;
    loop.left.centreLine = {apex + QPointF(-6, 4), apex + QPointF(-6, 40)};
    loop.right.centreLine = {apex + QPointF(6, 4), apex + QPointF(6, 40)};
    loop.left.width_px = loop.right.width_px = 5;
    loop.left.measured = loop.right.measured = true;
    return loop;
}

bool changed(const QImage &a, const QImage &b, QPoint at)
{
    return a.pixel(at) != b.pixel(at);
}

// Whether the panel (a dark fill) covers the point.
bool dark(const QImage &img, QPoint at)
{
    const QColor c = img.pixelColor(at);
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

} // namespace

// The marks go on a copy of any format; the picture handed in keeps its pixels.
TEST(MeasureOverlay, NeverTouchesThePicture)
{
    QImage picture(320, 240, QImage::Format_Grayscale8);
    picture.fill(200);
    const QImage before = picture.copy();
    analysis::Measurement m = measurable();
    m.loops = {loopAt({100, 60}, true)};
    m.foldLine = {{0, 40}, {320, 40}};
    const QImage marked = analysis::drawMeasurement(picture, m, {"a line"});
    EXPECT_EQ(picture, before);
    EXPECT_EQ(marked.size(), picture.size());
}

// The panel goes to the corner with the fewest marks under it, top left when all are equal.
TEST(MeasureOverlay, PanelAvoidsTheMarks)
{
    // Points in the panel's padding, where no letter falls.
    const QPoint tl(8, 8), tr(632, 8), bl(8, 472), br(632, 472);
    static const struct {
        const char *name;
        std::vector<QPointF> apexes;
        QPoint expected;
    } cases[] = {
        {"no marks", {}, tl},
        {"loops at the top left", {{20, 20}, {60, 30}}, tr},
        {"loops along the top", {{20, 20}, {320, 20}, {620, 20}}, bl},
        {"everywhere but the bottom right", {{20, 20}, {620, 20}, {20, 440}, {60, 440}}, br},
    };
    const QStringList lines = {"Loops, distal row: 7", "Density: 7.3 /mm"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = white();
        analysis::Measurement m = measurable();
        for (const QPointF &apex : c.apexes)
            m.loops.push_back(loopAt(apex, true));
        const QImage marked = analysis::drawMeasurement(picture, m, lines);
        for (const QPoint corner : {tl, tr, bl, br})
            EXPECT_EQ(dark(marked, corner), corner == c.expected) << corner.x() << "," << corner.y();
    }
}

// Each kind of mark where it belongs: the fold line, apexes told apart by row, findings, a gap's
// bracket along the fold line.
TEST(MeasureOverlay, DrawsFoldLineRowsAndFindings)
{
    const QImage picture = white();
    analysis::Measurement m = measurable();
    m.foldLine = {{0, 100}, {320, 80}, {640, 100}};
    m.loops = {loopAt({200, 130}, true), loopAt({400, 300}, false)};
    m.loops[1].left.measured = false;  // no width: no edges, the centre line only
    m.findings = {{analysis::FindingKind::Microhaemorrhage, {500, 200}, {500, 200}, 40},
                  {analysis::FindingKind::AvascularGap, {40, 98}, {160, 90}, 600}};
    const QImage marked = analysis::drawMeasurement(picture, m, {});

    bool fold = false;  // dashed: some pixel of a short stretch
    for (int x = 470; x <= 490; ++x)
        fold = fold || changed(picture, marked, {x, 80 + (x - 320) / 16});
    EXPECT_TRUE(fold) << "fold line between its points";
    const QColor distal = marked.pixelColor(QPoint(200, 130 - 7));
    const QColor back = marked.pixelColor(QPoint(400 + 3, 300 - 2));
    EXPECT_TRUE(distal.green() > 200 && distal.red() < 100) << "distal apex: green cross";
    EXPECT_TRUE(back.red() > 200 && back.green() > 200 && back.blue() < 100) << "back-row apex: yellow diamond";
    EXPECT_NE(distal.rgb(), back.rgb());
    // The unmeasured left limb shows no edges, the measured right one does.
    EXPECT_FALSE(changed(picture, marked, {400 - 6 - 3, 320}));
    EXPECT_TRUE(changed(picture, marked, {400 + 6 + 3, 320}) || changed(picture, marked, {400 + 6 + 2, 320}));
    EXPECT_TRUE(changed(picture, marked, {500 + 6, 200})) << "the microhaemorrhage's box";
    EXPECT_TRUE(changed(picture, marked, {100, 99})) << "the gap's bracket, just below the fold line";
    EXPECT_FALSE(dark(marked, {12, 14})) << "no lines, no panel";
}

// A loop the operator took away stays findable on pale and on dark skin: its x has a dark edge
// on a light picture and a light stroke on a dark one.
TEST(MeasureOverlay, RemovedLoopReadsOnLightAndDarkSkin)
{
    // What makes the x stand out: on pale skin its dark edge, on dark skin its light stroke.
    static const struct {
        const char *skin;
        QColor background;
        int darkestAtMost;
        int lightestAtLeast;
    } cases[] = {{"pale", QColor(235, 215, 200), 100, 0}, {"dark", QColor(60, 35, 30), 255, 190}};
    for (const auto &c : cases) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(c.background);
        analysis::Measurement m = measurable();
        m.removedLoops = {loopAt({300, 200}, true)};
        const QImage marked = analysis::drawMeasurement(picture, m, {});
        int darkest = 255, lightest = 0;
        for (int y = 192; y <= 208; ++y)
            for (int x = 292; x <= 308; ++x) {
                const int v = qGray(marked.pixel(x, y));
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
        EXPECT_LE(darkest, c.darkestAtMost) << c.skin;
        EXPECT_GE(lightest, c.lightestAtLeast) << c.skin;
    }
}

// A refused picture: no marks at all, its reason framed in the middle; the English reason when the
// caller has no words of its own.
TEST(MeasureOverlay, RefusedPictureShowsItsReason)
{
    const QImage picture = white();
    analysis::Measurement m;
    m.measurable = false;
    m.refusal = analysis::Refusal::Glare;
    m.foldLine = {{0, 100}, {640, 100}};  // nothing of a refused picture is drawn
    for (const QStringList &lines : {QStringList{"Not measurable: too much glare"}, QStringList{}}) {
        const QImage marked = analysis::drawMeasurement(picture, m, lines);
        // Everything drawn is one panel round the middle.
        QRect drawn;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x)
                if (changed(picture, marked, {x, y}))
                    drawn |= QRect(x, y, 1, 1);
        EXPECT_LE((drawn.center() - QPoint(320, 240)).manhattanLength(), 3);
        EXPECT_GT(drawn.width(), 100);
        EXPECT_LT(drawn.height(), 100);
        EXPECT_FALSE(changed(picture, marked, {12, 14}));
        EXPECT_FALSE(changed(picture, marked, {40, 100}));
        bool framed = false;
        for (int x = 0; x < 320 && !framed; ++x) {
            const QColor c = marked.pixelColor(x, 240);
            framed = c.red() > 180 && c.green() < 90;
        }
        EXPECT_TRUE(framed) << "a red frame round the reason";
    }
}
