// SPDX-License-Identifier: GPL-2.0-or-later
// The system device enumerator's interfaces: categories, monikers and their property bags.
#pragma once

#include "platform/dshow/Unknown.h"
#include "platform/dshow/Variant.h"

struct IBindCtx;  // never needed: pass null
struct IErrorLog; // never needed: pass null

// A property bag of one device. Properties: "FriendlyName" and "DevicePath" (VT_BSTR).
struct IPropertyBag : IUnknown
{
    // var->vt on entry is the type wanted: VT_EMPTY or VT_BSTR (anything else:
    // DISP_E_TYPEMISMATCH). E_INVALIDARG for an unknown name, E_POINTER for null arguments.
    virtual HRESULT Read(LPCOLESTR name, VARIANT *var, IErrorLog *log) = 0;
    virtual HRESULT Write(LPCOLESTR name, VARIANT *var) = 0; // E_NOTIMPL: the bag is read-only
};

// Names one device of a category.
struct IMoniker : IUnknown
{
    // IID_IBaseFilter gives the device's capture filter, a new one at every call.
    // Fails with HRESULT_DEVICE_NOT_CONNECTED when the device has gone, E_NOINTERFACE for other ids.
    virtual HRESULT BindToObject(IBindCtx *ctx, IMoniker *left, REFIID iid, void **out) = 0;
    // IID_IPropertyBag gives the device's properties; E_NOINTERFACE for other ids.
    virtual HRESULT BindToStorage(IBindCtx *ctx, IMoniker *left, REFIID iid, void **out) = 0;
    // "@device:pnp:" followed by the device path, in task memory (CoTaskMemFree).
    virtual HRESULT GetDisplayName(IBindCtx *ctx, IMoniker *left, LPOLESTR *name) = 0;
};

struct IEnumMoniker : IUnknown
{
    // S_OK when count monikers were returned, S_FALSE when fewer (the end).
    virtual HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker **out) = 0;
};

struct ICreateDevEnum : IUnknown
{
    // S_OK with an enumerator when the category has devices; S_FALSE and a null enumerator
    // when it has none (audio input and compressor categories are always empty here).
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD flags) = 0;
};
