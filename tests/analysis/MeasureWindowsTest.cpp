// SPDX-License-Identifier: GPL-2.0-or-later
// Measure in the picture viewer and the comparison window: the loops marked, the pictures untouched.
#include "analysis/MeasureEdit.h"
#include "analysis/SyntheticLoops.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/screens/uFm_ShowImg.h"
#include "tests/support/MeasureSpots.h"
#include "texts/uTavo_const.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// The mouse on a picture control as the operator moves it: press, moves, release.
void drag(QWidget *box, QPointF from, QPointF to)
{
    auto send = [box](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, box->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(box, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    if (from != to) {
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void clickAt(QWidget *box, QPointF at)
{
    drag(box, at, at);
}

// Where a point of the picture lies on a stretched picture control.
QPointF onBox(const PictureBox *box, QPointF picture)
{
    const QSize size = box->picture().size();
    return {(picture.x() + 0.5) * box->width() / size.width() - 0.5,
            (picture.y() + 0.5) * box->height() / size.height() - 0.5};
}

std::size_t middleDistal(const analysis::Measurement &m)
{
    std::vector<std::size_t> distal;
    for (std::size_t i = 0; i < m.loops.size(); ++i)
        if (m.loops[i].distal)
            distal.push_back(i);
    return distal.at(distal.size() / 2);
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

    // While the marks show, a click into a pane is theirs: it picks no region.
    const QImage regionBefore = form.RegionBitmap();
    form.Image1MouseDown(pane1, Qt::LeftButton, QPoint(200, 150));
    EXPECT_EQ(form.RegionBitmap(), regionBefore);
    EXPECT_EQ(form.LastSelected(), 0);

    button->click();
    EXPECT_EQ(pane1->picture(), form.LeftWork());
    EXPECT_EQ(pane2->picture(), form.RightWork());
    // With the marks off, a region is copied from the picture, which never carries them.
    form.Image1MouseDown(pane1, Qt::LeftButton, QPoint(200, 150));
    const QRect region = regionForClick(form.LeftWork().size(), pane1->size(), QPoint(200, 150));
    EXPECT_EQ(form.RegionBitmap(), form.LeftWork().copy(region));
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

// After Measure the marks are corrected with the mouse (the viewer stays open): a click on an
// apex removes it, a click beside the fold line adds one, a drag across a limb is its width;
// undo and redo walk back and forth; Confirm hands the marks over. Opened again with them kept,
// the viewer shows them, confirmed, and Measure again runs the engine afresh.
TEST(MeasureCommand, ViewerCorrectsConfirmsAndShowsWhatWasKept)
{
    SetTextsEnglish();
    const analysis::SyntheticPicture pic = synthetic(8);
    const analysis::Measurement engine = analysis::measureLoops(pic.image, StationUmPerPixel());
    ASSERT_TRUE(engine.measurable);
    std::vector<analysis::Measurement> confirmed;
    KeptMeasurement kept;
    kept.confirm = [&confirmed](const analysis::Measurement &m) {
        confirmed.push_back(m);
        return true;
    };
    TFm_ShowImg viewer;
    viewer.preparePicture(pic.image, QByteArray(), true, true);
    viewer.setKeptMeasurement(kept);
    viewer.show();
    auto *box = viewer.findChild<PictureBox *>("JvSpecialImage1");
    viewer.findChild<QAction *>("N3")->trigger();
    ASSERT_NE(viewer.measurement(), nullptr);
    EXPECT_EQ(viewer.measureSession()->state(), MeasureSession::State::Automatic);
    auto *bar = viewer.findChild<QWidget *>("MeasureBar");
    EXPECT_FALSE(bar->isHidden());
    // The bar covers no part of the picture, which shows whole below it, in its proportions.
    EXPECT_FALSE(bar->geometry().intersects(box->geometry()));
    EXPECT_TRUE(viewer.rect().contains(box->geometry()));
    EXPECT_NEAR(double(box->width()) / box->height(), 640.0 / 480.0, 0.01);
    EXPECT_FALSE(viewer.findChild<QToolButton *>("ConfirmButton")->isHidden());
    EXPECT_TRUE(viewer.findChild<QToolButton *>("RemeasureButton")->isHidden());

    const QPointF apex = engine.loops[middleDistal(engine)].apex;
    clickAt(box, onBox(box, apex + QPointF(1, 1)));
    EXPECT_TRUE(viewer.isVisible()); // a click is a correction now, not a close
    EXPECT_EQ(viewer.measurement()->distalCount, engine.distalCount - 1);
    EXPECT_EQ(viewer.measureSession()->state(), MeasureSession::State::Corrected);
    // A spot on the fold line far from every apex, inside the counted part.
    double room = 0;
    const QPointF missed = testsupport::missedApex(engine, &room);
    ASSERT_GT(room, 12);
    clickAt(box, onBox(box, missed));
    EXPECT_EQ(viewer.measurement()->distalCount, engine.distalCount);
    EXPECT_EQ(viewer.measurement()->count, engine.count);

    // A caliper 20 pixels across the left limb of the first loop: 30 µm at 1.5 µm per pixel,
    // within a pixel of the control's grid at each end.
    const analysis::Loop &first = engine.loops[0];
    const QPointF on = first.left.centreLine[first.left.centreLine.size() / 2];
    viewer.findChild<QToolButton *>("LimbTool")->click();
    drag(box, onBox(box, on - QPointF(10, 0)), onBox(box, on + QPointF(10, 0)));
    const auto withCaliper = std::find_if(viewer.measurement()->loops.begin(), viewer.measurement()->loops.end(),
                                          [](const analysis::Loop &l) { return l.left.byHand || l.right.byHand; });
    ASSERT_NE(withCaliper, viewer.measurement()->loops.end());
    EXPECT_NEAR((withCaliper->left.byHand ? withCaliper->left : withCaliper->right).width_px * 1.5, 30.0, 3.0);

    // A finding of a chosen kind.
    viewer.findChild<QAction *>("Finding_microhaemorrhage")->trigger();
    clickAt(box, onBox(box, QPointF(320, 60)));
    ASSERT_FALSE(viewer.measurement()->findings.empty());
    EXPECT_TRUE(viewer.measurement()->findings.back().byHand);

    auto *undo = viewer.findChild<QToolButton *>("UndoButton");
    auto *redo = viewer.findChild<QToolButton *>("RedoButton");
    const std::size_t findings = viewer.measurement()->findings.size();
    undo->click();
    EXPECT_EQ(viewer.measurement()->findings.size(), findings - 1);
    EXPECT_TRUE(redo->isEnabled());
    redo->click();
    EXPECT_EQ(viewer.measurement()->findings.size(), findings);

    viewer.findChild<QToolButton *>("ConfirmButton")->click();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].distalCount, engine.distalCount);
    EXPECT_EQ(confirmed[0].removedLoops.size(), 1u);
    EXPECT_EQ(viewer.measureSession()->state(), MeasureSession::State::Confirmed);
    EXPECT_FALSE(viewer.findChild<QToolButton *>("ConfirmButton")->isEnabled());
    viewer.close();

    // Opened again with what was kept: that, not a fresh run.
    TFm_ShowImg again;
    again.preparePicture(pic.image, QByteArray(), true, true);
    KeptMeasurement stored;
    stored.stored = confirmed[0];
    stored.confirmed = true;
    again.setKeptMeasurement(stored);
    again.show();
    again.findChild<QAction *>("N3")->trigger();
    ASSERT_NE(again.measurement(), nullptr);
    EXPECT_EQ(again.measurement()->removedLoops.size(), 1u);
    EXPECT_EQ(again.measureSession()->state(), MeasureSession::State::Confirmed);
    // No Confirm where nothing keeps it.
    EXPECT_TRUE(again.findChild<QToolButton *>("ConfirmButton")->isHidden());
    auto *remeasure = again.findChild<QToolButton *>("RemeasureButton");
    ASSERT_FALSE(remeasure->isHidden());
    remeasure->click();
    EXPECT_TRUE(again.measurement()->removedLoops.empty());
    EXPECT_EQ(again.measurement()->distalCount, engine.distalCount);
    EXPECT_EQ(again.measureSession()->state(), MeasureSession::State::Automatic);
    // Measure off: a click closes the viewer as before.
    again.findChild<QAction *>("N3")->trigger();
    clickAt(again.findChild<PictureBox *>("JvSpecialImage1"), QPointF(100, 100));
    EXPECT_FALSE(again.isVisible());
}

// The comparison shows a kept measurement instead of a fresh run, and under the panes the
// change of each figure from the left picture to the right, from the kept figures.
TEST(MeasureCommand, ComparisonShowsKeptFiguresAndTheirChange)
{
    SetTextsEnglish();
    const analysis::SyntheticPicture left = synthetic(31);
    const analysis::SyntheticPicture right = synthetic(32);
    const analysis::Measurement engineLeft = analysis::measureLoops(left.image, StationUmPerPixel());
    const analysis::Measurement engineRight = analysis::measureLoops(right.image, StationUmPerPixel());
    analysis::MeasureEditor edit(engineLeft);
    ASSERT_TRUE(edit.removeAt(engineLeft.loops[0].apex, 4, analysis::MeasureEditor::Marks::Apexes));
    ASSERT_TRUE(edit.removeAt(engineLeft.loops[1].apex, 4, analysis::MeasureEditor::Marks::Apexes));

    TFm_Compare2img form;
    form.setPictures(left.image, right.image, QString(), false);
    KeptMeasurement kept;
    kept.stored = edit.current();
    kept.confirmed = true;
    form.setKeptMeasurements(kept, {});
    form.show();
    auto *change = form.findChild<QLabel *>("ChangeColumn");
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->isHidden());
    form.findChild<QPushButton *>("MeasureButton")->click();
    ASSERT_TRUE(form.LeftMeasurement() && form.RightMeasurement());
    EXPECT_EQ(form.LeftMeasurement()->distalCount, engineLeft.distalCount - 2);
    EXPECT_EQ(form.RightMeasurement()->distalCount, engineRight.distalCount);
    const int d = engineRight.distalCount - (engineLeft.distalCount - 2);
    const QString expected = QStringLiteral("Loops, distal row: %1 \u2192 %2 (%3%4)")
                                 .arg(engineLeft.distalCount - 2)
                                 .arg(engineRight.distalCount)
                                 .arg(d > 0 ? "+" : d < 0 ? "\u2212" : "")
                                 .arg(std::abs(d));
    EXPECT_TRUE(form.changeText().contains(expected)) << form.changeText().toStdString();
    EXPECT_TRUE(form.changeText().startsWith("Change")) << form.changeText().toStdString();
    EXPECT_FALSE(change->isHidden());
    form.findChild<QPushButton *>("MeasureButton")->click();
    EXPECT_TRUE(change->isHidden());
}
