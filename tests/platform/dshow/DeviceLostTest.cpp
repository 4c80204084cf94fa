// SPDX-License-Identifier: GPL-2.0-or-later
// Streaming from cameras that misbehave: pulled out, damaged buffers, failing dequeues.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using dshow::ComPtr;
using testsupport::FrameRecorder;
using testsupport::MessageCounter;
using testsupport::PreviewGraph;

namespace {

constexpr UINT kGraphNotify = WM_USER + 1;

struct Drained
{
    std::vector<LONG> codes;
    std::vector<LONG_PTR> firstParams;
};

// Takes every queued event the way the capture component does.
Drained drainEvents(IMediaEventEx *events)
{
    Drained d;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        d.codes.push_back(code);
        d.firstParams.push_back(code == EC_DEVICE_LOST ? 0 : p1);
        events->FreeEventParams(code, p1, p2);
    }
    return d;
}

// The frame number the simulated camera wrote into the top row, which arrives as the last DIB row.
std::uint32_t simulatedFrameNumber(const std::vector<BYTE> &dib, LONG width, LONG height)
{
    std::uint32_t n;
    std::memcpy(&n, dib.data() + std::size_t(dshow::dibStride(width, 24)) * (height - 1), sizeof n);
    return n;
}

} // namespace

TEST(DeviceLost, PullingOutTheSimulatedCameraRaisesDeviceLostOnce)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    MessageCounter target;
    ASSERT_EQ(g.events->SetNotifyWindow(&target, kGraphNotify, 0), S_OK);

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 3; }));
    env.camera().pullOut();
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.count(kGraphNotify) >= 1; }));
    testsupport::waitUntil([] { return false; }, 200); // room for a wrong second event

    EXPECT_EQ(target.count(kGraphNotify), 1);
    const Drained d = drainEvents(g.events);
    EXPECT_EQ(d.codes, std::vector<LONG>{EC_DEVICE_LOST});

    // Stop joins the ended thread before the buffers go; then nothing of the device stays open.
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_FALSE(env.camera().unmappedWhileStreaming());
    EXPECT_EQ(env.camera().mappedBuffers(), 0);
    EXPECT_EQ(env.camera().openDescriptors(), 0);
    // The camera is gone: the graph cannot run again.
    EXPECT_EQ(g.control->Run(), HRESULT_DEVICE_NOT_CONNECTED);
}

TEST(DeviceLost, SimulatedCameraFramesArriveBottomUpWithoutRowPadding)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    g.width = 320;
    g.height = 240;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }));
    ASSERT_EQ(g.control->Stop(), S_OK);

    const auto f = recorder.frames().front();
    ASSERT_EQ(f.bytes.size(), 320u * 3 * 240);
    const std::uint32_t n = simulatedFrameNumber(f.bytes, 320, 240);
    // DIB row r is the camera's row 239 - r, and none of the camera's row padding came through.
    int wrongRows = 0;
    for (int r = 0; r < 240; ++r) {
        const BYTE want = BYTE((239 - r + n) & 0xFF);
        const BYTE *row = f.bytes.data() + std::size_t(r) * 960;
        const int from = r == 239 ? 4 : 0; // the frame number sits in the top row's first bytes
        if (std::any_of(row + from, row + 960, [&](BYTE b) { return b != want; }))
            ++wrongRows;
    }
    EXPECT_EQ(wrongRows, 0);
    EXPECT_FALSE(env.camera().unmappedWhileStreaming());
    EXPECT_EQ(env.camera().mappedBuffers(), 0);
}

TEST(DeviceLost, DamagedBuffersAreSkippedAndRequeued)
{
    testsupport::SimulatedEnvironment env(60);
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    // More damaged frames than there are buffers: the stream stalls unless each goes back.
    env.camera().damageNextFrames(6);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 3; }));
    ASSERT_EQ(g.control->Stop(), S_OK);

    const auto frames = recorder.frames();
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&mt), S_OK);
    const BITMAPINFOHEADER h = *dshow::bitmapHeaderOf(mt);
    FreeMediaType(mt);
    EXPECT_EQ(simulatedFrameNumber(frames.front().bytes, h.biWidth, h.biHeight), 6u);
    EXPECT_EQ(drainEvents(g.events).codes, std::vector<LONG>{});
}

TEST(DeviceLost, OtherStreamingFailuresAbortWithTheirCode)
{
    static const struct
    {
        int err;
        LONG code;
        HRESULT param;
    } cases[] = {
        {ENOMEM, EC_ERRORABORT, E_OUTOFMEMORY},
        {EPERM, EC_ERRORABORT, E_FAIL},
        {ENODEV, EC_DEVICE_LOST, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        testsupport::SimulatedEnvironment env;
        ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
        ASSERT_TRUE(device);
        FrameRecorder recorder;
        PreviewGraph g;
        ASSERT_EQ(g.build(device, &recorder), S_OK);
        MessageCounter target;
        ASSERT_EQ(g.events->SetNotifyWindow(&target, kGraphNotify, 0), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 1; }));
        env.camera().failNextDequeue(c.err);
        ASSERT_TRUE(testsupport::waitUntil([&] { return target.count(kGraphNotify) >= 1; }));
        const Drained d = drainEvents(g.events);
        ASSERT_EQ(d.codes, std::vector<LONG>{c.code});
        EXPECT_EQ(d.firstParams[0], c.param);
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
}

// libv4l2 answers EIO for a frame it cannot convert (a JPEG of the wrong size, several bad
// frames in a row): the frame is lost, the stream is not.
TEST(DeviceLost, UndecodableFramesAreDroppedAndTheStreamGoesOn)
{
    testsupport::SimulatedEnvironment env(60);
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    MessageCounter target;
    ASSERT_EQ(g.events->SetNotifyWindow(&target, kGraphNotify, 0), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 1; }));

    env.camera().sendUndecodableFrames(8); // more than the four buffers
    env.camera().failNextDequeue(EIO);
    const int before = recorder.count();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= before + 5; }));
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(target.count(kGraphNotify), 0);
    EXPECT_EQ(drainEvents(g.events).codes, std::vector<LONG>{});
    EXPECT_EQ(env.camera().mappedBuffers(), 0);
    EXPECT_EQ(env.camera().openDescriptors(), 0);
}

// uvcvideo returns the queued buffers flagged as errors when the camera is pulled out, and only
// then does the node go; through libv4l2 an MJPEG camera's empty buffers arrive as EIO.
TEST(DeviceLost, ErrorBuffersBeforeTheNodeGoesEndInDeviceLost)
{
    for (const auto how : {testsupport::SimulatedCamera::Leaving::Raw, testsupport::SimulatedCamera::Leaving::Mjpeg}) {
        SCOPED_TRACE(how == testsupport::SimulatedCamera::Leaving::Raw ? "raw" : "mjpeg");
        testsupport::SimulatedEnvironment env;
        ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
        ASSERT_TRUE(device);
        FrameRecorder recorder;
        PreviewGraph g;
        ASSERT_EQ(g.build(device, &recorder), S_OK);
        MessageCounter target;
        ASSERT_EQ(g.events->SetNotifyWindow(&target, kGraphNotify, 0), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }));

        env.pullOut(6, how);
        ASSERT_TRUE(testsupport::waitUntil([&] { return target.count(kGraphNotify) >= 1; }));
        testsupport::waitUntil([] { return false; }, 200); // room for a wrong second event
        EXPECT_EQ(drainEvents(g.events).codes, std::vector<LONG>{EC_DEVICE_LOST});
        ASSERT_EQ(g.control->Stop(), S_OK);
        EXPECT_FALSE(env.camera().unmappedWhileStreaming());
        EXPECT_EQ(env.camera().mappedBuffers(), 0);
        EXPECT_EQ(env.camera().openDescriptors(), 0);
    }
}

// Put back, the camera is listed again and a new filter streams from it.
TEST(DeviceLost, PutBackTheCameraStreamsAgainFromANewFilter)
{
    testsupport::SimulatedEnvironment env;
    env.pullOut();
    EXPECT_FALSE(testsupport::findVideoDevice("USB Camera"));
    env.plugIn();
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }));
    EXPECT_EQ(g.control->Stop(), S_OK);
}

TEST(DeviceLost, VirtualMachineDisappearsMidStream)
{
    ComPtr<IMoniker> device = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    MessageCounter target;
    ASSERT_EQ(g.events->SetNotifyWindow(&target, kGraphNotify, 0), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }));

    dshow::virtualcam::setPresent(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.count(kGraphNotify) >= 1; }));
    const int atLoss = recorder.count();
    testsupport::waitUntil([] { return false; }, 150);
    EXPECT_EQ(recorder.count(), atLoss);
    EXPECT_EQ(target.count(kGraphNotify), 1);

    LONG code;
    LONG_PTR p1, p2;
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    // param1 is the capture filter, with a reference FreeEventParams gives back.
    EXPECT_EQ(reinterpret_cast<IUnknown *>(p1), static_cast<IUnknown *>(g.source.get()));
    EXPECT_EQ(p2, 0); // removed
    EXPECT_EQ(g.events->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(g.control->Run(), HRESULT_DEVICE_NOT_CONNECTED);
    dshow::virtualcam::setPresent(true);
    EXPECT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.control->Stop(), S_OK);
}
