// SPDX-License-Identifier: GPL-2.0-or-later
// A camera's settings through the capture filter: listing, setting, refusals, what a re-plug resets.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>

using dshow::CameraControl;
using dshow::ComPtr;

namespace {

// Goes from the friendly name to a moniker, binds it to the capture filter and asks that filter
// for IVideoControls. Any failed step yields a null pointer, so callers assert on the result
// before using it.
ComPtr<IVideoControls> bindControls(const char *friendlyName = "USB Camera")
{
    ComPtr<IMoniker> device = testsupport::findVideoDevice(friendlyName);
    if (!device)
        return nullptr;
    ComPtr<IBaseFilter> filter;
    if (device->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid()) != S_OK)
        return nullptr;
    ComPtr<IVideoControls> controls;
    if (filter.queryInterface(IID_IVideoControls, controls) != S_OK)
        return nullptr;
    return controls;
}

// Linear search by control id. It gives null when the list has no such control, so each lookup is
// asserted before it is dereferenced.
const CameraControl *find(const std::vector<CameraControl> &list, std::uint32_t id)
{
    auto it = std::find_if(list.begin(), list.end(), [id](const CameraControl &c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

LONG valueOf(IVideoControls *c, std::uint32_t id)
{
    // The sentinel stays if GetControl fails. The EXPECT_EQ records that failure without ending
    // the test, so the caller's own comparison then fails too.
    LONG v = -9999;
    EXPECT_EQ(c->GetControl(id, &v), S_OK);
    return v;
}

} // namespace

TEST(CameraControls, ListedWithRangesStepsDefaultsMenusAndInactiveFlags)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IVideoControls> c = bindControls();
    ASSERT_TRUE(c);
    std::vector<CameraControl> list;
    ASSERT_EQ(c->GetControls(&list), S_OK);
    // The simulated camera offers twelve controls, and the checks below pick three of them out by
    // id.
    EXPECT_EQ(list.size(), 12u);

    const CameraControl *brightness = find(list, V4L2_CID_BRIGHTNESS);
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->name, "Brightness");
    EXPECT_EQ(brightness->type, CameraControl::Type::Integer);
    EXPECT_EQ(brightness->minimum, -64);
    EXPECT_EQ(brightness->maximum, 64);
    EXPECT_FALSE(brightness->inactive);

    const CameraControl *temperature = find(list, V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->step, 10);
    EXPECT_EQ(temperature->defaultValue, 4600);
    EXPECT_TRUE(temperature->inactive); // automatic white balance is on

    // Menu entries the camera lacks are gaps, not empty names.
    const CameraControl *exposureAuto = find(list, V4L2_CID_EXPOSURE_AUTO);
    ASSERT_TRUE(exposureAuto);
    EXPECT_EQ(exposureAuto->type, CameraControl::Type::Menu);
    // Only entries 1 and 3 of the menu are named, so the list holds two pairs and index 1 carries
    // entry 3, not 2.
    ASSERT_EQ(exposureAuto->menu.size(), 2u);
    EXPECT_EQ(exposureAuto->menu[0], (std::pair<std::int32_t, std::string>{1, "Manual Mode"}));
    EXPECT_EQ(exposureAuto->menu[1].first, 3);

    // Turning the automatic switch off makes its value act.
    ASSERT_EQ(c->SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 0), S_OK);
    // The vector already held is a snapshot, so it is refilled to see the inactive flag change
    // after the switch was set.
    ASSERT_EQ(c->GetControls(&list), S_OK);
    EXPECT_FALSE(find(list, V4L2_CID_WHITE_BALANCE_TEMPERATURE)->inactive);
}

TEST(CameraControls, RefusalsComeBackAsTheirCodesAndChangeNothing)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IVideoControls> c = bindControls();
    ASSERT_TRUE(c);
    // Each case is a setting the filter must refuse, paired with the HRESULT it must map to. For
    // example, value 2 for the exposure menu falls in the gap between entries 1 and 3 and gives
    // E_INVALIDARG.
    static const struct
    {
        const char *what;
        std::uint32_t id;
        LONG value;
        int injected; // errno the camera gives once, 0 for its own refusal
        HRESULT expected;
    } cases[] = {
        {"while automatic", V4L2_CID_EXPOSURE_ABSOLUTE, 500, 0, dshow::E_ACCESSDENIED},
        {"out of range", V4L2_CID_BRIGHTNESS, 65, 0, E_INVALIDARG},
        {"menu gap", V4L2_CID_EXPOSURE_AUTO, 2, 0, E_INVALIDARG},
        {"unknown control", 0x00980999, 1, 0, E_INVALIDARG},
        {"busy", V4L2_CID_GAIN, 10, EBUSY, dshow::HRESULT_CONTROL_BUSY},
        {"rejected", V4L2_CID_CONTRAST, 10, EINVAL, E_INVALIDARG},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // The value is read straight from the simulated camera, not through the filter, so the
        // check after the call sees the device's own state.
        const std::int32_t before = env.camera().controlValue(k.id);
        if (k.injected)
            env.camera().refuseNextSet(k.id, k.injected);
        EXPECT_EQ(c->SetControl(k.id, k.value), k.expected);
        // A refusal, whether from the filter's own checks or from an errno the camera returned,
        // must leave the stored value as it was.
        EXPECT_EQ(env.camera().controlValue(k.id), before);
    }
    // Taken values are rounded to the step, as the driver does.
    EXPECT_EQ(c->SetControl(V4L2_CID_FOCUS_AUTO, 0), S_OK);
    // Automatic focus is switched off first, since an absolute value set while automatic is
    // refused as in the first case. Then 52 is taken and read back as 50.
    EXPECT_EQ(c->SetControl(V4L2_CID_FOCUS_ABSOLUTE, 52), S_OK);
    EXPECT_EQ(valueOf(c, V4L2_CID_FOCUS_ABSOLUTE), 50);
}

TEST(CameraControls, KeptAcrossCloseAndOpenResetByAReplug)
{
    testsupport::SimulatedEnvironment env;
    {
        ComPtr<IVideoControls> c = bindControls();
        ASSERT_TRUE(c);
        ASSERT_EQ(c->SetControl(V4L2_CID_BRIGHTNESS, 20), S_OK);
    }
    // Dropping the last reference at the end of the block must close the device node, so no
    // descriptor stays open between filters.
    EXPECT_EQ(env.camera().openDescriptors(), 0);
    ComPtr<IVideoControls> old = bindControls();
    ASSERT_TRUE(old);
    // A new filter on the same device reads 20, so the value lives in the camera rather than in
    // the filter that set it.
    EXPECT_EQ(valueOf(old, V4L2_CID_BRIGHTNESS), 20);

    env.pullOut();
    std::vector<CameraControl> list;
    // After the pull-out, the old filter answers both reading and setting with the not-connected
    // code rather than with stale values.
    EXPECT_EQ(old->GetControls(&list), HRESULT_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(old->SetControl(V4L2_CID_BRIGHTNESS, 1), HRESULT_DEVICE_NOT_CONNECTED);
    env.plugIn();
    // The camera is back with its defaults, for a new filter and (by its node) for the old one.
    ComPtr<IVideoControls> fresh = bindControls();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(valueOf(fresh, V4L2_CID_BRIGHTNESS), 0);
    // The old filter, bound before the re-plug, reaches the returned camera again and sees the
    // default 0 instead of the 20 set earlier.
    EXPECT_EQ(valueOf(old, V4L2_CID_BRIGHTNESS), 0);
}

TEST(CameraControls, SetWhileStreamingWithoutDisturbingTheStream)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    testsupport::FrameRecorder recorder;
    testsupport::PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    ComPtr<IVideoControls> c;
    ASSERT_EQ(g.source.queryInterface(IID_IVideoControls, c), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 1; }));
    // Twenty-one settings, -10 through 10, are made while frames flow, and each must succeed
    // without the graph being stopped.
    for (LONG v = -10; v <= 10; ++v)
        ASSERT_EQ(c->SetControl(V4L2_CID_BRIGHTNESS, v), S_OK);
    const int before = recorder.count();
    // Two more frames after the last setting show that the stream kept running.
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= before + 2; }));
    EXPECT_EQ(g.control->Stop(), S_OK);
    // The camera must not have had its buffers unmapped while streaming, so setting controls did
    // not restart capture.
    EXPECT_FALSE(env.camera().unmappedWhileStreaming());
}

TEST(CameraControls, TheVirtualMachineOffersBrightnessAndContrastThatChangeItsPicture)
{
    // There is no simulated environment here, so the device found is the virtual machine, which
    // lists only two controls.
    ComPtr<IMoniker> device = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(device);
    testsupport::FrameRecorder recorder;
    testsupport::PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    ComPtr<IVideoControls> c;
    ASSERT_EQ(g.source.queryInterface(IID_IVideoControls, c), S_OK);
    std::vector<CameraControl> list;
    ASSERT_EQ(c->GetControls(&list), S_OK);
    ASSERT_EQ(list.size(), 2u);
    // 65 is refused while 64 is accepted further down. Saturation is not among the two listed
    // controls, so it is refused as well.
    EXPECT_EQ(c->SetControl(V4L2_CID_BRIGHTNESS, 65), E_INVALIDARG);
    EXPECT_EQ(c->SetControl(V4L2_CID_SATURATION, 1), E_INVALIDARG);

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 1; }));
    ASSERT_EQ(c->SetControl(V4L2_CID_BRIGHTNESS, 64), S_OK);
    const int from = recorder.count() + 1; // a frame drawn after the change
    // Waiting for from + 1 means two frames past the count at the change, so the last recorded
    // frame carries the new brightness.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= from + 1; }));
    ASSERT_EQ(g.control->Stop(), S_OK);
    const auto frames = recorder.frames();
    auto mean = [](const std::vector<BYTE> &f) {
        double s = 0;
        for (BYTE b : f)
            s += b;
        return s / double(f.size());
    };
    // The first frame precedes the change and the last follows it. The mean byte over the whole
    // buffer must rise by more than 50 out of 255.
    EXPECT_GT(mean(frames.back().bytes), mean(frames.front().bytes) + 50);
    EXPECT_EQ(valueOf(c, V4L2_CID_BRIGHTNESS), 64);
}
