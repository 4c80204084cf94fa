// SPDX-License-Identifier: GPL-2.0-or-later
// The viewer plays a slot's clip: play to the end or round, frame by frame both ways, speed.
#include "app/screens/ClipPair.h"
#include "app/screens/ClipPlayer.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"
#include "platform/clip/ClipWriter.h"
#include "platform/jpeg/JpegCodec.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 6;

// A clip whose frame n is grey level 40 n, 30 frames per second (or fps).
QString writeClip(const QTemporaryDir &dir, const QString &name = QStringLiteral("20260501_1.mkv"), int fps = 30)
{
    const QString path = dir.filePath(name);
    venulux::clip::ClipWriter writer;
    EXPECT_TRUE(writer.open(path.toStdString(), 64, 48, fps));
    std::vector<unsigned char> rgb(64 * 48 * 3), jpeg;
    std::string error;
    for (int n = 0; n < kFrames; ++n) {
        std::fill(rgb.begin(), rgb.end(), static_cast<unsigned char>(40 * n));
        EXPECT_TRUE(jpeg::encodeRgb(rgb.data(), 64 * 3, 64, 48, 90, jpeg, error));
        EXPECT_TRUE(writer.writeFrame(jpeg.data(), jpeg.size(), 1000 + n * (1'000'000 / fps)));
    }
    EXPECT_TRUE(writer.finish());
    return path;
}

int greyOf(const QImage &image)
{
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

TEST(ClipPlayer, TheViewerPlaysFramesStepsBothWaysAndLoops)
{
    QTemporaryDir dir;
    const QString clip = writeClip(dir);
    QImage still(640, 480, QImage::Format_RGB888);
    still.fill(QColor(200, 10, 10));
    TFm_ShowImg viewer;
    viewer.preparePicture(still, QByteArray(), true, true);
    ASSERT_TRUE(viewer.setClip(clip));
    ClipPlayer *player = viewer.clipPlayer();
    ASSERT_NE(player, nullptr);
    viewer.show();
    EXPECT_EQ(player->frameIndex(), 0);

    // Frame by frame, on and back, through the strip's buttons.
    player->findChild<QPushButton *>(QStringLiteral("ClipStep"))->click();
    EXPECT_EQ(player->frameIndex(), 1);
    EXPECT_NEAR(greyOf(player->frameImage()), 40, 3);
    EXPECT_NEAR(player->frameSeconds(), 0.033, 0.001);
    player->stepForward();
    player->findChild<QPushButton *>(QStringLiteral("ClipBack"))->click();
    EXPECT_EQ(player->frameIndex(), 1);
    EXPECT_NEAR(greyOf(player->frameImage()), 40, 3);

    // Played to the end it stops on the last frame; each frame waits its time over the speed.
    player->setSpeed(0.3); // the nearest: a quarter
    EXPECT_EQ(player->speed(), 0.25);
    EXPECT_EQ(player->findChild<QComboBox *>(QStringLiteral("ClipSpeed"))->currentIndex(), 0);
    player->setSpeed(1.0);
    player->findChild<QPushButton *>(QStringLiteral("ClipPlay"))->click();
    EXPECT_TRUE(player->playing());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !player->playing(); }, 5000));
    EXPECT_EQ(player->frameIndex(), kFrames - 1);
    EXPECT_NEAR(player->nextDelay_ms(), 33, 1); // the clip keeps milliseconds
    EXPECT_NEAR(greyOf(player->frameImage()), 200, 3);

    // Looping, it goes round past the end and keeps playing until paused.
    player->setLooping(true);
    player->stepForward();
    EXPECT_EQ(player->frameIndex(), 0);
    player->setSpeed(0.25);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->frameIndex() == 2; }, 5000));
    EXPECT_NEAR(player->nextDelay_ms(), 133, 4);
    // While it plays, the button offers the pause.
    EXPECT_EQ(player->findChild<QPushButton *>(QStringLiteral("ClipPlay"))->text(), QStringLiteral("\u275A\u275A"));
    player->pause();
    EXPECT_FALSE(player->playing());
    viewer.close();
}

TEST(ClipPlayer, AClipThatCannotBeReadLeavesThePictureWithoutAStrip)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("20260501_2.mkv"));
    testsupport::writeFile(bad, "not a clip");
    QImage still(640, 480, QImage::Format_RGB888);
    still.fill(Qt::green);
    TFm_ShowImg viewer;
    viewer.preparePicture(still, QByteArray(), true, true);
    EXPECT_FALSE(viewer.setClip(bad));
    EXPECT_EQ(viewer.clipPlayer(), nullptr);
    EXPECT_EQ(viewer.shownPicture(), still.convertToFormat(viewer.shownPicture().format()));
}

// Measure flow on a clip: measured off the window's thread, its refusal said with its reason,
// then hidden and shown again without measuring twice. (A clip that measures: RecordTest.)
TEST(ClipPlayer, MeasureFlowRunsInTheBackgroundAndSaysWhyAClipHasNoVelocity)
{
    SetTextsEnglish();
    QTemporaryDir dir;
    const QString clip = writeClip(dir); // six grey frames: nothing to follow
    QImage still(640, 480, QImage::Format_RGB888);
    still.fill(Qt::gray);
    TFm_ShowImg viewer;
    viewer.preparePicture(still, QByteArray(), true, true);
    ASSERT_TRUE(viewer.setClip(clip));
    viewer.show();
    auto *button = viewer.clipPlayer()->findChild<QPushButton *>(QStringLiteral("FlowButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Measure flow"));
    EXPECT_EQ(viewer.flowText(), QString());

    button->click();
    EXPECT_TRUE(viewer.flowMeasuring());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(viewer.flowText(), QStringLiteral("Measuring the flow..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !viewer.flowMeasuring() && viewer.flowMeasurement(); }, 20000));
    EXPECT_FALSE(viewer.flowMeasurement()->measurable);
    EXPECT_EQ(viewer.flowText(), QStringLiteral("Not measurable: the clip has too few whole frames"));
    EXPECT_TRUE(button->isEnabled());

    button->click(); // off
    EXPECT_EQ(viewer.flowText(), QString());
    button->click(); // on again: the same result, not measured again
    EXPECT_FALSE(viewer.flowMeasuring());
    EXPECT_TRUE(viewer.flowText().startsWith(QStringLiteral("Not measurable: ")));
    viewer.close();
}

// The comparison window with a clip on both sides: one strip drives both in step by their time,
// a 30 and a 15 frames-a-second clip alike; Escape still closes the window.
TEST(ClipPair, TheComparisonPlaysTwoClipsInStepByTime)
{
    SetTextsEnglish();
    QTemporaryDir dir;
    const QString fast = writeClip(dir, QStringLiteral("a.mkv"), 30); // frames at 0, 1/30, ... 5/30 s
    const QString slow = writeClip(dir, QStringLiteral("b.mkv"), 15); // frames at 0, 1/15, ... 5/15 s
    QImage still(640, 480, QImage::Format_RGB888);
    still.fill(Qt::gray);
    TFm_Compare2img form;
    form.setPictures(still, still, QString(), false);
    EXPECT_FALSE(form.setClips(fast, QString())); // one side alone: no strip
    EXPECT_EQ(form.clipPair(), nullptr);
    ASSERT_TRUE(form.setClips(fast, slow));
    ClipPair *pair = form.clipPair();
    ASSERT_NE(pair, nullptr);
    form.show();
    auto frames = [&] { return std::make_pair(pair->player(0)->frameIndex(), pair->player(1)->frameIndex()); };
    auto grey = [&](int side) { return greyOf((side == 0 ? form.findChild<PictureBox *>(QStringLiteral("Image1"))
                                                         : form.findChild<PictureBox *>(QStringLiteral("Image2")))->picture()); };

    // Steps of the shorter period: the slower clip holds its frame until its time comes.
    static const struct {
        const char *button;
        std::pair<int, int> frames;
    } steps[] = {{"PairStep", {1, 0}}, {"PairStep", {2, 1}}, {"PairStep", {3, 1}}, {"PairBack", {2, 1}}, {"PairBack", {1, 0}}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.button);
        pair->findChild<QPushButton *>(QLatin1String(step.button))->click();
        EXPECT_EQ(frames(), step.frames);
    }
    EXPECT_NEAR(grey(0), 40, 3); // the panes show the clips' frames
    EXPECT_NEAR(grey(1), 0, 3);

    // Played to the end: each clip ends on its last frame, the longer one sets the end.
    pair->setSpeed(1.0);
    pair->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pair->playing(); }, 5000));
    EXPECT_EQ(frames(), std::make_pair(5, 5));
    EXPECT_GE(pair->clock(), 5.0 / 15);
    EXPECT_NEAR(grey(1), 200, 3);

    // Looping, both start again together; at a quarter of the speed the clock runs slower.
    pair->setLooping(true);
    pair->setSpeed(0.3);
    EXPECT_EQ(pair->speed(), 0.25);
    pair->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pair->clock() < 0.1; }, 5000));
    EXPECT_TRUE(pair->playing());
    pair->pause();
    EXPECT_LE(pair->player(1)->frameIndex(), pair->player(0)->frameIndex());

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

// A viewer closed while its clip is being measured goes at once; the measurement ends alone.
TEST(ClipPlayer, AViewerClosedWhileMeasuringDoesNotWaitForIt)
{
    QTemporaryDir dir;
    const QString clip = writeClip(dir);
    QImage still(640, 480, QImage::Format_RGB888);
    still.fill(Qt::gray);
    {
        TFm_ShowImg viewer;
        viewer.preparePicture(still, QByteArray(), true, true);
        ASSERT_TRUE(viewer.setClip(clip));
        viewer.clipPlayer()->findChild<QPushButton *>(QStringLiteral("FlowButton"))->click();
        EXPECT_TRUE(viewer.flowMeasuring());
    }
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
}

} // namespace
