// SPDX-License-Identifier: GPL-2.0-or-later
// Stopping a running V4L2 camera: the streaming thread is woken out of its wait, not waited for.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using dshow::ComPtr;
using testsupport::FrameRecorder;
using testsupport::PreviewGraph;

TEST(StreamStop, StopWakesTheNamedStreamingThreadOutOfItsPoll)
{
    testsupport::SimulatedEnvironment env(2); // a frame every 500 ms: the thread mostly waits
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return env.camera().waitingInPoll(); }));
    const int woken = env.camera().pollsEndedByOtherDescriptors();

    ASSERT_EQ(g.control->Stop(), S_OK);
    // The wait ended on the wake descriptor beside the camera's, not on a frame or its timeout.
    EXPECT_EQ(env.camera().pollsEndedByOtherDescriptors(), woken + 1);
    EXPECT_FALSE(env.camera().unmappedWhileStreaming());
    EXPECT_EQ(env.camera().openDescriptors(), 0);
    EXPECT_EQ(recorder.frames().front().threadName, "vx-stream");

    // A stop's wake does not linger into the next run: frames come again.
    const int before = recorder.count();
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.count() > before; }));
    ASSERT_EQ(g.control->Stop(), S_OK);
}
