// SPDX-License-Identifier: GPL-2.0-or-later
// The capture component with a simulated USB camera: bad frames, pulled out and put back, settings, focus.
#include "app/CaptureSetup.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/dshow/DShow.h"
#include "platform/ui/UiService.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <linux/videodev2.h>

#include <cerrno>
#include <memory>

namespace {

using testsupport::SimulatedCamera;
using testsupport::waitUntil;

QStringList boxTexts()
{
    QStringList texts;
    for (const ui::ShownBox &b : ui::TestScript::boxes())
        texts << b.text;
    return texts;
}

class CameraEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTextsEnglish();
        ui::TestScript::clear();
        env = std::make_unique<testsupport::SimulatedEnvironment>();
        cap = std::make_unique<TVideoCapture>();
        cap->OnFrameRendered = [this](TVideoCapture *) { ++rendered; };
        cap->OnBitmapGrabbed = [this](const TCapturedBitmap &) { ++grabbed; };
        cap->OnDeviceLost = [this](TVideoCapture *c) {
            ++lost;
            awayWhenTold = c->DeviceAway();
        };
        cap->OnAborted = [this](TVideoCapture *) { ++aborted; };
        cap->OnDeviceReturned = [this](TVideoCapture *) { ++returned; };
        ASSERT_TRUE(ConfigureCapture(cap.get()));
        ASSERT_TRUE(cap->Previewing());
    }

    void TearDown() override
    {
        cap.reset();
        env.reset();
        ui::TestScript::clear();
    }

    bool waitFrames(int n, int timeout_ms = 3000)
    {
        const int target = rendered + n;
        return waitUntil([&] { return rendered >= target; }, timeout_ms);
    }

    std::unique_ptr<testsupport::SimulatedEnvironment> env;
    std::unique_ptr<TVideoCapture> cap;
    int rendered = 0;
    int grabbed = 0;
    int lost = 0;
    int aborted = 0;
    int returned = 0;
    bool awayWhenTold = false;
};

TEST_F(CameraEventsTest, UndecodableFramesAreDroppedAndTheLiveViewGoesOn)
{
    ASSERT_TRUE(waitFrames(2));
    env->camera().sendUndecodableFrames(10);
    env->camera().failNextDequeue(EIO);
    ASSERT_TRUE(waitFrames(5));
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(cap->Previewing());
    ASSERT_TRUE(cap->GrabFrame());
    EXPECT_TRUE(waitUntil([&] { return grabbed == 1; }));
    EXPECT_EQ(boxTexts(), QStringList());
}

TEST_F(CameraEventsTest, AStreamErrorReachesTheOwnerAsAnAbort)
{
    ASSERT_TRUE(waitFrames(1));
    env->camera().failNextDequeue(ENOMEM);
    ASSERT_TRUE(waitUntil([&] { return aborted == 1; }));
    EXPECT_EQ(lost, 0);
}

TEST_F(CameraEventsTest, PulledOutDuringMjpegIsLostOnceAndPutBackRunsAgainByItself)
{
    ASSERT_TRUE(waitFrames(2));
    env->pullOut(6, SimulatedCamera::Leaving::Mjpeg);
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));
    EXPECT_TRUE(awayWhenTold);
    EXPECT_EQ(aborted, 0);
    EXPECT_TRUE(cap->DeviceAway());
    EXPECT_FALSE(cap->Previewing());
    // The loss is the owner's to tell (OnDeviceLost): the component's own try to run again,
    // which fails while it is away, adds no cryptic box after it.
    EXPECT_EQ(boxTexts(), QStringList());
    std::vector<dshow::CameraControl> controls;
    EXPECT_EQ(cap->GetControls(controls), HRESULT_DEVICE_NOT_CONNECTED);

    // Within 2 s of being plugged in, with no call from the owner.
    env->plugIn();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return returned == 1; }, 2000));
    EXPECT_LE(clock.elapsed(), 2000);
    EXPECT_FALSE(cap->DeviceAway());
    EXPECT_TRUE(cap->Previewing());
    EXPECT_TRUE(waitFrames(3));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(boxTexts(), QStringList());
    EXPECT_EQ(cap->GetCurrentVideoMode().Width, 640);
    EXPECT_EQ(cap->DeviceWatch(), nullptr); // nothing is watched once it is back
}

// The owner's notice may still be open (its event loop running inside OnDeviceLost) when the
// machine comes back: the picture must run in the end all the same.
TEST_F(CameraEventsTest, PutBackWhileTheOwnersNoticeIsStillOpen)
{
    ASSERT_TRUE(waitFrames(1));
    cap->OnDeviceLost = [this](TVideoCapture *) {
        ++lost;
        env->plugIn();
        waitUntil([&] { return returned == 1; }, 3000);
    };
    env->pullOut();
    ASSERT_TRUE(waitUntil([&] { return returned == 1; }, 4000));
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(cap->Previewing());
    EXPECT_FALSE(cap->DeviceAway());
    EXPECT_TRUE(waitFrames(3));
    EXPECT_EQ(boxTexts(), QStringList());
}

TEST_F(CameraEventsTest, PulledOutWhileStoppedIsFoundAtTheNextStartAndRunsWhenPutBack)
{
    ASSERT_TRUE(waitFrames(1));
    ASSERT_TRUE(cap->StopPreview());
    env->pullOut();
    EXPECT_FALSE(cap->StartPreview());
    EXPECT_TRUE(cap->DeviceAway());
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return returned == 1; }, 2000));
    // The start that failed was asked for: it runs now.
    EXPECT_TRUE(cap->Previewing());
}

TEST_F(CameraEventsTest, SettingsOfTheCameraInUse)
{
    EXPECT_EQ(cap->DeviceKey(), "vid_055f&pid_c211"); // no serial number
    std::vector<dshow::CameraControl> controls;
    ASSERT_EQ(cap->GetControls(controls), S_OK);
    EXPECT_EQ(controls.size(), 12u);
    EXPECT_EQ(cap->SetControl(V4L2_CID_BRIGHTNESS, 12), S_OK);
    std::int32_t v = 0;
    ASSERT_EQ(cap->GetControl(V4L2_CID_BRIGHTNESS, v), S_OK);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(cap->SetControl(V4L2_CID_EXPOSURE_ABSOLUTE, 100), dshow::E_ACCESSDENIED);
    EXPECT_TRUE(cap->Previewing());
}

TEST_F(CameraEventsTest, RememberedSettingsGoBackOnAfterAReplugSwitchesFirst)
{
    // Remembered in an order the camera would refuse: the value before its switch.
    ASSERT_TRUE(camerasettings::remember(cap.get(), V4L2_CID_EXPOSURE_ABSOLUTE, 700));
    ASSERT_TRUE(camerasettings::remember(cap.get(), V4L2_CID_EXPOSURE_AUTO, 1));
    ASSERT_TRUE(camerasettings::remember(cap.get(), V4L2_CID_BRIGHTNESS, -5));
    EXPECT_EQ(camerasettings::applyRemembered(cap.get()), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 700);

    env->pullOut();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));
    env->plugIn();
    ASSERT_TRUE(waitUntil([&] { return returned == 1; }, 2000));
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), 0); // the camera forgot
    EXPECT_EQ(camerasettings::applyRemembered(cap.get()), 0);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_BRIGHTNESS), -5);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_AUTO), 1);
    EXPECT_EQ(env->camera().controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 700);

    camerasettings::forget(cap.get());
    EXPECT_EQ(camerasettings::applyRemembered(cap.get()), 0);
}

TEST_F(CameraEventsTest, EveryFrameIsMeasuredForFocus)
{
    EXPECT_EQ(cap->FocusMeasure(), 0.0);
    ASSERT_TRUE(waitFrames(2));
    // The simulated picture has a step between its rows' values.
    EXPECT_GT(cap->FocusMeasure(), 0.0);
}

} // namespace
