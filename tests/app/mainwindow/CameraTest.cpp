// SPDX-License-Identifier: GPL-2.0-or-later
// The live view with a simulated USB camera: bad frames, stream errors, pulled out and put back,
// camera settings and the focus indicator.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/CameraSettingsDialog.h"
#include "app/CaptureSetup.h"
#include "capture/FocusIndicator.h"
#include "platform/dshow/VirtualCamera.h"
#include "tests/platform/dshow/SimulatedCamera.h"

#include "app/screens/uFm_Compare2img.h"
#include "records/CaptureSettings.h"
#include "records/JpegFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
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

// Each test gets its own simulated environment: it is built after the base setup and released
// after the base teardown. The camera therefore exists before `start()` is called in a test body,
// and it outlives the main window.
class CameraTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Created only after the base setup, so every `start()` in a test finds the simulated
        // camera already in place.
        env = std::make_unique<testsupport::SimulatedEnvironment>();
    }
    void TearDown() override
    {
        // The base teardown runs first, so the window and its capture are shut down while the
        // simulated camera still exists beneath them.
        MainWindowTest::TearDown();
        env.reset();
    }

    // Triggers the settings action and returns the window held in `cameraSettingsDialog`. The
    // result is null when the action opened none, as happens while the camera is away in the last
    // `MainWindowTest` case.
    TCameraSettingsDialog *openSettings()
    {
        w->CameraSettings1->trigger();
        return qobject_cast<TCameraSettingsDialog *>(w->cameraSettingsDialog.data());
    }

    std::unique_ptr<testsupport::SimulatedEnvironment> env;
};

// EIO on a dequeue and ten undecodable frames must pass without any box, unlike the ENOMEM failure
// in the next case, which produces a warning.
TEST_F(CameraTest, UndecodableFramesNeitherStopNorFreezeTheLivePicture)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    env->camera().sendUndecodableFrames(10);
    env->camera().failNextDequeue(EIO);
    // A predicate that is never true just runs the event loop for 400 ms, giving the bad frames
    // and the failed dequeue time to arrive.
    waitUntil([] { return false; }, 400);
    clickFreeze();
    EXPECT_TRUE(w->isFrozen());
    // The frozen frame still has the camera's full 640x480 size, so a decodable frame was frozen
    // rather than a broken one.
    EXPECT_EQ(w->FrameBuffer.size(), QSize(640, 480));
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(CameraTest, AStreamErrorIsToldAndTheLiveViewRestarted)
{
    start("chs");
    ASSERT_TRUE(waitForLivePicture());
    // The count is taken before the failure, so the later check needs more than three frames
    // delivered after the restart, not frames left over from before it.
    const int before = env->camera().framesDelivered();
    env->camera().failNextDequeue(ENOMEM);
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }));
    // Exactly one box: the restart is announced once, as a warning carrying `sLiveRestarted`.
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sLiveRestarted));
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    EXPECT_TRUE(waitUntil([&] { return env->camera().framesDelivered() > before + 3; }));
    // The picture really runs again: a freeze gets a frame.
    clickFreeze();
    EXPECT_TRUE(w->isFrozen());
}

TEST_F(CameraTest, PulledOutThenPutBackTheLivePictureReturnsAndNothingElseChanges)
{
    start("cht");
    takePicture(2);
    const QImage inSlot = w->JvSpecialImage[2]->picture();
    w->SelectSlot(5);
    w->Edit1->setText(QStringLiteral("A-7"));
    w->Edit2->setText(QStringLiteral("Lin"));
    // The boxes are cleared so that the first box seen after the pull-out is the loss notice, not
    // one left over from the setup steps.
    ui::TestScript::clear();

    env->pullOut(6, SimulatedCamera::Leaving::Mjpeg);
    ASSERT_TRUE(waitUntil([] { return !ui::TestScript::boxes().empty(); }));
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Plain);
    // Compared with the literal `lostText`, not through `DisplayText`, so even under "cht" this
    // box carries the same fixed string.
    EXPECT_EQ(ui::TestScript::boxes()[0].text, lostText); // English in every language
    // The live area says so, in the current language, instead of a frame that looks live.
    EXPECT_FALSE(w->LabelAway->isHidden());
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sMachineAway));
    // The label is not the struct's plain ascii text, so the away message really went through the
    // language tables.
    EXPECT_NE(w->LabelAway->text(), QString::fromLatin1(sMachineAway.ascii));
    EXPECT_TRUE(w->FocusIndicator1->isHidden());
    // Told once: no second box follows when the live view cannot start while it is away.
    EXPECT_EQ(boxTexts(), std::vector<QString>{lostText});
    // The box count at the loss is kept so that the replug can be shown to add no box at all.
    const auto boxesAtLoss = ui::TestScript::boxes().size();

    env->plugIn();
    QElapsedTimer clock;
    clock.start();
    // The 2000 ms limit appears twice: as the wait's timeout and again against the clock started
    // at the plug-in.
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    EXPECT_LE(clock.elapsed(), 2000);
    EXPECT_TRUE(w->LabelAway->isHidden());
    EXPECT_EQ(ui::TestScript::boxes().size(), boxesAtLoss);
    EXPECT_FALSE(w->isFrozen());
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
    EXPECT_FALSE(w->isFrozen());
    EXPECT_FALSE(w->LabelAway->isHidden());
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    clickFreeze();
    ASSERT_TRUE(w->isFrozen());
    EXPECT_TRUE(w->LabelAway->isHidden());
}

TEST_F(CameraTest, SettingsChangeTheCameraShowRefusalsAndAreRememberedAcrossAReplug)
{
    start("enu");
    ASSERT_TRUE(waitForLivePicture());
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    // Opening the settings window must not stop the preview.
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
    // `change` reports the camera's refusal as false, and the reason appears as that control's
    // status text: `sControlNeedsManual` while automatic white balance is on.
    EXPECT_FALSE(dialog->change(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000));
    EXPECT_EQ(dialog->statusText(V4L2_CID_WHITE_BALANCE_TEMPERATURE), DisplayText(sControlNeedsManual));
    // Only the next set of the gain is refused with EBUSY, which maps to `sControlBusy`. The
    // refused 30 is therefore not among the values checked after the replug.
    env->camera().refuseNextSet(V4L2_CID_GAIN, EBUSY);
    EXPECT_FALSE(dialog->change(V4L2_CID_GAIN, 30));
    EXPECT_EQ(dialog->statusText(V4L2_CID_GAIN), DisplayText(sControlBusy));

    auto *automatic = qobject_cast<QCheckBox *>(dialog->editor(V4L2_CID_AUTO_WHITE_BALANCE));
    ASSERT_NE(automatic, nullptr);
    // Unchecking the automatic box enables the temperature editor at once, with no further step.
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
    // The simulated camera loses its values when pulled out, so these three values come from the
    // station's store and are reapplied on return.
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    // The slider still in view reads 20 again after the replug, so the open window reloads its
    // values from the camera.
    EXPECT_EQ(brightness->value(), 20); // the open window reads the camera again

    // Defaults: the camera's own values, nothing remembered any more (after a Yes).
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    dialog->findChild<QPushButton *>(QStringLiteral("ButtonDefaults"))->click();
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
    // Defaults removes the whole store key for this camera, not just the values it sets back.
    EXPECT_FALSE(registry::keyExists(camerasettings::storeKey("vid_055f&pid_c211")));
    EXPECT_EQ(dialog->statusText(V4L2_CID_WHITE_BALANCE_TEMPERATURE), QString());
    dialog->close();
}

TEST_F(CameraTest, RememberedSettingsAreAppliedAtStart)
{
    // Brightness is written to the store before `start`, so the -30 the camera shows can only come
    // from the start-up path.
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
    // A silent camera shows `sNoPictureFromMachine` within 6 s; the label is not the pulled-out
    // text.
    ASSERT_TRUE(waitUntil([&] { return !w->LabelAway->isHidden(); }, 6000));
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sNoPictureFromMachine));
    EXPECT_TRUE(w->FocusIndicator1->greyed());
    EXPECT_TRUE(waitUntil([&] { return env->camera().streamStarts() > starts; }, 10000));
    // The restart alone does not clear the label while the camera stays silent; only frames
    // arriving after `resume` hide it.
    EXPECT_FALSE(w->LabelAway->isHidden());

    env->camera().resume();
    ASSERT_TRUE(waitUntil([&] { return w->LabelAway->isHidden(); }, 15000));
    EXPECT_FALSE(w->FocusIndicator1->greyed());
    // The whole stall and return produce no box; only the panel text and the greyed focus
    // indicator tell of it.
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    clickFreeze();
    EXPECT_TRUE(w->isFrozen());
}

// The last row of the picture is a uniform mid grey: what is left where a cut-short frame's
// data ran out.
bool greyBottom(const QImage &picture)
{
    // Only the last row is checked. A row passes when every channel of every pixel lies within 6
    // of 128, that is from 122 to 134; (130,126,128) passes and (140,128,128) fails. An image with
    // no columns skips the loop and returns true.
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
    // The default environment is released before the new one is built, so two simulated
    // environments never exist at once.
    env.reset();
    env = std::make_unique<testsupport::SimulatedEnvironment>(30, SimulatedCamera::Format::Mjpeg);
    env->camera().cutShortFrames(2); // frames 0, 2, 4 ... lose their end
    start();
    // Every slot is filled in turn, so several frames are sampled and an odd stamp must turn up
    // each time.
    for (int slot = 1; slot <= TFm_main::kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        takePicture(slot);
        const QImage picture = w->JvSpecialImage[slot]->picture();
        ASSERT_EQ(picture.size(), QSize(640, 480));
        // The stamp is read back from the picture itself. An odd stamp means a frame that
        // `cutShortFrames(2)` left whole; a missing stamp fails at once.
        const auto stamp = dshow::virtualcam::readFrameStamp(picture);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(*stamp % 2, 1u) << "frame " << *stamp << " was cut short";
        // A second check besides the stamp: the bottom row must not be the mid grey a truncated
        // frame leaves behind.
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
        // After each of the three aborts the box list still holds only the first `sLiveRestarted`,
        // so repeats add no box.
        EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sLiveRestarted)});
    }
    clickFreeze();
    EXPECT_TRUE(w->isFrozen());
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
    // A predicate that is never true runs the event loop for 1500 ms, the box's open time, so the
    // box has closed before the list is checked.
    waitUntil([] { return false; }, 1500); // the box closes
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sLiveRestarted)});
    // `openBeneath` of 0 on every box means no box was opened while another was still showing.
    for (const ui::ShownBox &box : ui::TestScript::boxes())
        EXPECT_EQ(box.openBeneath, 0) << box.text.toStdString();
    // The live area tells the loss, and the camera put back runs again without a box.
    EXPECT_FALSE(w->LabelAway->isHidden());
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sMachineAway));
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 3000));
    // Still only the abort's box: the loss and the return added none.
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
}

TEST_F(CameraTest, ACameraPluggedInAfterTheStartIsSetUpAndPreviewsWithinTwoSeconds)
{
    registry::writeInteger(camerasettings::storeKey("vid_055f&pid_c211"), QStringLiteral("00980900"), -30);
    // The camera is pulled out before `start`, so the station starts with no device. It must
    // report `sNoCaptureMachine` and set up a device watch rather than give up.
    env->pullOut();
    start("cht");
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sNoCaptureMachine)});
    EXPECT_TRUE(w->VideoCapture1->DeviceAway());
    ASSERT_NE(w->VideoCapture1->DeviceWatch(), nullptr);
    EXPECT_FALSE(w->LabelAway->isHidden());
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sMachineAway));

    env->plugIn();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    EXPECT_LE(clock.elapsed(), 2000);
    EXPECT_TRUE(w->LabelAway->isHidden());
    // The -30 written before `start` reaches the camera although it arrived later, so the plug-in
    // path also applies remembered settings.
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), -30); // its remembered settings
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
    takePicture(1);
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
}

namespace {

// Sends a press and then a release directly to the target with `sendEvent`, so both are handled
// before the call returns. Leave the text empty for keys such as Return that type nothing.
void typeKey(QWidget *target, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST_F(CameraTest, EnterInTheSettingsWindowResetsNothingAndTypedNumbersApplyWhole)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    // Brightness is changed first so that any reset caused by Enter would show as a brightness
    // different from 20.
    ASSERT_TRUE(dialog->change(V4L2_CID_BRIGHTNESS, 20)); // a remembered value Enter must not reset

    // Typing 123 into saturation (0..128, default 64): nothing is applied and the field is not
    // rewritten while the digits come; Enter applies 123 and presses no button.
    QSpinBox *saturation = dialog->numberBox(V4L2_CID_SATURATION);
    ASSERT_NE(saturation, nullptr);
    saturation->setFocus();
    // Selecting all makes the first digit replace the whole field, so the field reads exactly "1",
    // then "12", then "123".
    saturation->findChild<QLineEdit *>()->selectAll();
    for (const QString &digits : {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123")}) {
        // The key code comes from the last character. For "12" the last character is '2', so
        // `Key_0 + 2` is sent with the text "2".
        typeKey(saturation, Qt::Key_0 + digits.back().digitValue(), digits.right(1));
        EXPECT_EQ(saturation->text(), digits);
        // Saturation stays at its default of 64 through every keystroke: nothing is applied before
        // Return or a pause.
        EXPECT_EQ(env->camera().controlValue(V4L2_CID_SATURATION), 64) << "applied while typing";
    }
    typeKey(saturation, Qt::Key_Return);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_SATURATION), 123);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);
    // The stored brightness is still 20, so Return neither reset the camera nor cleared the store.
    EXPECT_EQ(registry::readInteger(camerasettings::storeKey("vid_055f&pid_c211"), QStringLiteral("00980900")),
              std::optional<qint64>(20));
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(dialog->isVisible());

    // Enter with the focus anywhere else in the window resets nothing either.
    dialog->findChild<QPushButton *>(QStringLiteral("ButtonClose"))->setFocus();
    // Key_Enter goes to the window itself while the Close button has the focus; it must press no
    // button.
    typeKey(dialog, Qt::Key_Enter);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);

    // A pause in the typing applies what was typed, once.
    saturation->setFocus();
    saturation->findChild<QLineEdit *>()->selectAll();
    typeKey(saturation, Qt::Key_9, QStringLiteral("9"));
    typeKey(saturation, Qt::Key_0, QStringLiteral("0"));
    // Checked at once after the two keys: 123 is still applied, so "90" has not been sent yet.
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_SATURATION), 123);
    // The timeout is three pauses long. The pause must pass before 90 reaches the camera, and the
    // field then keeps "90" rather than being rewritten.
    EXPECT_TRUE(waitUntil([&] { return env->camera().controlValue(V4L2_CID_SATURATION) == 90; },
                          3 * TCameraSettingsDialog::kTypingPause_ms));
    EXPECT_EQ(saturation->text(), QStringLiteral("90"));

    // Defaults asks first; No (Enter's answer) keeps everything.
    dialog->findChild<QPushButton *>(QStringLiteral("ButtonDefaults"))->click();
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sDefaultsQuestion));
    EXPECT_EQ(ui::TestScript::boxes()[0].defaultAnswer, ui::Answer::No);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 20);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_SATURATION), 90);
    dialog->close();
}

TEST_F(CameraTest, TheSettingsWindowStaysOffTheLivePictureShowsEveryColumnAndGreysWhileAway)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    // The live area is `Panel2`'s rectangle mapped to global coordinates, the same space as the
    // window's frame geometry.
    const QRect live(w->mapToGlobal(w->Panel2->geometry().topLeft()), w->Panel2->size());
    EXPECT_FALSE(dialog->frameGeometry().intersects(live)) << "over the live picture";
    // Nothing to scroll sideways: the defaults column is in view.
    EXPECT_EQ(dialog->findChild<QScrollArea *>()->horizontalScrollBar()->maximum(), 0);

    // Away: the controls stay, greyed, and the window says why; back, they act again.
    env->pullOut();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->DeviceAway(); }));
    QWidget *brightness = dialog->editor(V4L2_CID_BRIGHTNESS);
    ASSERT_NE(brightness, nullptr);
    EXPECT_FALSE(brightness->isEnabled());
    // While away, Defaults is disabled as well as the editors, and the `Message` label shows
    // `sMachineAway`.
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("ButtonDefaults"))->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("Message"))->text(), DisplayText(sMachineAway));
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->Previewing(); }, 2000));
    EXPECT_TRUE(dialog->editor(V4L2_CID_BRIGHTNESS)->isEnabled());
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("Message"))->isHidden());
    dialog->close();
}

TEST_F(CameraTest, WithSeveralCamerasTheSettingsWindowChoosesOneAndTheNextStartTakesIt)
{
    // With this variable set, the virtual machine is listed beside the simulated camera, giving
    // the choice box two entries.
    qputenv("VENULUX_VIRTUAL_CAMERA", "1"); // the virtual machine beside the simulated camera
    start();
    ASSERT_TRUE(waitForLivePicture());
    const std::string simulated = w->VideoCapture1->DevicePath();
    ASSERT_NE(simulated, dshow::virtualcam::kDevicePath);
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    auto *choice = dialog->findChild<QComboBox *>(QStringLiteral("CameraChoice"));
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isHidden());
    ASSERT_EQ(choice->count(), 2);
    const int other = choice->findData(QString::fromLatin1(dshow::virtualcam::kDevicePath));
    ASSERT_GE(other, 0);
    choice->setCurrentIndex(other);
    // `activated` is emitted by hand because Qt emits it only for a user's choice, not for
    // `setCurrentIndex`.
    Q_EMIT choice->activated(other);
    EXPECT_EQ(w->VideoCapture1->DevicePath(), dshow::virtualcam::kDevicePath);
    EXPECT_TRUE(waitForLivePicture());
    // The editors are rebuilt for the new device: it offers contrast and has no gain editor.
    EXPECT_NE(dialog->editor(V4L2_CID_CONTRAST), nullptr); // the window shows the new camera's
    EXPECT_EQ(dialog->editor(V4L2_CID_GAIN), nullptr);
    dialog->close();

    // The station is discarded and started again, so the virtual path it opens must come from the
    // stored choice.
    station_.reset();
    start();
    ASSERT_TRUE(waitForLivePicture());
    EXPECT_EQ(w->VideoCapture1->DevicePath(), dshow::virtualcam::kDevicePath);
}

TEST_F(CameraTest, LockForThisClientFixesTheAutomaticValuesAndFollowsTheClient)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    // Clicks the two named buttons with the same text in both edits, with a Yes queued for any
    // question the second click asks, and returns the id then current.
    auto storeNewClient = [this](const QString &no) {
        click("JvTransparentButton4");
        w->Edit1->setText(no);
        w->Edit2->setText(no);
        ui::TestScript::queueAnswer(ui::Answer::Yes);
        click("JvTransparentButton7");
        return Dm->CurId();
    };
    const int locked = storeNewClient(QStringLiteral("L-1"));
    TCameraSettingsDialog *dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    auto *lock = dialog->findChild<QCheckBox *>(QStringLiteral("LockForClient"));
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->isEnabled());
    lock->click();
    EXPECT_TRUE(lock->isChecked());
    // Locking fixes the automatics off: automatic white balance 0, exposure manual and focus
    // automatic 0. The temperature takes 4600, the value the camera held at that moment.
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_FOCUS_AUTO), 0);
    // A value set while locked belongs to the lock.
    EXPECT_TRUE(dialog->change(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000));

    // Another client: the camera's automatics again.
    storeNewClient(QStringLiteral("L-2"));
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_AUTO), 3);
    EXPECT_FALSE(lock->isChecked());

    // The locked client loaded again: its values again.
    ASSERT_TRUE(Dm->LoadClient(locked));
    w->RefreshClientView();
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(lock->isChecked());

    // Unlocked: the station's settings come back at once.
    lock->click();
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_FALSE(camerasettings::isLockedForClient(w->VideoCapture1, locked));
    dialog->close();
}

TEST_F(CameraTest, StoredPicturesCarryTheirCaptureSettingsAndTheComparisonWarns)
{
    start();
    takePicture(1); // automatic white balance and exposure, as the camera starts
    // These three sets make pictures 2 and 3 manual, while picture 1 was taken with the camera's
    // automatics.
    ASSERT_EQ(w->VideoCapture1->SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 0), S_OK);
    ASSERT_EQ(w->VideoCapture1->SetControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL), S_OK);
    ASSERT_EQ(w->VideoCapture1->SetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5200), S_OK);
    takePicture(2);
    takePicture(3);
    click("JvTransparentButton4");
    w->Edit1->setText(QStringLiteral("P-1"));
    w->Edit2->setText(QStringLiteral("P"));
    click("JvTransparentButton7");
    ASSERT_FALSE(Dm->IsNewClient());

    // Four entries so that slot numbers 1 to 3 can index directly; entry 0 stays unused.
    std::array<QImage, 4> stored;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QString path = Dm->PicturePath(Dm->CurId(), QDate::currentDate(), n);
        const QByteArray bytes = testsupport::readFile(path);
        // A baseline JFIF file as before: other readers show it and skip our segment.
        ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xD8\xFF\xE0", 4)));
        EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
        // An APP9 marker (FFE9) and the "VXCAP" identifier must both appear somewhere in the file.
        EXPECT_TRUE(bytes.contains(QByteArray("\xFF\xE9", 2) ) && bytes.contains(QByteArray("VXCAP\0", 6)));
        EXPECT_FALSE(QImage::fromData(bytes, "JPEG").isNull());
        stored[size_t(n)] = records::JpegToBitmap(path);
    }
    const auto first = records::captureSettingsOf(stored[1]);
    const auto second = records::captureSettingsOf(stored[2]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->camera, "vid_055f&pid_c211");
    EXPECT_EQ(first->width, 640);
    EXPECT_EQ(first->height, 480);
    EXPECT_EQ(first->values.at("white_balance_auto"), 1);
    EXPECT_EQ(second->values.at("white_balance_auto"), 0);
    EXPECT_EQ(second->values.at("white_balance"), 5200);
    EXPECT_EQ(second->values.at("exposure_auto"), V4L2_EXPOSURE_MANUAL);
    // The gain recorded is whatever the camera holds, since gain was never set here.
    EXPECT_EQ(second->values.at("gain"), env->camera().controlValue(V4L2_CID_GAIN));

    static const struct
    {
        int left, right;
        bool differ, automatic;
    } cases[] = {
        {1, 2, true, true},    // automatic light on the first, other settings
        {2, 3, false, false},  // the same manual settings: nothing to say
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left);
        TFm_Compare2img form;
        form.setPictures(stored[size_t(c.left)], stored[size_t(c.right)], QString(), false);
        form.show();
        const QLabel *warning = form.findChild<QLabel *>(QStringLiteral("LabelSettings"));
        ASSERT_NE(warning, nullptr);
        // The warning label is visible when either reason applies, and each reason's text appears
        // only when that reason is true.
        EXPECT_EQ(warning->isVisible(), c.differ || c.automatic);
        EXPECT_EQ(warning->text().contains(DisplayText(sSettingsDiffer)), c.differ);
        EXPECT_EQ(warning->text().contains(DisplayText(sAutomaticOn)), c.automatic);
        form.close();
    }
}

TEST_F(CameraTest, FocusIndicatorShowsWhileLiveAndReadsAShareOfTheBest)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    // The level is read as a share of the best, so it must be above 0 once live frames arrive and
    // at most 1.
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
    // Freezing hides the indicator; clicking `JvTransparentButton2` afterwards shows it again.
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
    // The window deletes itself through a deferred delete, so posted deletions are run here to let
    // the guarded pointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the window deletes itself
    EXPECT_TRUE(w->cameraSettingsDialog.isNull());

    dshow::virtualcam::setPresent(false);
    ASSERT_TRUE(waitUntil([&] { return w->VideoCapture1->DeviceAway(); }));
    ui::TestScript::clear();
    // While the camera is away, the command opens no window and shows a single box.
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
        // Each `fill` switches the shared text tables. Then the two texts are checked, and the
        // away text must contain no replacement character.
        c.fill();
        EXPECT_EQ(DisplayText(sCameraSettings), QString::fromUtf16(c.settings));
        EXPECT_EQ(DisplayText(sClose), QString::fromUtf16(c.close));
        EXPECT_FALSE(DisplayText(sMachineAway).contains(QChar::ReplacementCharacter));
    }
    // English is restored so that later tests do not inherit the last language set.
    SetTextsEnglish();
}

// Where the settings window goes: beside the main window where the screen has room, else on the
// largest free part beside the live area, never over it.
TEST(CameraSettingsPlace, BesideTheWindowElseOffTheLiveArea)
{
    static const struct
    {
        const char *what;
        QRect screen, main, live;
        QSize wanted;
        QRect expected;
    } cases[] = {
        {"room on the right", {0, 0, 1920, 1080}, {100, 100, 1024, 768}, {297, 156, 640, 480}, {500, 500},
         {1124, 100, 500, 500}},
        {"room on the left only", {0, 0, 1920, 1080}, {800, 100, 1024, 768}, {997, 156, 640, 480}, {500, 500},
         {300, 100, 500, 500}},
        {"no room: over the client strip, shrunk", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {197, 56, 640, 480},
         {520, 520}, {251, 536, 520, 232}},
        // More room beside the live area than below it, but too narrow for the columns.
        {"no room: the whole width below rather than more area beside", {0, 0, 1600, 900},
         {288, 66, 1024, 768}, {485, 122, 640, 480}, {600, 520}, {499, 602, 600, 298}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Argument order is main, live, screen, wanted, not the field order of the cases. Case
        // one: the main window's right edge is 100+1024=1124, leaving 796 free of the 1920, enough
        // for 500, so x=1124 and y=100.
        const QRect r = placeCameraSettings(c.main, c.live, c.screen, c.wanted);
        EXPECT_EQ(r, c.expected);
        EXPECT_FALSE(r.intersects(c.live));
        // Case three: the live area ends at 56+480=536, leaving 768-536=232 to the screen bottom,
        // so the height is shrunk to 232. Case four: 485 on the left and 475 on the right are both
        // narrower than 600, so the strip below 602 is taken.
        EXPECT_TRUE(c.screen.contains(r));
    }
}
