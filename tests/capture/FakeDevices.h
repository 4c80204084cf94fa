// SPDX-License-Identifier: GPL-2.0-or-later
// A small stand-in device enumerator for catalogue tests: devices by friendly name and path.
#pragma once

#include "platform/dshow/DShow.h"

#include <optional>
#include <string>
#include <vector>

namespace fakedev {

struct Device
{
    std::optional<std::string> friendlyName;   // nullopt: the property cannot be read
    std::string devicePath;
};

// An enumerator whose video input category lists `devices` in order; other categories are
// empty (S_FALSE).
dshow::ComPtr<ICreateDevEnum> makeEnumerator(const std::vector<Device> &devices);

// The device path a moniker of makeEnumerator stands for.
std::string pathOf(IMoniker *moniker);

} // namespace fakedev
