// SPDX-License-Identifier: GPL-2.0-or-later
// The device catalogue, filled from the system device enumerator.
#include "capture/VCapDevices.h"

#include <algorithm>

namespace {

// Made on first use so that it goes away before the filter-graph layer's own statics.
TCapDeviceList &videoList()
{
    static TCapDeviceList list;
    return list;
}

bool isBlank(const std::string &s)
{
    // Also true for an empty string. Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and
    // above never count as blank; only spaces and control characters do.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c <= ' ';
    });
}

} // namespace

TCapDeviceList &VideoDevices() { return videoList(); }

void RefreshDeviceLists()
{
    vcap::enumerateCategory(VideoDevices(), CLSID_VideoInputDeviceCategory);
}

void ClearDeviceLists()
{
    videoList().clear();
}

dshow::ComPtr<IMoniker> FindDeviceMoniker(const TCapDeviceList &list, const std::string &name)
{
    // The first match wins; names from one fill are unique, so at most one entry can match.
    for (const TCapDeviceInfo &info : list)
        if (info.DisplayName == name)
            return info.Moniker;
    return nullptr;
}

namespace vcap {

std::string readBagString(IPropertyBag *bag, const char16_t *name)
{
    VARIANT var;
    VariantInit(&var);
    // VT_BSTR asks the bag for a string, and the type is checked again after Read because the bag
    // may answer with another; VariantClear runs on every path and frees whatever was returned.
    var.vt = VT_BSTR;
    std::string text;
    if (bag->Read(name, &var, nullptr) == S_OK && var.vt == VT_BSTR)
        text = dshow::toUtf8(var.bstrVal);
    VariantClear(&var);
    return text;
}

void enumerateCategory(TCapDeviceList &list, const CLSID &category)
{
    list.clear();
    dshow::ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_ICreateDevEnum,
                                devEnum.putVoid())))
        return;
    enumerateCategory(list, devEnum.get(), category);
}

void enumerateCategory(TCapDeviceList &list, ICreateDevEnum *devEnum, const CLSID &category)
{
    list.clear();
    if (devEnum == nullptr)
        return;

    dshow::ComPtr<IEnumMoniker> monikers;
    // S_FALSE means an empty category.
    if (devEnum->CreateClassEnumerator(category, monikers.put(), 0) != S_OK || !monikers)
        return;

    dshow::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        // A null moniker ends the walk even though Next reported S_OK.
        if (!moniker)
            break;
        dshow::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()))
            || !bag)
            continue;

        const std::string name = readBagString(bag.get(), u"FriendlyName");
        if (isBlank(name))
            continue;

        // n is one more than the entries already carrying this Name: the first "Cam" stays "Cam",
        // and the third becomes "Cam (3)". The count compares Name, not DisplayName.
        const auto n = 1 + std::count_if(list.begin(), list.end(),
                                         [&name](const TCapDeviceInfo &e) { return e.Name == name; });
        std::string displayName = name;
        if (n > 1)
            displayName += " (" + std::to_string(n) + ")";
        list.push_back(TCapDeviceInfo{name, displayName, moniker});
    }
}

} // namespace vcap
