// SPDX-License-Identifier: GPL-2.0-or-later
// Cut-short Motion-JPEG frames are dropped and counted, never passed on with a grey remainder.
#include "platform/dshow/DShow.h"
#include "platform/dshow/V4l2Camera.h"
#include "platform/dshow/VirtualCamera.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

using dshow::ComPtr;
using testsupport::FrameRecorder;
using testsupport::PreviewGraph;
using testsupport::SimulatedCamera;
using testsupport::SimulatedEnvironment;
using testsupport::waitUntil;

namespace {

// The last row of the picture (the first of the bottom-up DIB) is a uniform mid grey: what a
// decoder leaves where the data of a cut-short frame ran out.
bool greyBottom(const std::vector<BYTE> &dib, LONG width)
{
    for (LONG x = 0; x < width * 3; ++x)
        if (std::abs(int(dib[std::size_t(x)]) - 128) > 6)
            return false;
    return true;
}

struct Machine
{
    const char *name;
    std::function<std::unique_ptr<SimulatedEnvironment>()> environment; // null: the virtual machine
    std::function<void(SimulatedEnvironment *)> cutEverySecond;
    std::function<void(SimulatedEnvironment *)> cutNone;
};

} // namespace

TEST(DamagedFrames, EverySecondFrameCutShortNeverReachesTheGrabber)
{
    const Machine machines[] = {
        {"USB Camera, cut where it fell",
         [] { return std::make_unique<SimulatedEnvironment>(30, SimulatedCamera::Format::Mjpeg); },
         [](auto *env) { env->camera().cutShortFrames(2, SimulatedCamera::Cut::NoEnd); },
         [](auto *env) { env->camera().cutShortFrames(0); }},
        {"USB Camera, end marker after the cut",
         [] { return std::make_unique<SimulatedEnvironment>(30, SimulatedCamera::Format::Mjpeg); },
         [](auto *env) { env->camera().cutShortFrames(2, SimulatedCamera::Cut::EndMarkerKept); },
         [](auto *env) { env->camera().cutShortFrames(0); }},
        {dshow::virtualcam::kFriendlyName, [] { return nullptr; },
         [](auto *) { dshow::virtualcam::setCutShort(2); }, [](auto *) { dshow::virtualcam::setCutShort(0); }},
    };
    for (const Machine &m : machines) {
        SCOPED_TRACE(m.name);
        auto env = m.environment();
        ComPtr<IMoniker> device = testsupport::findVideoDevice(env ? "USB Camera" : dshow::virtualcam::kFriendlyName);
        ASSERT_TRUE(device);
        FrameRecorder recorder;
        PreviewGraph g;
        g.width = 320;
        g.height = 240;
        ASSERT_EQ(g.build(device, &recorder), S_OK);
        m.cutEverySecond(env.get());
        testsupport::LogCounter log;
        ASSERT_EQ(g.control->Run(), S_OK);
        const bool enough = waitUntil([&] { return recorder.count() >= 8; }, 10000);
        ASSERT_EQ(g.control->Stop(), S_OK);
        m.cutNone(env.get());
        ASSERT_TRUE(enough);

        // Frames 0, 2, 4 ... were cut: only odd ones come through, each whole.
        std::set<std::uint32_t> stamps;
        for (const FrameRecorder::Frame &f : recorder.frames()) {
            ASSERT_EQ(f.bytes.size(), std::size_t(dshow::dibStride(320, 24)) * 240);
            const auto stamp = dshow::virtualcam::readFrameStampDib(f.bytes.data(), 320, 240);
            ASSERT_TRUE(stamp.has_value());
            EXPECT_EQ(*stamp % 2, 1u) << "frame " << *stamp << " was cut short";
            EXPECT_FALSE(greyBottom(f.bytes, 320)) << "frame " << *stamp;
            stamps.insert(*stamp);
        }
        EXPECT_EQ(stamps.size(), recorder.frames().size());
        // Told once per stream, not once per frame.
        EXPECT_EQ(log.count("venulux.dshow", QtWarningMsg, QStringLiteral("dropped as damaged")), 1);
    }
}

// The camera's own Motion-JPEG is what streams; each damaged frame is counted.
TEST(DamagedFrames, MjpegCameraStreamsItsOwnFramesAndCountsTheDamagedOnes)
{
    auto io = std::make_shared<SimulatedCamera>("USB Camera", 30, SimulatedCamera::Format::Mjpeg);
    HRESULT hr = E_FAIL;
    auto camera = dshow::V4l2Camera::probe(io, SimulatedCamera::node(), hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(camera->modes().size(), 2u);
    ASSERT_EQ(camera->start(camera->modes()[camera->defaultMode()], 333333), S_OK);
    io->cutShortFrames(3);
    std::vector<BYTE> frame;
    int whole = 0;
    for (int calls = 0; whole < 4 && calls < 500; ++calls) {
        HRESULT error = S_OK;
        const auto next = camera->nextFrame(frame, error);
        ASSERT_NE(next, dshow::CaptureDevice::Next::Failed);
        ASSERT_NE(next, dshow::CaptureDevice::Next::Lost);
        if (next == dshow::CaptureDevice::Next::Frame) {
            ++whole;
            // Decoded here: the picture's own colour, bottom-up, blue first.
            EXPECT_NEAR(frame[0], SimulatedCamera::kMjpegColour[2], 8);
            EXPECT_NEAR(frame[2], SimulatedCamera::kMjpegColour[0], 8);
        }
    }
    camera->stop();
    ASSERT_EQ(whole, 4);
    const int sent = io->framesDelivered();
    EXPECT_EQ(camera->damagedFrames(), std::uint64_t((sent + 2) / 3)); // frames 0, 3, 6 ...
}
