// SPDX-License-Identifier: GPL-2.0-or-later
// The class registry behind CoCreateInstance.
#include "platform/dshow/Com.h"

#include "platform/dshow/CaptureGraphBuilder.h"
#include "platform/dshow/DeviceEnumerator.h"
#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/SampleGrabberFilter.h"
#include "platform/dshow/Tees.h"
#include "platform/dshow/VideoRenderer.h"

namespace {

using dshow::ComPtr;

struct ClassEntry
{
    // The table holds references to the class id constants themselves, so the entries compare
    // against those GUID objects rather than copies.
    const GUID &clsid;
    // The name asked of the failure injection before an object of this class is made.
    const char *injectionName;
    ComPtr<IUnknown> (*make)();
};

// T derives from IUnknown along several interface lines, so the object is converted through Itf to
// pick one IUnknown and avoid an ambiguous conversion.
template <class T, class Itf>
ComPtr<IUnknown> make()
{
    auto object = dshow::makeCom<T>();
    return ComPtr<IUnknown>(static_cast<Itf *>(object.get()));
}

// Two ids build a VideoRenderer and share one injection name, so injecting
// "CoCreateInstance(CLSID_VideoRenderer)" fails both of them.
const ClassEntry kClasses[] = {
    {CLSID_FilterGraph, "CoCreateInstance(CLSID_FilterGraph)", &make<dshow::FilterGraph, IGraphBuilder>},
    {CLSID_CaptureGraphBuilder2, "CoCreateInstance(CLSID_CaptureGraphBuilder2)",
     &make<dshow::CaptureGraphBuilder, ICaptureGraphBuilder2>},
    {CLSID_SystemDeviceEnum, "CoCreateInstance(CLSID_SystemDeviceEnum)",
     &make<dshow::SystemDeviceEnumerator, ICreateDevEnum>},
    {CLSID_SmartTee, "CoCreateInstance(CLSID_SmartTee)", &make<dshow::SmartTee, IBaseFilter>},
    {CLSID_InfTee, "CoCreateInstance(CLSID_InfTee)", &make<dshow::InfiniteTee, IBaseFilter>},
    {CLSID_SampleGrabber, "CoCreateInstance(CLSID_SampleGrabber)", &make<dshow::SampleGrabberFilter, IBaseFilter>},
    {CLSID_VideoRenderer, "CoCreateInstance(CLSID_VideoRenderer)", &make<dshow::VideoRenderer, IBaseFilter>},
    {CLSID_VideoRendererDefault, "CoCreateInstance(CLSID_VideoRenderer)", &make<dshow::VideoRenderer, IBaseFilter>},
};

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Entries are searched in table order and the first matching class id is used.
    for (const ClassEntry &c : kClasses) {
        if (c.clsid != clsid)
            continue;
        // The injected failure is checked before the object is made, so a simulated failure never
        // creates anything.
        if (auto hr = dshow::injectedFailure(c.injectionName))
            return *hr;
        ComPtr<IUnknown> object = c.make();
        return object->QueryInterface(iid, out);
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoInitialize(void *)
{
    return S_OK;
}

void CoUninitialize()
{
}
