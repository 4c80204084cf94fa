// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the filter-graph tests.
#include "tests/platform/dshow/DShowTestSupport.h"

#include <cstring>

#include <pthread.h>

namespace testsupport {

// Only IUnknown and ISampleGrabberCB are answered, both with the same pointer. Any other interface
// nulls the output and reports E_NOINTERFACE.
HRESULT FrameRecorder::QueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *out = static_cast<ISampleGrabberCB *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Called by the grabber on the streaming thread. The bytes are copied so the frame outlives the
// call, and the thread's id and name are kept so tests can check which thread delivered each
// frame.
HRESULT FrameRecorder::BufferCB(double sampleTime, BYTE *buffer, LONG length)
{
    {
        std::lock_guard lock(mutex_);
        // pthread names fit in 16 bytes including the terminator. Zero-filling keeps the name
        // empty if the call fails.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        frames_.push_back(Frame{std::vector<BYTE>(buffer, buffer + length), sampleTime, std::this_thread::get_id(), name});
    }
    // The counter is raised only after the frame is stored and the lock released. So a waiter that
    // sees count n finds at least n frames in frames().
    ++count_;
    return S_OK;
}

std::vector<FrameRecorder::Frame> FrameRecorder::frames() const
{
    std::lock_guard lock(mutex_);
    // A copy is taken under the lock, so callers can iterate over it while the streaming thread
    // keeps appending.
    return frames_;
}

int MessageCounter::count(UINT msg) const
{
    const auto it = counts_.find(msg);
    // A message number never posted counts as 0, and the lookup inserts nothing into the map.
    return it == counts_.end() ? 0 : it->second;
}

bool MessageCounter::event(QEvent *e)
{
    // Only WindowMessageEvent is counted and consumed; every other event goes on to QObject's own
    // handling.
    if (auto *m = dynamic_cast<dshow::WindowMessageEvent *>(e)) {
        ++counts_[m->message()];
        return true;
    }
    return QObject::event(e);
}

// Walks the video input category moniker by moniker and returns the first whose FriendlyName
// matches. Any result other than S_OK from the enumerator, including S_FALSE for an empty
// category, gives null.
ComPtr<IMoniker> findVideoDevice(const std::string &friendlyName)
{
    ComPtr<ICreateDevEnum> devEnum;
    if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, devEnum.putVoid()) != S_OK)
        return nullptr;
    ComPtr<IEnumMoniker> list;
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0) != S_OK)
        return nullptr;
    ComPtr<IMoniker> m;
    while (list->Next(1, m.put(), nullptr) == S_OK)
        if (readProperty(m, u"FriendlyName") == friendlyName)
            return m;
    return nullptr;
}

std::optional<std::string> readProperty(IMoniker *moniker, const char16_t *name)
{
    ComPtr<IPropertyBag> bag;
    if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()) != S_OK)
        return std::nullopt;
    VARIANT v;
    VariantInit(&v);
    if (bag->Read(name, &v, nullptr) != S_OK)
        return std::nullopt;
    std::string text = dshow::toUtf8(v.bstrVal);
    // The string is converted to UTF-8 before the variant is cleared, because clearing frees the
    // BSTR it points to.
    VariantClear(&v);
    return text;
}

HRESULT PreviewGraph::build(IMoniker *device, ISampleGrabberCB *callback, const GUID &grabberSubtype)
{
    HRESULT hr;
    // step stores each result in hr and tells whether to go on. The || chain therefore stops at
    // the first call that is not S_OK, and hr holds that call's result.
    auto step = [&hr](HRESULT r) {
        hr = r;
        return r == S_OK;
    };
    // When width is 0, selectMode is skipped and the device keeps its own mode. Otherwise the mode
    // is set before any pin is connected.
    if (!step(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                               builder.putVoid()))
        || !step(device->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.putVoid()))
        || !step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.putVoid()))
        || !step(builder->SetFiltergraph(graph)) || !step(graph->AddFilter(source, nullptr))
        || (width && !step(selectMode(builder, source, width, height)))
        || !step(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, tee.putVoid()))
        || !step(graph->AddFilter(tee, u"MySmartTee"))
        || !step(builder->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, tee))
        || !step(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                                  grabberFilter.putVoid()))
        || !step(graph->AddFilter(grabberFilter, u"MyBitmapGrabber"))
        || !step(grabberFilter.queryInterface(IID_ISampleGrabber, grabber)))
        return hr;
    // The grabber is given only a major type, a subtype and a format type, with everything else
    // zeroed, so any picture size of that subtype matches.
    AM_MEDIA_TYPE mt;
    std::memset(&mt, 0, sizeof mt);
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = grabberSubtype;
    mt.formattype = FORMAT_VideoInfo;
    // The order follows the chain: first tee to grabber, then continuous callbacks without
    // buffering, with 1 choosing BufferCB. Last, the grabber's output is rendered to the default
    // renderer.
    if (!step(grabber->SetMediaType(&mt)) || !step(builder->RenderStream(nullptr, &MEDIATYPE_Video, tee, nullptr, grabberFilter))
        || !step(grabber->SetBufferSamples(FALSE)) || !step(grabber->SetOneShot(FALSE))
        || !step(grabber->SetCallback(callback, 1))
        || !step(builder->RenderStream(nullptr, &MEDIATYPE_Video, grabberFilter, nullptr, nullptr))
        || !step(graph.queryInterface(IID_IMediaControl, control))
        || !step(graph.queryInterface(IID_IMediaEventEx, events)))
        return hr;
    return S_OK;
}

HRESULT selectMode(ICaptureGraphBuilder2 *builder, IBaseFilter *source, LONG width, LONG height)
{
    ComPtr<IAMStreamConfig> config;
    HRESULT hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig,
                                        config.putVoid());
    if (hr != S_OK)
        return hr;
    int count = 0, size = 0;
    if ((hr = config->GetNumberOfCapabilities(&count, &size)) != S_OK)
        return hr;
    // Capabilities are tried in the device's order, and the first with exactly that width and
    // height wins. biHeight must equal the request as given, sign included.
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE *mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if ((hr = config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE *>(&caps))) != S_OK)
            return hr;
        // Modes whose format yields no bitmap header are skipped.
        const BITMAPINFOHEADER *h = dshow::bitmapHeaderOf(*mt);
        if (h && h->biWidth == width && h->biHeight == height) {
            hr = config->SetFormat(mt);
            // Each media type from GetStreamCaps is freed, on the match and on every miss alike.
            DeleteMediaType(mt);
            return hr;
        }
        DeleteMediaType(mt);
    }
    return VFW_E_NOT_FOUND;
}

} // namespace testsupport
