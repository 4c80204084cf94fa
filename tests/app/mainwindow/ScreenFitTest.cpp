// SPDX-License-Identifier: GPL-2.0-or-later
// The main window on screens of every size: the whole design scaled into the available area.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/JvWidgets.h"
#include "platform/ui/DesignScale.h"

#include <QLineEdit>

namespace {

// The available areas of the screens the station meets (panels taken off).
const struct ScreenArea {
    const char *name;
    QRect area;
} kAreas[] = {
    {"1024x768 with a 32-pixel panel", QRect(0, 32, 1024, 736)},
    {"1366x768 with a panel", QRect(0, 0, 1366, 736)},
    {"1920x1080", QRect(0, 0, 1920, 1050)},
    {"3840x2160", QRect(0, 0, 3840, 2130)},
    {"a second screen right of the first", QRect(1920, 0, 1280, 1024)},
};

QRect inWindow(const QWidget *window, const QWidget *control)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

} // namespace

class ScreenFitTest : public MainWindowTest
{
protected:
    // Every control the operator works with, wherever it is shown.
    void expectWholeInside()
    {
        for (const char *name :
             {"JvTransparentButton1", "JvTransparentButton2", "JvTransparentButton3",
              "JvTransparentButton4", "JvTransparentButton5", "JvTransparentButton12",
              "JvTransparentButton6", "JvTransparentButton7", "JvTransparentButton8", "Edit1",
              "Edit3", "Edit4", "JvPanel1", "JvPanel3", "JvPanel4", "JvPanel6", "Label10",
              "Label12", "VideoCapture1"}) {
            const QWidget *control = find<QWidget>(name);
            EXPECT_TRUE(w->rect().contains(inWindow(w, control)))
                << name << " at " << inWindow(w, control).x() << "," << inWindow(w, control).y()
                << " in a window of " << w->width() << "x" << w->height();
        }
    }
};

// Placed (as when restored) and filling the area (as when maximised), the window and all of
// its controls are whole inside the area, in the design's proportions, with text drawn at the
// scaled size.
TEST_F(ScreenFitTest, WholeWindowFitsEveryAvailableArea)
{
    start();
    for (const ScreenArea &screen : kAreas) {
        SCOPED_TRACE(screen.name);
        w->placeIn(screen.area);
        EXPECT_TRUE(screen.area.contains(w->frameGeometry()));
        expectWholeInside();

        w->setGeometry(screen.area); // maximised
        const double factor = ui::DesignScale::fitting(TFm_main::designSize, screen.area.size());
        EXPECT_DOUBLE_EQ(w->designScale().factor(), factor);
        expectWholeInside();
        // The live area keeps 4:3 and the live picture its rectangle.
        const QRect live = w->Panel2->geometry();
        EXPECT_NEAR(double(live.width()) / live.height(), 4.0 / 3.0, 0.01);
        EXPECT_EQ(w->VideoCapture1->geometry(), live);
        EXPECT_NEAR(live.width(), 640 * factor, 1.0);
        // Fonts are set at the new size (sharp), not a picture of the design stretched.
        EXPECT_NEAR(w->font().pixelSize(), 16 * factor, 1.0);
        EXPECT_NEAR(w->Label10->font().pixelSize(), 37 * factor, 1.0);
        for (const QWidget *control : {static_cast<QWidget *>(w->JvTransparentButton7), static_cast<QWidget *>(w->Edit3),
                                       static_cast<QWidget *>(w->Label1)})
            EXPECT_NEAR(control->font().pixelSize(), 16 * factor, 1.0) << control->objectName().toStdString();
        // The client strip reaches the bottom edge.
        EXPECT_GE(w->Panel1->geometry().bottom(), w->height() - 2);
    }
}

// Going back to the design size after any other puts every control where it was: the design is
// never lost to rounding, and the grids keep their column widths at design size.
TEST_F(ScreenFitTest, BackAtDesignSizeEveryControlIsWhereItWas)
{
    start();
    std::vector<std::pair<QWidget *, QRect>> design;
    for (QWidget *control : w->findChildren<QWidget *>())
        if (!control->objectName().isEmpty() && !control->objectName().startsWith("qt_"))
            design.emplace_back(control, control->geometry());
    const QString searchColumns = w->JvDBUltimGrid1->layoutText();

    for (const QSize size : {QSize(1920, 1050), QSize(944, 708), QSize(3840, 2130), QSize(1366, 736)})
        w->resize(size);
    EXPECT_EQ(w->JvDBUltimGrid1->layoutText(), searchColumns);
    EXPECT_EQ(w->JvDBUltimGrid1->columnWidth(2),
              std::lround(300 * w->designScale().factor()));
    w->resize(TFm_main::designSize);

    for (const auto &[control, place] : design)
        EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
    EXPECT_EQ(w->JvDBUltimGrid1->layoutText(), searchColumns);
}

// The overlays open at their places in the scaled design, also when the window changes size
// while one is open.
TEST_F(ScreenFitTest, OverlaysOpenInsideTheScaledWindow)
{
    start();
    w->resize(1366, 736);
    click("JvTransparentButton5");
    ASSERT_TRUE(w->Panel3->isVisible());
    const double factor = w->designScale().factor();
    // Its bottom edge at the search button's top, its left edge at the button's left.
    EXPECT_EQ(w->Panel3->geometry().bottom() + 1,
              w->Panel1->y() + w->JvTransparentButton5->y());
    EXPECT_EQ(w->Panel3->x(), w->JvTransparentButton5->x());
    EXPECT_NEAR(w->Panel3->width(), 841 * factor, 1.0);
    EXPECT_TRUE(w->rect().contains(w->Panel3->geometry()));
    EXPECT_EQ(w->focusWidget(), w->Edit5);

    w->resize(1920, 1050);
    const double larger = w->designScale().factor();
    EXPECT_EQ(w->Panel3->geometry().bottom() + 1,
              w->Panel1->y() + w->JvTransparentButton5->y());
    EXPECT_NEAR(w->Panel3->width(), 841 * larger, 1.0);
    EXPECT_TRUE(w->rect().contains(w->Panel3->geometry()));
}

TEST_F(ScreenFitTest, StartedOnTheScreenTheWindowIsMaximisedAndWhole)
{
    StartupOptions options;
    options.placement = StartupOptions::Placement::Screen;
    options.pause = [](int) {};
    station_ = StartStation(options);
    w = station_->mainForm.get();
    station_->dm->WaitForTables();
    const QRect area = w->screen()->availableGeometry();
    EXPECT_TRUE(w->isMaximized());
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint) << "a title bar to restore it";
    EXPECT_TRUE(area.contains(w->frameGeometry()));
    expectWholeInside();
}
