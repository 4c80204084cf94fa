// SPDX-License-Identifier: GPL-2.0-or-later
// The device watch: the folders' names compared once a second, and the virtual machine's own notices.
#include "platform/dshow/DShow.h"
#include "platform/dshow/DeviceWatch.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(DeviceWatch, ATestSysfsIsLookedAtAndAChangeIsSeenOnce)
{
    testsupport::SimulatedEnvironment env;
    dshow::DeviceWatch watch;
    EXPECT_EQ(watch.method(), dshow::DeviceWatch::Method::Polling);
    int changes = 0;
    QObject::connect(&watch, &dshow::DeviceWatch::changed, [&] { ++changes; });

    EXPECT_FALSE(watch.pollOnce());
    env.sysfs().removeCamera();
    EXPECT_TRUE(watch.pollOnce());
    EXPECT_FALSE(watch.pollOnce());
    env.sysfs().addCamera();
    // The watch's own timer notices within a second or so.
    EXPECT_TRUE(testsupport::waitUntil([&] { return changes == 1; }, 2500));
    testsupport::waitUntil([] { return false; }, 1200);
    EXPECT_EQ(changes, 1);
}

TEST(DeviceWatch, TheVirtualMachineTellsEveryWatchAtOnce)
{
    dshow::DeviceWatch first;
    dshow::DeviceWatch second;
    int changes = 0;
    for (dshow::DeviceWatch *w : {&first, &second})
        QObject::connect(w, &dshow::DeviceWatch::changed, [&] { ++changes; });
    dshow::virtualcam::setPresent(false);
    dshow::virtualcam::setPresent(false); // no change, no notice
    EXPECT_TRUE(testsupport::waitUntil([&] { return changes == 2; }, 500));
    dshow::virtualcam::setPresent(true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return changes == 4; }, 500));
}
