// SPDX-License-Identifier: GPL-2.0-or-later
// Measure in the picture viewer and the comparison window: the loops marked, the pictures untouched.
#include "analysis/SyntheticLoops.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/screens/uFm_ShowImg.h"
#include "app/uTavo_const.h"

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
