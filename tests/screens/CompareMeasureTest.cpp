// SPDX-License-Identifier: GPL-2.0-or-later
// The comparison window's measurements corrected by mouse on each side, confirmed or left unkept.
#include "analysis/SyntheticLoops.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "tests/support/MeasureSpots.h"
#include "texts/uTavo_const.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testsupport::middleDistalApex;
using testsupport::missedApex;

namespace {

// Where a point of the picture lies on a pane (the panes stretch their picture).
QPoint onPane(const PictureBox *pane, QPointF picture)
{
    const QSize size = pane->picture().size();
    return QPointF((picture.x() + 0.5) * pane->width() / size.width() - 0.5,
                   (picture.y() + 0.5) * pane->height() / size.height() - 0.5)
        .toPoint();
}

class CompareMeasureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTextsEnglish();
        analysis::SyntheticOptions o;
        o.seed = 31;
        left_ = analysis::makeSyntheticPicture(o).image;
        o.seed = 32;
        right_ = analysis::makeSyntheticPicture(o).image;
        engine_[0] = analysis::measureLoops(left_, StationUmPerPixel());
        engine_[1] = analysis::measureLoops(right_, StationUmPerPixel());
        ASSERT_TRUE(engine_[0].measurable && engine_[1].measurable);

        form_.setPictures(left_, right_, QString(), false);
        KeptMeasurement kept[2];
        for (int side = 0; side < 2; ++side)
            kept[side].confirm = [this, side](const analysis::Measurement &m) {
                confirmed_[side].push_back(m);
                return true;
            };
        form_.setKeptMeasurements(kept[0], kept[1]);
        form_.show();
        QApplication::setActiveWindow(&form_);
        form_.findChild<QPushButton *>("MeasureButton")->click();
        ASSERT_TRUE(form_.LeftMeasurement() && form_.RightMeasurement());
    }

    PictureBox *pane(int side) { return form_.findChild<PictureBox *>(side == 0 ? "Image1" : "Image2"); }
    QToolButton *barButton(int side, const char *name)
    {
        auto *bar = form_.findChild<QWidget *>(side == 0 ? "MeasureBarLeft" : "MeasureBarRight");
        return bar ? bar->findChild<QToolButton *>(name) : nullptr;
    }
    void clickPicture(int side, QPointF at) { QTest::mouseClick(pane(side), Qt::LeftButton, {}, onPane(pane(side), at)); }

    // Takes a false apex off the right side and adds the one the engine missed on the left.
    void correctBothSides()
    {
        clickPicture(1, middleDistalApex(engine_[1]) + QPointF(1, 1));
        double room = 0;
        const QPointF missed = missedApex(engine_[0], &room);
        ASSERT_GT(room, 16);
        clickPicture(0, missed);
        ASSERT_EQ(form_.LeftMeasurement()->distalCount, engine_[0].distalCount + 1);
        ASSERT_EQ(form_.RightMeasurement()->distalCount, engine_[1].distalCount - 1);
    }

    QString distalChange(int left, int right) const
    {
        const int d = right - left;
        return QStringLiteral("Loops, distal row: %1 \u2192 %2 (%3%4)")
            .arg(left)
            .arg(right)
            .arg(d > 0 ? "+" : d < 0 ? "\u2212" : "")
            .arg(std::abs(d));
    }

    QImage left_, right_;
    analysis::Measurement engine_[2];
    std::vector<analysis::Measurement> confirmed_[2];
    TFm_Compare2img form_;
};

} // namespace

// Each side is corrected in its own pane, the change line follows at once, Ctrl+Z and Ctrl+Y act
// on the side last worked on, and each side's Confirm keeps that side's corrected marks alone.
TEST_F(CompareMeasureTest, EachSideIsCorrectedAndConfirmedOnItsOwn)
{
    for (int side = 0; side < 2; ++side) {
        ASSERT_NE(barButton(side, "ConfirmButton"), nullptr);
        EXPECT_TRUE(barButton(side, "ConfirmButton")->isVisible());
        EXPECT_EQ(form_.measureSession(side)->state(), MeasureSession::State::Automatic);
    }
    correctBothSides();
    EXPECT_EQ(form_.editingSide(), 0);
    const int left = engine_[0].distalCount + 1, right = engine_[1].distalCount - 1;
    auto *change = form_.findChild<QLabel *>("ChangeColumn");
    EXPECT_TRUE(change->text().contains(distalChange(left, right))) << change->text().toStdString();
    EXPECT_EQ(form_.measureSession(0)->state(), MeasureSession::State::Corrected);

    // Undo and redo on the left, where the last click was; the right keeps its correction.
    QTest::keyClick(&form_, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form_.LeftMeasurement()->distalCount, engine_[0].distalCount);
    EXPECT_EQ(form_.RightMeasurement()->distalCount, right);
    EXPECT_TRUE(change->text().contains(distalChange(engine_[0].distalCount, right)));
    QTest::keyClick(&form_, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form_.LeftMeasurement()->distalCount, left);

    barButton(1, "ConfirmButton")->click();
    ASSERT_EQ(confirmed_[1].size(), 1u);
    EXPECT_TRUE(confirmed_[0].empty());
    EXPECT_EQ(confirmed_[1][0].distalCount, right);
    EXPECT_EQ(confirmed_[1][0].removedLoops.size(), 1u);
    EXPECT_EQ(form_.measureSession(1)->state(), MeasureSession::State::Confirmed);
    EXPECT_FALSE(barButton(1, "ConfirmButton")->isEnabled());
    EXPECT_EQ(form_.measureSession(0)->state(), MeasureSession::State::Corrected);

    barButton(0, "ConfirmButton")->click();
    ASSERT_EQ(confirmed_[0].size(), 1u);
    EXPECT_EQ(confirmed_[0][0].distalCount, left);
    EXPECT_EQ(form_.measureSession(0)->state(), MeasureSession::State::Confirmed);
    // The change line stands on the figures as confirmed.
    EXPECT_TRUE(form_.changeText().contains(distalChange(confirmed_[0][0].distalCount, confirmed_[1][0].distalCount)));
}

// Escape leaves the window with the corrections unkept.
TEST_F(CompareMeasureTest, EscapeKeepsNothing)
{
    correctBothSides();
    QTest::keyClick(&form_, Qt::Key_Escape);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_TRUE(confirmed_[0].empty());
    EXPECT_TRUE(confirmed_[1].empty());
}

// A side with nothing that keeps its measurement offers no Confirm; with the marks off a click
// picks a region again instead of correcting.
TEST_F(CompareMeasureTest, NoConfirmWithoutAKeeperAndNoCorrectionWithTheMarksOff)
{
    form_.setKeptMeasurements({}, {});
    ASSERT_TRUE(form_.LeftMeasurement());
    EXPECT_FALSE(barButton(0, "ConfirmButton")->isVisible());
    form_.findChild<QPushButton *>("MeasureButton")->click();
    EXPECT_FALSE(form_.findChild<QWidget *>("MeasureBarLeft")->isVisible());
    clickPicture(0, middleDistalApex(engine_[0]));
    EXPECT_EQ(form_.LastSelected(), 1);
    EXPECT_EQ(form_.LeftMeasurement()->distalCount, engine_[0].distalCount);
}
