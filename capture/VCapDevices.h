// SPDX-License-Identifier: GPL-2.0-or-later
// The device catalogue: video capture devices, with unique display names.
#pragma once

#include "platform/dshow/DShow.h"

#include <string>
#include <vector>

struct TCapDeviceInfo
{
    std::string Name;          // "FriendlyName" exactly as read (UTF-8)
    std::string DisplayName;   // Name, or "Name (n)" for the n-th device of that name
    dshow::ComPtr<IMoniker> Moniker;
};

// Each list owns its entries; monikers stay valid until the next refill.
using TCapDeviceList = std::vector<TCapDeviceInfo>;

TCapDeviceList &VideoDevices();

// Refills the list; a category that cannot be enumerated leaves it empty.
void RefreshDeviceLists();
void ClearDeviceLists();

// The moniker of the first entry whose DisplayName is exactly name; null when there is none.
dshow::ComPtr<IMoniker> FindDeviceMoniker(const TCapDeviceList &list, const std::string &name);

namespace vcap {

// Fills one list from one device category (clears it first), through the system device
// enumerator or the one given.
void enumerateCategory(TCapDeviceList &list, const CLSID &category);
void enumerateCategory(TCapDeviceList &list, ICreateDevEnum *devEnum, const CLSID &category);

// One string property of a bag; empty when it cannot be read.
std::string readBagString(IPropertyBag *bag, const char16_t *name);

// "vid_xxxx&pid_xxxx" of a USB device path; empty for any other (VCapReplug.cpp).
std::string productOfPath(const std::string &devicePath);

} // namespace vcap
