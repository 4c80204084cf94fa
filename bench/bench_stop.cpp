// SPDX-License-Identifier: GPL-2.0-or-later
// How long a running capture filter takes to stop: the virtual capture machine and a simulated V4L2 camera.
#include "platform/dshow/DShow.h"
#include "platform/dshow/VirtualCamera.h"
#include "tests/platform/dshow/SimulatedCamera.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using dshow::ComPtr;

namespace {

ComPtr<IMoniker> deviceNamed(const std::string &friendlyName)
{
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, devEnum.putVoid());
    ComPtr<IEnumMoniker> list;
    if (!devEnum || devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0) != S_OK)
        return nullptr;
    ComPtr<IMoniker> m;
    while (list->Next(1, m.put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid());
        VARIANT v;
        VariantInit(&v);
        if (bag && bag->Read(u"FriendlyName", &v, nullptr) == S_OK) {
            const bool match = dshow::toUtf8(v.bstrVal) == friendlyName;
            VariantClear(&v);
            if (match)
                return m;
        }
    }
    return nullptr;
}

// Sets the capture pin's frame interval (100-ns units); the pin keeps its picture size.
bool setInterval(IBaseFilter *source, REFERENCE_TIME interval)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    ComPtr<IAMStreamConfig> config;
    if (source->EnumPins(pins.put()) != S_OK || pins->Next(1, pin.put(), nullptr) != S_OK
        || pin->QueryInterface(IID_IAMStreamConfig, config.putVoid()) != S_OK)
        return false;
    AM_MEDIA_TYPE *type = nullptr;
    if (config->GetFormat(&type) != S_OK)
        return false;
    reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat)->AvgTimePerFrame = interval;
    const HRESULT hr = config->SetFormat(type);
    DeleteMediaType(type);
    return hr == S_OK;
}

// Runs the capture filter alone (frames go nowhere) at period_ms a frame, lets it stream for a
// while that ends at a different point of the frame period each time, and times
// IBaseFilter::Stop only.
void timeStops(benchmark::State &state, IMoniker *device, int period_ms)
{
    ComPtr<IBaseFilter> source;
    if (device->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.putVoid()) != S_OK) {
        state.SkipWithError("capture filter not made");
        return;
    }
    if (!setInterval(source, REFERENCE_TIME(period_ms) * 10000)) {
        state.SkipWithError("frame interval not set");
        return;
    }
    int n = 0;
    double worst_ms = 0;
    for (auto _ : state) {
        if (source->Run(0) != S_OK) {
            state.SkipWithError("Run failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(period_ms + (n++ * 7) % period_ms));
        const auto t0 = std::chrono::steady_clock::now();
        source->Stop();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(took.count());
        worst_ms = std::max(worst_ms, took.count() * 1000);
    }
    state.counters["worst_ms"] = worst_ms;
}

// The virtual capture machine at its default 30 fps.
void BM_StopVirtualMachine(benchmark::State &state)
{
    ComPtr<IMoniker> device = deviceNamed(dshow::virtualcam::kFriendlyName);
    if (!device) {
        state.SkipWithError("virtual capture machine not listed");
        return;
    }
    timeStops(state, device, 33);
}
BENCHMARK(BM_StopVirtualMachine)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// A V4L2 camera (simulated behind the layer's V4L2 calls) at range(0) frames a second, the
// rate asked for too, so that a poll waits up to two frame periods (at most 500 ms).
void BM_StopV4l2Camera(benchmark::State &state)
{
    const auto fps = std::uint32_t(state.range(0));
    testsupport::SimulatedEnvironment env(fps);
    ComPtr<IMoniker> device = deviceNamed("USB Camera");
    if (!device) {
        state.SkipWithError("simulated camera not listed");
        return;
    }
    timeStops(state, device, int(1000 / fps));
}
BENCHMARK(BM_StopV4l2Camera)->Arg(30)->Arg(5)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
