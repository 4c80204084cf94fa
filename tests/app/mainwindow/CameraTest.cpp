// SPDX-License-Identifier: GPL-2.0-or-later
// The live view with a simulated USB camera: bad frames, stream errors, pulled out and put back,
// camera settings and the focus indicator.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/CameraSettingsDialog.h"
#include "app/CaptureSetup.h"
#include "capture/FocusIndicator.h"
#include "platform/dshow/VirtualCamera.h"
#include "tests/platform/dshow/SimulatedCamera.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>

namespace {

using testsupport::SimulatedCamera;
using testsupport::waitUntil;

const QString lostText = QStringLiteral("Tavo Capture machine is lost! Please plug it in again.");

class CameraTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        env = std::make_unique<testsupport::SimulatedEnvironment>();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        env.reset();
    }

    TCameraSettingsDialog *openSettings()
    {
        w->CameraSettings1->trigger();
        return qobject_cast<TCameraSettingsDialog *>(w->cameraSettingsDialog.data());
    }

    std::unique_ptr<testsupport::SimulatedEnvironment> env;
};

TEST_F(CameraTest, UndecodableFramesNeitherStopNorFreezeTheLivePicture)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    env->camera().sendUndecodableFrames(10);
    env->camera().failNextDequeue(EIO);
    waitUntil([] { return false; }, 400);
    clickFreeze();
    EXPECT_EQ(w->JvTransparentButton2->Tag, 1);
    EXPECT_EQ(w->FrameBuffer.size(), QSize(640, 480));
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(CameraTest, AStreamErrorIsToldAndTheLiveViewRestarted)
{
    start("chs");
    ASSERT_TRUE(waitForLivePicture());
    const int before = env->camera().framesDelivered();
    env->camera().failNextDequeue(ENOMEM);
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }));
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sLiveRestarted));
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    EXPECT_TRUE(waitUntil([&] { return env->camera().framesDelivered() > before + 3; }));
    // The picture really runs again: a freeze gets a frame.
    clickFreeze();
    EXPECT_EQ(w->JvTransparentButton2->Tag, 1);
}

TEST_F(CameraTest, PulledOutThenPutBackTheLivePictureReturnsAndNothingElseChanges)
{
    start("cht");
    takePicture(2);
    const QImage inSlot = w->JvSpecialImage[2]->picture();
    w->SelectSlot(5);
    w->Edit1->setText(QStringLiteral("A-7"));
    w->Edit2->setText(QStringLiteral("Lin"));
    ui::TestScript::clear();

    env->pullOut(6, SimulatedCamera::Leaving::Mjpeg);
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }));
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Plain);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, lostText); // English in every language
    // The live area says so, in the current language, instead of a frame that looks live.
    EXPECT_FALSE(w->LabelAway->isHidden());
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sMachineAway));
    EXPECT_NE(w->LabelAway->text(), QString::fromLatin1(sMachineAway.ascii));
    EXPECT_TRUE(w->FocusIndicator1->isHidden());
    // Told once: no second box follows when the live view cannot start while it is away.
    EXPECT_EQ(boxTexts(), std::vector<QString>{lostText});
    const auto boxesAtLoss = ui::TestScript::boxes().size();

    env->plugIn();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    EXPECT_LE(clock.elapsed(), 2000);
    EXPECT_TRUE(w->LabelAway->isHidden());
    EXPECT_EQ(ui::TestScript::boxes().size(), boxesAtLoss);
    EXPECT_EQ(w->JvTransparentButton2->Tag, 0);
    EXPECT_EQ(w->JvSpecialImage[2]->picture(), inSlot);
    EXPECT_EQ(w->SelectedImage, w->JvSpecialImage[5]);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("A-7"));
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("Lin"));
    takePicture(5);
    EXPECT_TRUE(w->JvSpecialImage[5]->hasPicture());
}

TEST_F(CameraTest, PutBackWhileFrozenKeepsTheFrozenFrame)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    env->pullOut(3, SimulatedCamera::Leaving::Raw);
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }));
    // Freezing while away is refused with the usual box; Live while away shows the away text.
    clickFreeze();
    EXPECT_EQ(w->JvTransparentButton2->Tag, 0);
    EXPECT_FALSE(w->LabelAway->isHidden());
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    clickFreeze();
    ASSERT_EQ(w->JvTransparentButton2->Tag, 1);
    EXPECT_TRUE(w->LabelAway->isHidden());
}

TEST_F(CameraTest, SettingsChangeTheCameraShowRefusalsAndAreRememberedAcrossAReplug)
{
    start("enu");
    ASSERT_TRUE(waitForLivePicture());
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(w->VideoCapture1->Previewing()); // the live picture stays in view

    // Moving a slider sets the camera at once.
    auto *brightness = qobject_cast<QSlider *>(dialog->editor(V4L2_CID_BRIGHTNESS));
    ASSERT_NE(brightness, nullptr);
    brightness->setValue(20);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);

    // The temperature is inactive while the automatic white balance is on; the camera refuses it.
    QWidget *temperature = dialog->editor(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    ASSERT_NE(temperature, nullptr);
    EXPECT_FALSE(temperature->isEnabled());
    EXPECT_FALSE(dialog->change(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000));
    EXPECT_EQ(dialog->statusText(V4L2_CID_WHITE_BALANCE_TEMPERATURE), DisplayText(sControlNeedsManual));
    env->camera().refuseNextSet(V4L2_CID_GAIN, EBUSY);
    EXPECT_FALSE(dialog->change(V4L2_CID_GAIN, 30));
    EXPECT_EQ(dialog->statusText(V4L2_CID_GAIN), DisplayText(sControlBusy));

    auto *automatic = qobject_cast<QCheckBox *>(dialog->editor(V4L2_CID_AUTO_WHITE_BALANCE));
    ASSERT_NE(automatic, nullptr);
    automatic->setChecked(false);
    EXPECT_TRUE(temperature->isEnabled());
    EXPECT_TRUE(dialog->change(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5004)); // rounded to the step
    EXPECT_EQ(dialog->statusText(V4L2_CID_WHITE_BALANCE_TEMPERATURE), QString());
    EXPECT_EQ(registry::readInteger(camerasettings::storeKey("vid_055f&pid_c211"),
                                    QStringLiteral("0098091a")),
              std::optional<qint64>(5000));

    // Pulled out and put back: the camera forgot, the station did not.
    env->pullOut();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->DeviceAway(); }));
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    EXPECT_EQ(brightness->value(), 20); // the open window reads the camera again

    // Defaults: the camera's own values, nothing remembered any more.
    dialog->findChild<QPushButton *>(QStringLiteral("ButtonDefaults"))->click();
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
    EXPECT_FALSE(registry::keyExists(camerasettings::storeKey("vid_055f&pid_c211")));
    EXPECT_EQ(dialog->statusText(V4L2_CID_WHITE_BALANCE_TEMPERATURE), QString());
    dialog->close();
}

TEST_F(CameraTest, RememberedSettingsAreAppliedAtStart)
{
    registry::writeInteger(camerasettings::storeKey("vid_055f&pid_c211"), QStringLiteral("00980900"), -30);
    start();
    ASSERT_TRUE(waitForLivePicture());
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), -30);
}

// The same through a V4L2 camera: silent but there, then sending again into its stream.
TEST_F(CameraTest, SilentCameraShowsThePanelIsRestartedAndReturnsByItself)
{
    start("chs");
    ASSERT_TRUE(waitForLivePicture());
    const int starts = env->camera().streamStarts();
    env->camera().stall();
    ASSERT_TRUE(waitUntil([&] { return !w->LabelAway->isHidden(); }, 6000));
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sNoPictureFromMachine));
    EXPECT_TRUE(w->FocusIndicator1->greyed());
    EXPECT_TRUE(waitUntil([&] { return env->camera().streamStarts() > starts; }, 10000));
    EXPECT_FALSE(w->LabelAway->isHidden());

    env->camera().resume();
    ASSERT_TRUE(waitUntil([&] { return w->LabelAway->isHidden(); }, 15000));
    EXPECT_FALSE(w->FocusIndicator1->greyed());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    clickFreeze();
    EXPECT_EQ(w->JvTransparentButton2->Tag, 1);
}

// The last row of the picture is a uniform mid grey: what is left where a cut-short frame's
// data ran out.
bool greyBottom(const QImage &picture)
{
    const int y = picture.height() - 1;
    for (int x = 0; x < picture.width(); ++x) {
        const QRgb px = picture.pixel(x, y);
        for (int v : {qRed(px), qGreen(px), qBlue(px)})
            if (std::abs(v - 128) > 6)
                return false;
    }
    return true;
}

TEST_F(CameraTest, CutShortFramesAreNeverFrozen)
{
    env.reset();
    env = std::make_unique<testsupport::SimulatedEnvironment>(30, SimulatedCamera::Format::Mjpeg);
    env->camera().cutShortFrames(2); // frames 0, 2, 4 ... lose their end
    start();
    for (int slot = 1; slot <= 6; ++slot) {
        SCOPED_TRACE(slot);
        takePicture(slot);
        const QImage picture = w->JvSpecialImage[slot]->picture();
        ASSERT_EQ(picture.size(), QSize(640, 480));
        const auto stamp = dshow::virtualcam::readFrameStamp(picture);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(*stamp % 2, 1u) << "frame " << *stamp << " was cut short";
        EXPECT_FALSE(greyBottom(picture));
    }
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(CameraTest, RepeatedAbortsAreToldOnceThenThePanelSaysItAndRestartsBackOff)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    qint64 previousWait_ms = -1;
    for (int abort = 0; abort < 3; ++abort) {
        SCOPED_TRACE(abort);
        const int starts = env->camera().streamStarts();
        QElapsedTimer clock;
        clock.start();
        env->camera().failNextDequeue(ENOMEM);
        if (abort > 0) {
            // No second box: the live area says that no picture comes until the restart.
            ASSERT_TRUE(waitUntil([&] { return !w->VideoCapture1->Previewing(); }));
            EXPECT_FALSE(w->LabelAway->isHidden());
            EXPECT_EQ(w->LabelAway->text(), DisplayText(sNoPictureFromMachine));
        }
        ASSERT_TRUE(waitUntil([&] { return env->camera().streamStarts() > starts; }, 8000));
        const qint64 wait_ms = clock.elapsed();
        EXPECT_GT(wait_ms, previousWait_ms) << "the restarts back off";
        previousWait_ms = wait_ms;
        ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing() && w->LabelAway->isHidden(); }));
        EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sLiveRestarted)});
    }
    clickFreeze();
    EXPECT_EQ(w->JvTransparentButton2->Tag, 1);
}

TEST_F(CameraTest, ALossWhileTheAbortNoticeIsOpenStacksNoSecondBox)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    // The operator reads the abort's box for a while; the camera is pulled out meanwhile.
    ui::TestScript::setOpenTime(1500);
    QTimer::singleShot(400, w, [this] { env->pullOut(2, SimulatedCamera::Leaving::Raw); });
    env->camera().failNextDequeue(ENOMEM);
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->DeviceAway(); }, 5000));
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }, 5000));
    waitUntil([] { return false; }, 1500); // the box closes
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sLiveRestarted)});
    for (const ui::ShownBox &box : ui::TestScript::boxes())
        EXPECT_EQ(box.openBeneath, 0) << box.text.toStdString();
    // The live area tells the loss, and the camera put back runs again without a box.
    EXPECT_FALSE(w->LabelAway->isHidden());
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sMachineAway));
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 3000));
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
}

TEST_F(CameraTest, FocusIndicatorShowsWhileLiveAndReadsAShareOfTheBest)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    ASSERT_TRUE(waitUntil([&] { return w->FocusIndicator1->level() > 0.0; }));
    EXPECT_FALSE(w->FocusIndicator1->isHidden());
    EXPECT_LE(w->FocusIndicator1->level(), 1.0);
    // Drawn over the live picture, under the frozen picture and the overlays.
    const QObjectList &stack = w->children();
    EXPECT_GT(stack.indexOf(w->FocusIndicator1), stack.indexOf(w->VideoCapture1));
    EXPECT_GT(stack.indexOf(w->LabelAway), stack.indexOf(w->VideoCapture1));
    EXPECT_LT(stack.indexOf(w->FocusIndicator1), stack.indexOf(w->Panel2));
    EXPECT_LT(stack.indexOf(w->LabelAway), stack.indexOf(w->Panel3));
    clickFreeze();
    EXPECT_TRUE(w->FocusIndicator1->isHidden());
    click("JvTransparentButton2");
    EXPECT_FALSE(w->FocusIndicator1->isHidden());
}

} // namespace

// The virtual machine offers brightness and contrast; while it is away the command says that
// there is nothing to set.
TEST_F(MainWindowTest, CameraSettingsOfTheVirtualMachineAndWhileItIsAway)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    w->CameraSettings1->trigger();
    auto *dialog = qobject_cast<TCameraSettingsDialog *>(w->cameraSettingsDialog.data());
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->editor(V4L2_CID_BRIGHTNESS), nullptr);
    EXPECT_TRUE(dialog->change(V4L2_CID_CONTRAST, 40));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the window deletes itself
    EXPECT_TRUE(w->cameraSettingsDialog.isNull());

    dshow::virtualcam::setPresent(false);
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->DeviceAway(); }));
    ui::TestScript::clear();
    w->CameraSettings1->trigger();
    EXPECT_TRUE(w->cameraSettingsDialog.isNull());
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sNoCameraSettings));
    dshow::virtualcam::setPresent(true);
    EXPECT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
}

// The camera's texts read right in each language, whatever the system locale.
TEST(CameraTexts, EachLanguageReadsItsOwnSpelling)
{
    static const struct
    {
        void (*fill)();
        const char16_t *settings;
        const char16_t *close;
    } cases[] = {
        {SetTextsTraditional, u"攝影機設定", u"關閉"},
        {SetTextsSimplified, u"摄影机设定", u"关闭"},
        {SetTextsEnglish, u"Camera settings", u"Close"},
    };
    for (const auto &c : cases) {
        c.fill();
        EXPECT_EQ(DisplayText(sCameraSettings), QString::fromUtf16(c.settings));
        EXPECT_EQ(DisplayText(sClose), QString::fromUtf16(c.close));
        EXPECT_FALSE(DisplayText(sMachineAway).contains(QChar::ReplacementCharacter));
    }
    SetTextsEnglish();
}
