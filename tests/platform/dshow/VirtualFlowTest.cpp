// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual capture machine's drawn flow: cells moved by speed x time, frames timed as drawn.
#include "platform/dshow/VirtualCameraDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::vector<BYTE> frameAt(double px_s, double seconds, std::int64_t *due_us = nullptr)
{
    setenv("VENULUX_VIRTUAL_FLOW_PX_S", std::to_string(px_s).c_str(), 1);
    dshow::VirtualCameraDevice device;
    dshow::CaptureMode mode{640, 480, 333333, 333333, 2000000};
    EXPECT_EQ(device.start(mode, 0), S_OK);
    EXPECT_EQ(dshow::VirtualCameraDevice::flowSpeed(), px_s);
    std::vector<BYTE> frame;
    device.drawFrameAt(0, seconds, frame);
    if (due_us) {
        // Two frames from the stream itself: their times are one period apart.
        HRESULT error = S_OK;
        EXPECT_EQ(device.nextFrame(frame, error), dshow::CaptureDevice::Next::Frame);
        const std::int64_t first = device.sentFrame().capture_us;
        EXPECT_EQ(device.nextFrame(frame, error), dshow::CaptureDevice::Next::Frame);
        *due_us = device.sentFrame().capture_us - first;
        device.drawFrameAt(0, seconds, frame);
    }
    unsetenv("VENULUX_VIRTUAL_FLOW_PX_S");
    return frame;
}

TEST(VirtualFlow, CellsMoveBySpeedTimesTime)
{
    // The picture depends on speed x time alone: 120 px/s for 0.5 s is 60 px/s for 1 s.
    EXPECT_EQ(frameAt(120, 0.5), frameAt(60, 1.0));
    EXPECT_EQ(frameAt(0, 0.0), frameAt(0, 3.0)); // no flow: nothing moves
    EXPECT_NE(frameAt(120, 0.0), frameAt(120, 1.0 / 30));

    std::int64_t period_us = 0;
    frameAt(120, 0.0, &period_us);
    EXPECT_NEAR(period_us, 33333, 1); // 33 333.3 us, each time truncated to the microsecond
}

TEST(VirtualFlow, SpeedOutsideItsRangeTakesTheDefault)
{
    for (const char *v : {"-1", "5000", "fast"}) {
        setenv("VENULUX_VIRTUAL_FLOW_PX_S", v, 1);
        EXPECT_EQ(dshow::VirtualCameraDevice::flowSpeed(), 120.0) << v;
    }
    unsetenv("VENULUX_VIRTUAL_FLOW_PX_S");
    EXPECT_EQ(dshow::VirtualCameraDevice::flowSpeed(), 120.0);
}

} // namespace
