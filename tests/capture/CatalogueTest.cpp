// SPDX-License-Identifier: GPL-2.0-or-later
// The device catalogue's display names and the search for the Tavo capture machine.
#include "FakeDevices.h"

#include "app/CaptureSetup.h"
#include "capture/VCapDevices.h"

#include <gtest/gtest.h>

namespace {

using fakedev::Device;

TEST(DeviceCatalogue, DuplicateNamesAreNumberedAndBlankNamesSkipped)
{
    const auto devEnum = fakedev::makeEnumerator({
        {"USB Camera", "path-a"},
        {"   ", "path-blank"},
        {"Other", "path-b"},
        {"USB Camera", "path-c"},
        {std::nullopt, "path-unreadable"},
        {"", "path-empty"},
        {"USB Camera", "path-d"},
        {" USB Camera", "path-e"},   // a different name: not trimmed when stored
    });
    TCapDeviceList list;
    vcap::enumerateCategory(list, devEnum.get(), CLSID_VideoInputDeviceCategory);

    static const struct {
        const char *name;
        const char *displayName;
        const char *path;
    } expected[] = {
        {"USB Camera", "USB Camera", "path-a"},
        {"Other", "Other", "path-b"},
        {"USB Camera", "USB Camera (2)", "path-c"},
        {"USB Camera", "USB Camera (3)", "path-d"},
        {" USB Camera", " USB Camera", "path-e"},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Name, expected[i].name) << i;
        EXPECT_EQ(list[i].DisplayName, expected[i].displayName) << i;
        EXPECT_EQ(fakedev::pathOf(list[i].Moniker.get()), expected[i].path) << i;
    }

    // Lookup is by display name, exact and case-sensitive; the plain name is the first device.
    EXPECT_EQ(fakedev::pathOf(FindDeviceMoniker(list, "USB Camera").get()), "path-a");
    EXPECT_EQ(fakedev::pathOf(FindDeviceMoniker(list, "USB Camera (3)").get()), "path-d");
    EXPECT_FALSE(FindDeviceMoniker(list, "usb camera"));
    EXPECT_FALSE(FindDeviceMoniker(list, ""));
    EXPECT_FALSE(FindDeviceMoniker(TCapDeviceList{}, "USB Camera"));

    // An empty category leaves the list empty, whatever it held before.
    vcap::enumerateCategory(list, devEnum.get(), CLSID_AudioInputDeviceCategory);
    EXPECT_TRUE(list.empty());
}

TEST(CaptureMachine, MatchedOnlyByLowerCaseIdentifiers)
{
    static const struct {
        const char *path;
        bool match;
    } cases[] = {
        {"\\\\?\\usb#vid_055f&pid_c211#5&1a#{65e8773d}\\global", true},
        {"\\\\?\\usb#vid_055f&pid_c212#5&1a#{65e8773d}\\global", true},
        {"pid_c212 then vid_055f", true},
        {"\\\\?\\usb#VID_055F&PID_C211#5&1a", false},
        {"\\\\?\\usb#vid_055f&PID_C211#5&1a", false},
        {"\\\\?\\usb#vid_055f&pid_c213#5&1a", false},
        {"\\\\?\\usb#vid_055e&pid_c211#5&1a", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(capturesetup::isCaptureMachinePath(c.path), c.match) << c.path;
}

TEST(CaptureMachine, FirstMatchEndsTheSearchAndNamesTheMachine)
{
    CaptureMachineName = "stale";
    auto devEnum = fakedev::makeEnumerator({
        {"Webcam", "usb#vid_046d&pid_0825#1"},
        {"Tavo A", "usb#vid_055f&pid_c212#2"},
        {"Tavo B", "usb#vid_055f&pid_c211#3"},
    });
    EXPECT_TRUE(capturesetup::findCaptureMachineIn(devEnum.get()));
    EXPECT_EQ(CaptureMachineName, "Tavo A");

    // No match: false, and the name is the last device looked at.
    devEnum = fakedev::makeEnumerator({
        {"Webcam", "usb#vid_046d&pid_0825#1"},
        {"Shouting", "usb#VID_055F&PID_C211#2"},
    });
    EXPECT_FALSE(capturesetup::findCaptureMachineIn(devEnum.get()));
    EXPECT_EQ(CaptureMachineName, "Shouting");

    // No video input devices at all.
    devEnum = fakedev::makeEnumerator({});
    EXPECT_FALSE(capturesetup::findCaptureMachineIn(devEnum.get()));
}

// "[Capture] Cameras=" adds cameras to the capture machine; what it cannot read is left out.
TEST(CaptureMachine, TheCamerasSettingAddsPairsOrEveryUsbCamera)
{
    static const struct {
        const char *setting;
        const char *path;
        bool accepted;
    } cases[] = {
        {"", "\\\\?\\usb#vid_055f&pid_c211#1", true}, // the capture machine always
        {"", "\\\\?\\usb#vid_046d&pid_0825#1", false},
        {"046d:0825", "\\\\?\\usb#vid_046d&pid_0825#1", true},
        {"046D:0825, 32e4:9230", "\\\\?\\usb#vid_32e4&pid_9230#7", true}, // capitals, a list
        {"046d:0825;32e4:9230", "\\\\?\\usb#vid_32e4&pid_9231#7", false},
        {"046d-0825 46d:825 zzzz:0825", "\\\\?\\usb#vid_046d&pid_0825#1", false}, // unreadable entries
        {"any", "\\\\?\\usb#vid_1234&pid_abcd#2", true},
        {"ANY", "/dev/video7", false}, // not a USB camera
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(capturesetup::isAcceptedPath(c.path, capturesetup::parseCameras(QString::fromLatin1(c.setting))),
                  c.accepted)
            << c.path;
    }
}

TEST(CaptureMachine, TheChosenCameraWinsWhenItIsAttached)
{
    auto devEnum = fakedev::makeEnumerator({
        {"Tavo A", "usb#vid_055f&pid_c212#2"},
        {"Tavo B", "usb#vid_055f&pid_c211#3"},
    });
    EXPECT_TRUE(capturesetup::findCaptureMachineIn(devEnum.get(), "usb#vid_055f&pid_c211#3"));
    EXPECT_EQ(CaptureMachineName, "Tavo B");
    // Chosen but not attached: the first one, as without a choice.
    devEnum = fakedev::makeEnumerator({
        {"Tavo A", "usb#vid_055f&pid_c212#2"},
        {"Webcam", "usb#vid_046d&pid_0825#1"},
    });
    EXPECT_TRUE(capturesetup::findCaptureMachineIn(devEnum.get(), "usb#vid_055f&pid_c211#3"));
    EXPECT_EQ(CaptureMachineName, "Tavo A");
}

} // namespace
