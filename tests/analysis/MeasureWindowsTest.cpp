// SPDX-License-Identifier: GPL-2.0-or-later
// Measure in the picture viewer and the comparison window: the loops marked, the pictures untouched.
#include "analysis/SyntheticLoops.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"

#include <QAction>
#include <QBuffer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

analysis::SyntheticPicture synthetic(unsigned seed)
{
    analysis::SyntheticOptions o;
    o.seed = seed;
    return analysis::makeSyntheticPicture(o);
}

QByteArray jpegOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

TEST(MeasureCommand, ViewerMarksTheLoopsOverWhatItShows)
{
    SetTextsTraditional();
    const analysis::SyntheticPicture pic = synthetic(8);
    const QByteArray jpeg = jpegOf(pic.image);
    TFm_ShowImg viewer;
    viewer.preparePicture(pic.image, jpeg, true, true);
    QAction *measure = viewer.findChild<QAction *>("N3");
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->text(), DisplayText(sMeasure));
    EXPECT_EQ(measure->text(), QStringLiteral("測量"));

    measure->trigger();
    EXPECT_NE(viewer.shownPicture(), viewer.displayedPicture());
    EXPECT_EQ(viewer.shownPicture().size(), pic.image.size());
    // What Save As writes is untouched: the file's own bytes.
    EXPECT_TRUE(viewer.holdsJpeg());
    EXPECT_EQ(viewer.displayedPicture(), viewer.sourcePicture());

    // The negative keeps the marks over it; the marks are drawn from the picture's own loops.
    viewer.findChild<QAction *>("N1")->trigger();
    EXPECT_TRUE(viewer.Inverted());
    EXPECT_NE(viewer.shownPicture(), viewer.displayedPicture());
    viewer.findChild<QAction *>("N1")->trigger();

    measure->trigger();
    EXPECT_EQ(viewer.shownPicture(), viewer.displayedPicture());
    SetTextsEnglish();
}

TEST(MeasureCommand, ComparisonWindowMeasuresBothSidesAndKeepsTheRegionClean)
{
    SetTextsEnglish();
    const analysis::SyntheticPicture left = synthetic(31);
    const analysis::SyntheticPicture right = synthetic(32);
    TFm_Compare2img form;
    form.setPictures(left.image, right.image, QString(), false);
    form.show();
    auto *button = form.findChild<QPushButton *>("MeasureButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Measure");
    auto *pane1 = form.findChild<PictureBox *>("Image1");
    auto *pane2 = form.findChild<PictureBox *>("Image2");

    button->click();
    ASSERT_TRUE(form.LeftMeasurement() && form.RightMeasurement());
    EXPECT_EQ(form.LeftMeasurement()->count, left.countedDistalLoops);
    EXPECT_EQ(form.RightMeasurement()->count, right.countedDistalLoops);
    EXPECT_NE(pane1->picture(), form.LeftWork());
    EXPECT_NE(pane2->picture(), form.RightWork());
    EXPECT_EQ(form.LeftWork(), left.image.convertToFormat(form.LeftWork().format()));

    // A region picked while the marks show is copied from the picture, without them.
    form.Image1MouseDown(pane1, Qt::LeftButton, QPoint(200, 150));
    const QRect region = regionForClick(form.LeftWork().size(), pane1->size(), QPoint(200, 150));
    EXPECT_EQ(form.RegionBitmap(), form.LeftWork().copy(region));

    button->click();
    EXPECT_EQ(pane1->picture(), form.LeftWork());
    EXPECT_EQ(pane2->picture(), form.RightWork());
}

// The lines beside a picture, from hand-made results: a refused picture gets its reason and no
// figure; a measured one its distal row, widths ("–" for none) and findings counted by kind.
TEST(MeasureLinesText, RefusedAndMeasured)
{
    SetTextsEnglish();
    analysis::Measurement refused;
    refused.measurable = false;
    refused.refusal = analysis::Refusal::Blurred;
    refused.umPerPixel = 1.5;
    EXPECT_EQ(MeasureLines(refused), QStringList{"Not measurable: out of focus"});
    SetTextsSimplified();
    refused.refusal = analysis::Refusal::TooFewVessels;
    EXPECT_EQ(MeasureLines(refused), QStringList{QStringLiteral("无法测量: 血管太少,无法计数")});
    SetTextsEnglish();

    analysis::Measurement m;
    m.measurable = true;
    m.refusal = analysis::Refusal::None;
    m.umPerPixel = 1.5;
    m.count = 9;
    m.distalCount = 6;
    m.densityPerMm = 6.27;
    m.foldLineLength_mm = 1.02;
    m.countedLineLength_mm = 0.96;
    m.rotation_deg = -12.4;
    m.hasLoopWidth = true;
    m.meanLoopWidthUm = 41.04;
    m.loops.resize(3);
    m.loops[1].shape = analysis::LoopShape::Crossing;
    const analysis::Finding dilated{analysis::FindingKind::DilatedLoop, {1, 1}, {1, 1}, 25};
    const analysis::Finding gap{analysis::FindingKind::AvascularGap, {1, 1}, {90, 1}, 700};
    m.findings = {dilated, gap, dilated};
    const QStringList lines = MeasureLines(m);
    for (const char *expected : {"Loops, distal row: 6", "Density: 6.3 /mm", "Fold line: 0.96 mm, Rotation: -12°",
                                 "Limb width: –", "Loop width: 41.0 µm", "Loop shapes: Hairpin 2, Crossing 1",
                                 "[D] Dilated loop: 2", "[A] Avascular gap: 1", "Scale: 1.50 µm/pixel"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains("Findings")) << "counted by kind instead";

    m.findings.clear();
    EXPECT_TRUE(MeasureLines(m).contains(QString::fromUtf8("Findings: –")));
}
