// SPDX-License-Identifier: GPL-2.0-or-later
// The video input devices present now: V4L2 cameras and, when enabled, the virtual capture machine.
#pragma once

#include "platform/dshow/CaptureDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dshow {

struct VideoDeviceEntry
{
    std::string friendlyName; // UTF-8
    std::string devicePath;   // "\\?\usb#vid_xxxx&pid_xxxx#...#{...}\global", lower case
    std::string serialNumber; // the USB serial number, empty when the device has none
    // Opens the device for a new capture filter; HRESULT_DEVICE_NOT_CONNECTED once it has gone.
    std::function<HRESULT(std::unique_ptr<CaptureDevice> &)> open;
};

// V4L2 cameras first (by node number), then the virtual capture machine.
std::vector<VideoDeviceEntry> videoInputDevices();

// The V4L2 cameras of the current environment (V4l2Io.h).
std::vector<VideoDeviceEntry> v4l2Cameras();

} // namespace dshow
