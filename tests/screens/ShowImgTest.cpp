// SPDX-License-Identifier: GPL-2.0-or-later
// The picture viewer: what it shows, its colour negative, saving a copy, closing.
#include "records/JpegFiles.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"
#include "tests/screens/ScreensTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace screenstest;

namespace {

// Every permission bit for group and others. A file's permissions ANDed with this mask give 0 only
// when nobody but the owner can read, write or run it.
const QFile::Permissions kGroupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;


// Finds one of the viewer's actions by object name, or gives null if there is none. The tests show
// "N1" switching the colour negative and "N2" saving a copy.
QAction *action(TFm_ShowImg &viewer, const char *name)
{
    return viewer.findChild<QAction *>(QLatin1String(name));
}

// The picture widget inside a viewer, looked up by its object name; null if the viewer has none.
PictureBox *pictureControl(QWidget &viewer)
{
    return viewer.findChild<PictureBox *>(QStringLiteral("JvSpecialImage1"));
}

// Each test gets English texts, so action and message texts can be compared literally. Each test
// also gets its own temporary folder for the copies it saves.
class ShowImgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTextsEnglish();
        // Empties the scripted file names and the recorded dialogs and boxes. The checks on
        // boxes().empty() and boxes().size() below count only what the current test produced.
        ui::TestScript::clear();
        ASSERT_TRUE(dir_.isValid());
    }
    // A name inside this test's temporary folder, which is removed with the fixture.
    QString path(const QString &name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

// The third argument of preparePicture decides stretching and the fourth decides the context menu,
// as the later tests show. A 640 x 480 picture is drawn pixel for pixel.
TEST_F(ShowImgTest, StretchesOrCentresThePictureIn640x480)
{
    const QImage full = testPicture(640, 480);
    const QImage region = testPicture(320, 240);
    const QImage wide = testPicture(400, 100);

    TFm_ShowImg viewer;
    viewer.preparePicture(full, QByteArray(), true, true);
    EXPECT_EQ(viewer.size(), QSize(640, 480));
    EXPECT_TRUE(viewer.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(viewer.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(renderOf(pictureControl(viewer)), full);

    // A region at twice its size, each picture pixel a 2 x 2 block.
    viewer.preparePicture(region, QByteArray(), true, false);
    // QImage::scaled defaults to fast (nearest) scaling, so 320 x 240 doubled to 640 x 480 repeats
    // each pixel as a 2 x 2 block. Exact equality therefore also requires the viewer to draw
    // without smoothing.
    EXPECT_EQ(renderOf(pictureControl(viewer)), region.scaled(640, 480));

    // Another aspect ratio fills the whole area all the same.
    viewer.preparePicture(wide, QByteArray(), true, false);
    const QImage shown = renderOf(pictureControl(viewer));
    // 400 x 100 stretched to 640 x 480 gives factors of 1.6 and 4.8, so only the two corners have
    // an exact expected source pixel.
    EXPECT_EQ(shown.pixel(0, 0), wide.pixel(0, 0));
    EXPECT_EQ(shown.pixel(639, 479), wide.pixel(399, 99));

    // Without stretching the picture sits centred at its own size on black.
    viewer.preparePicture(wide, QByteArray(), false, false);
    // The whole viewer is grabbed, not just the picture widget, so the black margin around the
    // centred picture is included.
    const QImage centred = renderOf(&viewer);
    // Centred means (640 - 400) / 2 = 120 across and (480 - 100) / 2 = 190 down.
    EXPECT_EQ(centred.copy(120, 190, 400, 100), wide);
    EXPECT_EQ(centred.pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(ShowImgTest, ColourSwapWorksFromTheSourcePicture)
{
    // A 32-bit source: the displayed picture becomes 24-bit, the pixels stay.
    const QImage source = testPicture(64, 48).convertToFormat(QImage::Format_RGB32);
    TFm_ShowImg viewer;
    // The source comes with its JPEG bytes, so the viewer starts out holding the JPEG.
    viewer.preparePicture(source, jpegBytesOf(source), true, true);
    EXPECT_TRUE(viewer.holdsJpeg());

    // The first trigger shows the negative of the source. The source itself is kept unchanged, so
    // the next trigger can rebuild from it.
    action(viewer, "N1")->trigger();
    EXPECT_TRUE(viewer.Inverted());
    EXPECT_TRUE(action(viewer, "N1")->isChecked());
    EXPECT_EQ(viewer.displayedPicture(), negativeOf(source));
    EXPECT_EQ(viewer.sourcePicture(), source);

    action(viewer, "N1")->trigger();
    EXPECT_FALSE(viewer.Inverted());
    EXPECT_EQ(viewer.displayedPicture().format(), QImage::Format_RGB888);
    EXPECT_EQ(viewer.displayedPicture(), source.convertToFormat(QImage::Format_RGB888));
    // Swapping back restores the pixels but the held JPEG bytes stay dropped. This is why the
    // "swapped-back.jpg" case below expects a fresh encoding.
    EXPECT_FALSE(viewer.holdsJpeg());
}

// The chosen name decides the format: ".bmp" a 24-bit bitmap, any other name a JPEG, and a JPEG
// held unchanged keeps its bytes.
TEST_F(ShowImgTest, SaveAsWritesTheFormatTheNameAsksFor)
{
    const QImage picture = testPicture(64, 48);
    const QByteArray jpeg = jpegBytesOf(picture);
    // The fromJpeg cases start from the pixels the JPEG decodes to, not from the original picture.
    // A comparison against the viewer's pixels is then exact even though JPEG loses detail.
    const QImage decoded = records::JpegToBitmap(jpeg);

    // SameJpeg: the held bytes written unchanged. NewJpeg: the shown pixels encoded again. Bitmap:
    // a BMP file.
    enum Written { SameJpeg, NewJpeg, Bitmap };
    static const struct {
        const char *name;
        bool fromJpeg;
        int swaps; // colour negative clicks before saving
        Written written;
    } cases[] = {
        {"history.jpg", true, 0, SameJpeg},
        {"history.JPEG", true, 0, SameJpeg},
        {"no-extension", true, 0, SameJpeg},
        {"history.bmp", true, 0, Bitmap},
        {"swapped-back.jpg", true, 2, NewJpeg},
        {"negative.jpeg", true, 1, NewJpeg},
        {"negative.BMP", true, 1, Bitmap},
        {"frozen.jpg", false, 0, NewJpeg},
        {"frozen", false, 0, NewJpeg},
        {"frozen.bmp", false, 0, Bitmap},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TFm_ShowImg viewer;
        viewer.preparePicture(c.fromJpeg ? decoded : picture, c.fromJpeg ? jpeg : QByteArray(),
                              true, true);
        for (int i = 0; i < c.swaps; ++i)
            action(viewer, "N1")->trigger();
        // The scripted save dialog answers the next "N2" trigger with this name.
        ui::TestScript::queueFileName(path(QLatin1String(c.name)));
        action(viewer, "N2")->trigger();

        ASSERT_TRUE(QFile::exists(path(QLatin1String(c.name))));
        // A client's picture: the operator's alone, as the picture folder is.
        EXPECT_EQ(QFile::permissions(path(QLatin1String(c.name))) & kGroupOrOthers, 0);
        const QByteArray written = testsupport::readFile(path(QLatin1String(c.name)));
        const QImage source = (c.fromJpeg ? decoded : picture).convertToFormat(QImage::Format_RGB888);
        // An odd number of negative clicks leaves the negative shown; an even number leaves the
        // source.
        const QImage expected = c.swaps % 2 ? negativeOf(source) : source;
        switch (c.written) {
        case SameJpeg:
            EXPECT_EQ(written, jpeg);
            break;
        case NewJpeg:
            // Encoded afresh at quality 85, exactly as a stored picture would be.
            EXPECT_EQ(written, records::EncodeJpeg(expected));
            break;
        case Bitmap: {
            ASSERT_TRUE(written.startsWith("BM"));
            // A BMP file has a 14-byte file header followed by a 40-byte info header. The bit
            // count sits 14 bytes into the info header, so at file offset 28.
            EXPECT_EQ(quint8(written[28]), 24); // bits per pixel
            const QImage back =
                QImage::fromData(written, "BMP").convertToFormat(QImage::Format_RGB888);
            EXPECT_EQ(back, expected);
            break;
        }
        }
    }
    // All ten saves offered the same filter, even though a ".bmp" name still gives a bitmap. None
    // of them raised a message box.
    ASSERT_FALSE(ui::TestScript::dialogs().empty());
    EXPECT_EQ(ui::TestScript::dialogs().back().filter, QStringLiteral("*.jpg (*.jpg)"));
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(ShowImgTest, SaveAsReplacesWithoutQuestionAndCancelWritesNothing)
{
    const QByteArray jpeg = jpegBytesOf(testPicture(32, 24));
    TFm_ShowImg viewer;
    viewer.preparePicture(records::JpegToBitmap(jpeg), jpeg, true, true);

    ASSERT_TRUE(testsupport::writeFile(path("old.jpg"), "an older file"));
    // The old file is first made readable by group and others, so the check below shows the saved
    // copy does not inherit that.
    ASSERT_TRUE(QFile::setPermissions(path("old.jpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                           | QFile::ReadOther));
    ui::TestScript::queueFileName(path("old.jpg"));
    action(viewer, "N2")->trigger();
    // The existing file is replaced with the held JPEG bytes, and boxes() stays empty, so no
    // question was asked.
    EXPECT_EQ(testsupport::readFile(path("old.jpg")), jpeg);
    // The copy takes the picture's privacy, not the permissions of what it replaced.
    EXPECT_EQ(QFile::permissions(path("old.jpg")) & kGroupOrOthers, 0);

    // No file name is queued this time. The script's empty answer counts as a cancel, and the
    // folder still holds only old.jpg.
    action(viewer, "N2")->trigger(); // the script answers "", a cancelled dialog
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"old.jpg"});
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(ShowImgTest, UnwritableNameIsReportedAndTheViewerStaysOpen)
{
    TFm_ShowImg viewer;
    viewer.preparePicture(testPicture(32, 24), QByteArray(), true, true);
    // The viewer is shown first, so the isVisible check at the end can tell whether it closed.
    viewer.show();
    ui::TestScript::queueFileName(path("missing-folder/copy.jpg"));
    action(viewer, "N2")->trigger();

    // Exactly one error box names the file that could not be written. Nothing is created and the
    // viewer stays open.
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_TRUE(ui::TestScript::boxes()[0].text.contains(QStringLiteral("copy.jpg")));
    EXPECT_FALSE(QFile::exists(path("missing-folder/copy.jpg")));
    EXPECT_TRUE(viewer.isVisible());
}

TEST_F(ShowImgTest, LeftClickClosesAndMenuOnlyWhenAsked)
{
    TFm_ShowImg withMenu;
    withMenu.preparePicture(testPicture(32, 24), QByteArray(), true, true);
    // With the fourth argument true the picture has a menu with both actions. With it false there
    // is no menu at all.
    EXPECT_NE(pictureControl(withMenu)->contextMenu(), nullptr);
    EXPECT_EQ(action(withMenu, "N1")->text(), QStringLiteral("3D"));
    EXPECT_EQ(action(withMenu, "N2")->text(), QStringLiteral("Save As"));

    TFm_ShowImg viewer;
    viewer.preparePicture(testPicture(32, 24), QByteArray(), true, false);
    EXPECT_EQ(pictureControl(viewer)->contextMenu(), nullptr);
    viewer.show();
    // A right click neither opens a menu nor closes the viewer; only the left click closes it.
    QTest::mouseClick(pictureControl(viewer), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_TRUE(viewer.isVisible());
    QTest::mouseClick(pictureControl(viewer), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(viewer.isVisible());
}

TEST_F(ShowImgTest, EntriesRunModallyUntilClicked)
{
    const QImage picture = testPicture(640, 480);
    const QByteArray jpeg = jpegBytesOf(picture);
    bool seen = false;
    // The callback inspects the viewer that ShowPicture opens modally, then ends it with a left
    // click. The flag seen proves the callback ran.
    whenModal<TFm_ShowImg>([&](TFm_ShowImg &viewer) {
        seen = true;
        EXPECT_TRUE(viewer.holdsJpeg());
        EXPECT_EQ(viewer.displayedPicture(), records::JpegToBitmap(jpeg));
        QTest::mouseClick(pictureControl(viewer), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(viewer.isVisible());
    });
    // An empty QImage makes ShowPicture decode the bytes itself. The viewer then holds the JPEG
    // and shows exactly its decode.
    ShowPicture(jpeg, QImage(), true); // decodes the bytes itself
    EXPECT_TRUE(seen);

    // Damaged bytes and nothing decoded: reported, no viewer.
    ShowPicture(QByteArray("not a picture"), QImage(), true);
    // Bytes that decode to nothing give a single error box and open no viewer.
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);

    seen = false;
    whenModal<TFm_ShowImg>([&](TFm_ShowImg &viewer) {
        seen = true;
        EXPECT_FALSE(viewer.holdsJpeg());
        EXPECT_EQ(pictureControl(viewer)->contextMenu(), nullptr);
    });
    // ShowBitmap passes no JPEG bytes. With false as its last argument the viewer gets no context
    // menu.
    ShowBitmap(picture, true, false);
    EXPECT_TRUE(seen);
}

} // namespace

// On a larger screen the viewer grows with the station (the picture at more of its pixels, the
// limits with it) and stays inside the area; its close button closes it, as a click does.
TEST_F(ShowImgTest, ScaledToTheScreenWithItsOwnCloseButton)
{
    const QImage full = testPicture(640, 480);
    // Each expected size keeps the picture's 4:3 shape to the nearest pixel, for example 613 / 460
    // and 1775 / 1331 are both about 1.333. The last area starts at x = 3840, so the viewer must
    // also be placed relative to the area's origin.
    static const struct {
        QRect area;
        QSize size;
    } cases[] = {
        {QRect(0, 32, 1024, 736), QSize(613, 460)},
        {QRect(0, 0, 1920, 1050), QSize(875, 656)},
        {QRect(3840, 0, 3840, 2130), QSize(1775, 1331)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << "x" << c.area.height());
        TFm_ShowImg viewer;
        viewer.preparePicture(full, QByteArray(), true, true);
        // placeIn sizes the viewer for the area and puts it inside the area; the geometry checks
        // below depend on it.
        viewer.placeIn(c.area);
        EXPECT_EQ(viewer.size(), c.size);
        EXPECT_TRUE(c.area.contains(viewer.geometry()));
        // The picture widget fills the whole viewer at every size.
        EXPECT_EQ(pictureControl(viewer)->geometry(), viewer.rect());
        viewer.show();
        auto *close = viewer.findChild<QToolButton *>(QStringLiteral("CloseButton"));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(viewer.rect().contains(close->geometry()));
        // childAt returning the button at its centre means the picture is not drawn over it, so a
        // click there reaches the button.
        EXPECT_EQ(viewer.childAt(close->geometry().center()), close);
        close->click();
        EXPECT_FALSE(viewer.isVisible());
    }
}
