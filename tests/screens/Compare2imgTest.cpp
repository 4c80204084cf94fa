// SPDX-License-Identifier: GPL-2.0-or-later
// The comparison window: region mapping and outline, colour negatives, the enlarged region.
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"
#include "tests/screens/ScreensTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace screenstest;

namespace {

// Exact pure red is the colour of the region outline. hasRed scans every pixel for it and stops at
// the first match.
const QRgb red = qRgb(255, 0, 0);

bool hasRed(const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == red)
                return true;
    return false;
}

// The two pictures differ in size and content (800x600 and mirrored), so a copy taken from the
// wrong side or at the wrong scale fails the image comparisons.
class Compare2imgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTextsEnglish();
        form_.setPictures(left_, right_, QString(), false);
        form_.show();
    }

    // A missing control is reported as a test failure, but null is still returned, so the caller's
    // own dereference decides how that test ends.
    template <class T>
    T *child(const char *name)
    {
        T *found = form_.findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Side 1 is the left pane Image1, and any other value gives the right pane Image2.
    PictureBox *pane(int side) { return child<PictureBox>(side == 1 ? "Image1" : "Image2"); }
    QToolButton *magnifier(int side)
    {
        return child<QToolButton>(side == 1 ? "SpeedButton1" : "SpeedButton2");
    }
    // The position is in the pane's own coordinates, which the form maps to picture pixels.
    void clickPane(int side, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(pane(side), button, {}, pos);
    }

    const QImage left_ = testPicture(640, 480);
    const QImage right_ = testPicture(800, 600).mirrored();
    TFm_Compare2img form_;
};

// Each case maps the click point to picture pixels in proportion to the 448x336 pane, centres a
// region of at most 320x240 on it, and shifts the region back inside the picture. For a 1000x100
// picture clicked at (447,335), the point is x 997, so the region would start at 837; it is
// shifted to 680, and its height shrinks to the picture's 100.
TEST(RegionForClick, MapsTheClickAndKeepsTheRegionInsideThePicture)
{
    static const struct {
        QSize picture;
        QPoint click;
        QRect region;
    } cases[] = {
        {{640, 480}, {0, 0}, {0, 0, 320, 240}},
        {{640, 480}, {100, 50}, {0, 0, 320, 240}},
        {{640, 480}, {447, 335}, {320, 240, 320, 240}},   // px 638, py 478
        {{640, 480}, {300, 200}, {268, 165, 320, 240}},   // px 428, py 285
        {{1280, 960}, {300, 200}, {697, 451, 320, 240}},  // px 857, py 571
        {{320, 240}, {447, 335}, {0, 0, 320, 240}},
        {{100, 80}, {447, 335}, {0, 0, 100, 80}},         // too small: the whole picture
        {{1000, 100}, {447, 335}, {680, 0, 320, 100}},
        {{0, 0}, {10, 10}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " at "
                                        << c.click.x() << "," << c.click.y());
        // 448x336 is the pane size, the same as Image1's design geometry checked in
        // LayoutAndCaptions.
        EXPECT_EQ(regionForClick(c.picture, QSize(448, 336), c.click), c.region);
    }
}

TEST_F(Compare2imgTest, LayoutAndCaptions)
{
    static const struct {
        const char *name;
        QRect geometry;
    } controls[] = {
        {"Image1", {49, 174, 448, 336}},       {"Image2", {529, 174, 448, 336}},
        {"Bevel1", {47, 172, 453, 341}},       {"Bevel2", {527, 172, 453, 341}},
        {"JvTransparentButton1", {451, 77, 115, 41}},
        {"SpeedButton1", {48, 146, 23, 22}},   {"SpeedButton2", {528, 146, 23, 22}},
        {"CheckBox1", {80, 149, 97, 17}},      {"CheckBox2", {561, 148, 97, 17}},
        {"CheckBox3", {50, 529, 231, 17}},     {"Memo1", {48, 552, 931, 147}},
    };
    // At design size the window is 1024x768. No region is selected yet, so both magnifiers are off
    // and LastSelected is 0.
    EXPECT_EQ(form_.size(), QSize(1024, 768));
    for (const auto &c : controls)
        EXPECT_EQ(child<QWidget>(c.name)->geometry(), c.geometry) << c.name;
    EXPECT_FALSE(magnifier(1)->isEnabled());
    EXPECT_FALSE(magnifier(2)->isEnabled());
    EXPECT_EQ(form_.LastSelected(), 0);

    // The captions are checked on a second form, built after switching the texts to Traditional
    // Chinese.
    SetTextsTraditional();
    TFm_Compare2img traditional;
    EXPECT_EQ(traditional.findChild<QPushButton *>("JvTransparentButton1")->text(),
              QString::fromUtf8("前  頁"));
    EXPECT_EQ(traditional.findChild<QCheckBox *>("CheckBox1")->text(), QStringLiteral("3D"));
    EXPECT_EQ(traditional.findChild<QCheckBox *>("CheckBox3")->text(),
              QString::fromUtf8("加入圖像說明"));
}

// Every control the operator clicks must be reachable: no visible button (push, tool or check
// box) may lie under another, and none may stick out of the window; at the design size and
// scaled to the screens the station meets.
TEST(Compare2imgLayout, NoVisibleButtonCoversAnother)
{
    SetTextsEnglish();
    // The null rectangle leaves the window at its design size. The other areas go from a 1024-wide
    // screen minus a 32-pixel strip up to 3840x2130, so the window is both kept near design size
    // and scaled well up.
    static const QRect areas[] = {QRect(), QRect(0, 32, 1024, 736), QRect(0, 0, 1366, 736),
                                  QRect(0, 0, 1920, 1050), QRect(0, 0, 3840, 2130)};
    for (const QRect &area : areas) {
        SCOPED_TRACE(testing::Message() << "available " << area.width() << "x" << area.height());
        TFm_Compare2img form;
        if (!area.isNull()) {
            form.placeIn(area);
            EXPECT_TRUE(area.contains(form.geometry()));
        }
        // With a description, so that its check box shows too.
        form.setPictures(testPicture(640, 480), testPicture(640, 480), QStringLiteral("a note"), false);
        form.show();
        // The second pass turns the measure bars on over the same form, so their extra buttons are
        // checked against the ones already shown.
        for (bool measuring : {false, true}) {
            SCOPED_TRACE(measuring ? "with the measure bars" : "without the measure bars");
            if (measuring) {
                // With a Confirm offered on both sides, so that each bar shows all its buttons.
                KeptMeasurement kept;
                // The confirm callback only has to exist so that each bar offers Confirm; its
                // result does not matter here.
                kept.confirm = [](const analysis::Measurement &) { return true; };
                form.setKeptMeasurements(kept, kept);
                form.findChild<QPushButton *>(QStringLiteral("MeasureButton"))->click();
                ASSERT_TRUE(form.findChild<QWidget *>(QStringLiteral("MeasureBarRight"))->isVisible());
            }
            std::vector<std::pair<QString, QRect>> shown;
            // Button positions are mapped into form coordinates because some buttons sit inside
            // bars rather than directly on the form.
            for (QAbstractButton *button : form.findChildren<QAbstractButton *>())
                if (button->isVisible())
                    shown.emplace_back(button->objectName(),
                                       QRect(button->mapTo(&form, QPoint(0, 0)), button->size()));
            ASSERT_GE(shown.size(), 8u) << "Previous, Measure, Close, two magnifiers, three check boxes";
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_TRUE(form.rect().contains(shown[i].second)) << shown[i].first.toStdString();
                // The control itself takes a click at its middle.
                const QPoint middle = shown[i].second.center();
                // The widget found at the button's middle may be the button itself or a widget
                // whose parent it is; anything else means another control lies on top.
                const QWidget *hit = form.childAt(middle);
                EXPECT_TRUE(hit && (hit->objectName() == shown[i].first ||
                                    hit->parentWidget()->objectName() == shown[i].first))
                    << shown[i].first.toStdString() << " is covered by "
                    << (hit ? hit->objectName().toStdString() : std::string("nothing"));
                // Starting j at i + 1 checks each pair of buttons once.
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                        << shown[i].first.toStdString() << " and " << shown[j].first.toStdString();
            }
        }
    }
}

// Scaled to a large screen, a click on the enlarged pane still selects the same region of the
// picture, and the region the right magnifier opens is that region at full resolution.
TEST(Compare2imgLayout, ScaledWindowKeepsTheDesignsProportionsAndRegions)
{
    SetTextsEnglish();
    TFm_Compare2img form;
    form.placeIn(QRect(0, 0, 1920, 1050));
    // The 1050-pixel height limits the scale: 1050 / 768 is about 1.367, so the width becomes
    // about 1400, which fits in 1920.
    const double factor = 1050.0 / 768.0;
    EXPECT_NEAR(form.width(), 1024 * factor, 1.0);
    auto *right = form.findChild<QWidget *>(QStringLiteral("Image2"));
    EXPECT_NEAR(right->width(), 448 * factor, 1.0);
    EXPECT_NEAR(right->x(), 529 * factor, 1.0);
    const QImage picture = testPicture(640, 480);
    form.setPictures(picture, picture, QString(), false);
    // The pane's far corner is the picture's far corner whatever the pane's size.
    form.Image1MouseDown(static_cast<PictureBox *>(right), Qt::LeftButton,
                         QPoint(right->width() - 1, right->height() - 1));
    EXPECT_EQ(form.RegionBitmap(), picture.copy(320, 240, 320, 240));
    EXPECT_TRUE(form.findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->isEnabled());
}

TEST(Compare2imgLayout, CloseButtonClosesTheWindow)
{
    SetTextsTraditional();
    TFm_Compare2img form;
    form.show();
    auto *close = form.findChild<QToolButton *>(QStringLiteral("CloseButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QString::fromUtf8("關閉"));
    EXPECT_TRUE(close->toolTip().contains(QStringLiteral("Esc")));
    close->click();
    EXPECT_FALSE(form.isVisible());
    SetTextsEnglish();
}

TEST_F(Compare2imgTest, ClickOutlinesTheRegionAndCopiesItOut)
{
    // The click at (300,200) gives region (268,165,320,240). The outline then lies at x 268 and
    // 588 and at y 165 and 405, and the inside at (400,300) keeps the picture's pixel.
    clickPane(1, {300, 200});
    EXPECT_EQ(form_.LastSelected(), 1);
    EXPECT_TRUE(magnifier(1)->isEnabled());
    EXPECT_FALSE(magnifier(2)->isEnabled());
    EXPECT_EQ(form_.RegionBitmap(), left_.copy(268, 165, 320, 240));
    const QImage outlined = pane(1)->picture();
    EXPECT_EQ(outlined.pixel(268, 300), red);  // left edge
    EXPECT_EQ(outlined.pixel(588, 300), red);  // right edge
    EXPECT_EQ(outlined.pixel(400, 165), red);  // top edge
    EXPECT_EQ(outlined.pixel(400, 405), red);  // bottom edge
    EXPECT_EQ(outlined.pixel(400, 300), left_.pixel(400, 300));
    EXPECT_EQ(form_.LeftWork(), left_);        // the outline is only on the shown picture

    // A second click in the same pane moves the outline.
    clickPane(1, {1, 1}); // QTest reads (0, 0) as "the centre"
    // The click at (1,1) selects (0,0,320,240). Its right edge at x 320 is now red, and the old
    // left edge at x 268 is no longer red.
    EXPECT_NE(pane(1)->picture().pixel(268, 300), red);
    EXPECT_EQ(pane(1)->picture().pixel(320, 100), red);
    EXPECT_EQ(form_.RegionBitmap(), left_.copy(0, 0, 320, 240));

    // The other pane takes the outline over.
    clickPane(2, {447, 335});
    EXPECT_EQ(form_.LastSelected(), 2);
    EXPECT_EQ(pane(1)->picture(), form_.LeftWork());
    EXPECT_FALSE(magnifier(1)->isEnabled());
    EXPECT_TRUE(magnifier(2)->isEnabled());
    EXPECT_EQ(form_.RegionBitmap(), right_.copy(480, 360, 320, 240));

    // Only the left button selects.
    clickPane(1, {100, 100}, Qt::RightButton);
    EXPECT_EQ(form_.LastSelected(), 2);
}

TEST_F(Compare2imgTest, ColourSwapIsExactAndDropsTheOutline)
{
    clickPane(1, {300, 200});
    // Ticking the left box replaces the left working picture with its exact negative and drops the
    // selection, which turns the left magnifier off.
    child<QCheckBox>("CheckBox1")->click();
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(magnifier(1)->isEnabled());
    EXPECT_EQ(form_.LeftWork(), negativeOf(left_));
    EXPECT_EQ(pane(1)->picture(), form_.LeftWork());
    EXPECT_EQ(form_.RightWork(), right_); // the other side is untouched

    // A region chosen while the negative is shown is copied from the negative, not from the
    // original.
    clickPane(1, {300, 200});
    EXPECT_EQ(form_.RegionBitmap(), negativeOf(left_).copy(268, 165, 320, 240));

    child<QCheckBox>("CheckBox1")->click();
    EXPECT_EQ(form_.LeftWork(), left_);

    // Two clicks on the right box must give back the original exactly, so the swap loses no
    // colour.
    child<QCheckBox>("CheckBox2")->click();
    child<QCheckBox>("CheckBox2")->click();
    EXPECT_EQ(form_.RightWork(), right_);
}

TEST_F(Compare2imgTest, MagnifierShowsTheRegionTwiceAsLargeWithoutOutline)
{
    // On the 800x600 right picture, (200,150) maps to (357,267), giving the full 320x240 region.
    clickPane(2, {200, 150});
    const QImage region = form_.RegionBitmap();
    ASSERT_EQ(region.size(), QSize(320, 240));
    bool seen = false;
    whenModal<TFm_ShowImg>([&](TFm_ShowImg &viewer) {
        seen = true;
        PictureBox *shown = viewer.findChild<PictureBox *>("JvSpecialImage1");
        EXPECT_EQ(shown->contextMenu(), nullptr);
        const QImage drawn = renderOf(shown);
        // Twice its size at the design's scale; the viewer grows and shrinks with the screen.
        EXPECT_EQ(shown->size(), viewer.size());
        // The viewer fills itself with the region scaled to its own size, with no outline and no
        // context menu.
        EXPECT_EQ(drawn, region.scaled(shown->size()));
        EXPECT_FALSE(hasRed(drawn));
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(10, 10));
    });
    magnifier(2)->click();
    EXPECT_TRUE(seen);
    // Once the viewer returns, the right pane shows its working picture without the outline and
    // both magnifiers are off, but LastSelected stays 2.
    EXPECT_EQ(pane(2)->picture(), form_.RightWork());
    EXPECT_FALSE(magnifier(1)->isEnabled());
    EXPECT_FALSE(magnifier(2)->isEnabled());
    EXPECT_EQ(form_.LastSelected(), 2);
}

TEST_F(Compare2imgTest, PictureSmallerThanTheRegionStaysInside)
{
    TFm_Compare2img form;
    const QImage small = testPicture(100, 80);
    form.setPictures(small, testPicture(300, 400), QString(), false);
    form.show();
    // The left picture is smaller than 320x240, so the region is the whole picture.
    QTest::mouseClick(form.findChild<PictureBox *>("Image1"), Qt::LeftButton, {}, {447, 335});
    EXPECT_EQ(form.RegionBitmap(), small);
    QTest::mouseClick(form.findChild<PictureBox *>("Image2"), Qt::LeftButton, {}, {447, 335});
    // The 300x400 picture is narrower than 320, so the region takes the full width. The click maps
    // to y 398, and 398 - 120 = 278 is shifted back to 400 - 240 = 160.
    EXPECT_EQ(form.RegionBitmap(), testPicture(300, 400).copy(0, 160, 300, 240));

    // The viewer opened on the 300x240 region is answered by a handler that does nothing.
    whenModal<TFm_ShowImg>([](TFm_ShowImg &) {});
    form.findChild<QToolButton *>("SpeedButton2")->click();
}

TEST_F(Compare2imgTest, EscapeClosesTheWindowKeepingTheTick)
{
    bool closed = false;
    whenModal<TFm_Compare2img>([&](TFm_Compare2img &form) {
        // The memo is the one control that takes typed keys: it must not keep Escape.
        auto *memo = form.findChild<QPlainTextEdit *>("Memo1");
        memo->setFocus();
        ASSERT_EQ(form.focusWidget(), memo);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(memo, &press);
        closed = !form.isVisible();
    });
    // CompareTwoPictures is called with add set and a description, so it returns true even though
    // Escape ended the window.
    EXPECT_TRUE(CompareTwoPictures(left_, right_, QStringLiteral("a note"), true));
    EXPECT_TRUE(closed);
}

TEST_F(Compare2imgTest, DescriptionDecidesTheResult)
{
    static const struct {
        const char *description;
        bool add;
        bool visible;
        bool result;
    } cases[] = {
        {"", false, false, false},
        {"", true, false, true},
        {"first line\r\nsecond line", true, true, true},
        {"a note", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        bool seen = false;
        whenModal<TFm_Compare2img>([&](TFm_Compare2img &form) {
            seen = true;
            auto *memo = form.findChild<QPlainTextEdit *>("Memo1");
            EXPECT_EQ(memo->isVisible(), c.visible);
            EXPECT_EQ(form.findChild<QCheckBox *>("CheckBox3")->isVisible(), c.visible);
            if (c.visible) {
                EXPECT_EQ(memo->toPlainText(),
                          QString::fromLatin1(c.description).replace("\r\n", "\n"));
                EXPECT_TRUE(memo->isReadOnly());
            }
            // Clicking the Previous button is what leaves the modal window in every case.
            form.findChild<QPushButton *>("JvTransparentButton1")->click();
        });
        EXPECT_EQ(CompareTwoPictures(left_, right_, QString::fromLatin1(c.description), c.add),
                  c.result);
        EXPECT_TRUE(seen);
    }
}

} // namespace
