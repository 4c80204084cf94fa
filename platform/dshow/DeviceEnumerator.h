// SPDX-License-Identifier: GPL-2.0-or-later
// The system device enumerator with its monikers and property bags.
#pragma once

#include "platform/dshow/ComObject.h"
#include "platform/dshow/DeviceCatalog.h"
#include "platform/dshow/DeviceInterfaces.h"

namespace dshow {

// It keeps no state, so every CreateClassEnumerator call reads the device list anew.
class SystemDeviceEnumerator final : public RefCounted, public ICreateDevEnum
{
public:
    DSHOW_COM_METHODS
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD flags) override;

protected:
    IUnknown *interfaceFor(REFIID iid) override;
};

// Holds one device entry; every BindToObject call opens the device again through the entry's open
// function.
class DeviceMoniker final : public RefCounted, public IMoniker
{
public:
    explicit DeviceMoniker(VideoDeviceEntry entry);
    DSHOW_COM_METHODS
    HRESULT BindToObject(IBindCtx *ctx, IMoniker *left, REFIID iid, void **out) override;
    HRESULT BindToStorage(IBindCtx *ctx, IMoniker *left, REFIID iid, void **out) override;
    HRESULT GetDisplayName(IBindCtx *ctx, IMoniker *left, LPOLESTR *name) override;

protected:
    IUnknown *interfaceFor(REFIID iid) override;

private:
    // Owns the entry's open function together with whatever that function captured.
    VideoDeviceEntry entry_;
};

// Its strings are fixed when it is made; reads never change the bag.
class DevicePropertyBag final : public RefCounted, public IPropertyBag
{
public:
    // Leaving serialNumber at its empty default means "SerialNumber" cannot be read.
    DevicePropertyBag(std::u16string friendlyName, std::u16string devicePath, std::u16string serialNumber = {});
    DSHOW_COM_METHODS
    HRESULT Read(LPCOLESTR name, VARIANT *var, IErrorLog *log) override;
    HRESULT Write(LPCOLESTR name, VARIANT *var) override;

protected:
    IUnknown *interfaceFor(REFIID iid) override;

private:
    const std::u16string friendlyName_;
    const std::u16string devicePath_;
    const std::u16string serialNumber_; // "SerialNumber", read only when there is one
};

} // namespace dshow
