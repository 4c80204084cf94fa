// SPDX-License-Identifier: GPL-2.0-or-later
// Listing device categories as monikers, binding them to capture filters and property bags.
#include "platform/dshow/DeviceEnumerator.h"

#include "platform/dshow/CaptureSource.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FailureInjection.h"

namespace dshow {

// ---- SystemDeviceEnumerator ----

IUnknown *SystemDeviceEnumerator::interfaceFor(REFIID iid)
{
    // Both ids give the same ICreateDevEnum pointer, which is also the object's IUnknown.
    if (iid == IID_IUnknown || iid == IID_ICreateDevEnum)
        return static_cast<ICreateDevEnum *>(this);
    return nullptr;
}

HRESULT SystemDeviceEnumerator::CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD)
{
    // Cleared before the injection check, so an injected failure also leaves *out null.
    if (out)
        *out = nullptr;
    // The injected failure takes precedence over the null-pointer check.
    if (auto hr = injectedFailure("ICreateDevEnum::CreateClassEnumerator"))
        return *hr;
    if (!out)
        return E_POINTER;
    // Only video input has devices here; every other category is empty.
    if (category != CLSID_VideoInputDeviceCategory)
        return S_FALSE;
    // Devices are listed afresh at every call, so the monikers reflect the devices present when
    // the enumeration is created.
    std::vector<ComPtr<IMoniker>> monikers;
    for (VideoDeviceEntry &e : videoInputDevices())
        monikers.push_back(makeCom<DeviceMoniker>(std::move(e)));
    // No devices gives S_FALSE with a null enumerator, just like a category that has no devices.
    if (monikers.empty())
        return S_FALSE;
    *out = makeCom<MonikerEnumerator>(std::move(monikers)).detach();
    return S_OK;
}

// ---- DeviceMoniker ----

DeviceMoniker::DeviceMoniker(VideoDeviceEntry entry) : entry_(std::move(entry)) {}

IUnknown *DeviceMoniker::interfaceFor(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_IMoniker)
        return static_cast<IMoniker *>(this);
    return nullptr;
}

HRESULT DeviceMoniker::BindToObject(IBindCtx *, IMoniker *, REFIID iid, void **out)
{
    if (out)
        *out = nullptr;
    if (auto hr = injectedFailure("IMoniker::BindToObject"))
        return *hr;
    if (!out)
        return E_POINTER;
    // Ids other than those of the filter family are refused before the device is opened, so asking
    // for such an id never touches the camera.
    if (iid != IID_IBaseFilter && iid != IID_IUnknown && iid != IID_IMediaFilter && iid != IID_IPersist)
        return E_NOINTERFACE;
    std::unique_ptr<CaptureDevice> device;
    // An entry without an open function fails with E_FAIL; a device that has gone reports
    // HRESULT_DEVICE_NOT_CONNECTED through open.
    const HRESULT hr = entry_.open ? entry_.open(device) : E_FAIL;
    if (FAILED(hr))
        return hr;
    // A successful open that produces no device still fails.
    if (!device)
        return E_FAIL;
    // Each bind builds a new capture filter that takes ownership of the opened device.
    auto filter = makeCom<CaptureSource>(std::move(device), fromUtf8(entry_.friendlyName));
    return filter->QueryInterface(iid, out);
}

HRESULT DeviceMoniker::BindToStorage(IBindCtx *, IMoniker *, REFIID iid, void **out)
{
    if (out)
        *out = nullptr;
    if (auto hr = injectedFailure("IMoniker::BindToStorage"))
        return *hr;
    if (!out)
        return E_POINTER;
    // Each call gives a new bag holding UTF-16 copies of the entry's strings.
    if (iid != IID_IPropertyBag)
        return E_NOINTERFACE;
    *out = static_cast<IPropertyBag *>(
        makeCom<DevicePropertyBag>(fromUtf8(entry_.friendlyName), fromUtf8(entry_.devicePath),
                                   fromUtf8(entry_.serialNumber))
            .detach());
    return S_OK;
}

HRESULT DeviceMoniker::GetDisplayName(IBindCtx *, IMoniker *, LPOLESTR *name)
{
    if (!name)
        return E_POINTER;
    *name = taskString(u"@device:pnp:" + fromUtf8(entry_.devicePath));
    return *name ? S_OK : E_OUTOFMEMORY;
}

// ---- DevicePropertyBag ----

DevicePropertyBag::DevicePropertyBag(std::u16string friendlyName, std::u16string devicePath,
                                     std::u16string serialNumber)
    : friendlyName_(std::move(friendlyName)), devicePath_(std::move(devicePath)),
      serialNumber_(std::move(serialNumber))
{
}

IUnknown *DevicePropertyBag::interfaceFor(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_IPropertyBag)
        return static_cast<IPropertyBag *>(this);
    return nullptr;
}

HRESULT DevicePropertyBag::Read(LPCOLESTR name, VARIANT *var, IErrorLog *)
{
    if (auto hr = injectedFailure("IPropertyBag::Read"))
        return *hr;
    if (!name || !var)
        return E_POINTER;
    const std::u16string_view key(name);
    const std::u16string *value = nullptr;
    // Names must match exactly; "SerialNumber" is found only when the serial is non-empty,
    // otherwise it fails with E_INVALIDARG like an unknown name.
    if (key == u"FriendlyName")
        value = &friendlyName_;
    else if (key == u"DevicePath")
        value = &devicePath_;
    else if (key == u"SerialNumber" && !serialNumber_.empty())
        value = &serialNumber_;
    if (!value)
        return E_INVALIDARG;
    // This check comes after the name lookup, so an unknown name gives E_INVALIDARG whatever the
    // variant's type.
    if (var->vt != VT_EMPTY && var->vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    // The string is copied with its explicit length; on success the caller owns the BSTR stored in
    // var.
    BSTR s = SysAllocStringLen(value->data(), UINT(value->size()));
    if (!s)
        return E_OUTOFMEMORY;
    var->vt = VT_BSTR;
    var->bstrVal = s;
    return S_OK;
}

HRESULT DevicePropertyBag::Write(LPCOLESTR, VARIANT *)
{
    return E_NOTIMPL;
}

} // namespace dshow
