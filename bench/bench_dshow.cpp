// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the live preview: the virtual capture machine at 640 x 480, 30 fps, into a video window.
#include "platform/dshow/DShow.h"
#include "platform/dshow/VirtualCameraDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

using dshow::ComPtr;

namespace {

// Adds user and system CPU time and returns it in seconds; for example, 1 s 500000 µs of user time
// plus 0 s 250000 µs of system time gives 1.75.
double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u); // every thread of the process: streaming and GUI
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts frames on the streaming thread, like the capture component's unarmed callback.
class CountingCallback final : public ISampleGrabberCB
{
public:
    // Hands back this for any interface and keeps no reference count, so the callback's life is
    // its stack slot in BM_PreviewCpu, which outlasts every graph built in the loop.
    HRESULT QueryInterface(REFIID, void **out) override
    {
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Not reached here, because SetCallback's mode 1 selects BufferCB.
    HRESULT SampleCB(double, IMediaSample *) override { return S_OK; }
    HRESULT BufferCB(double, BYTE *, LONG) override
    {
        // Atomic because the streaming thread increments it while the benchmark thread resets and
        // reads it.
        ++frames;
        return S_OK;
    }
    std::atomic<int> frames{0};
};

// Walks the video input category and returns the first moniker whose FriendlyName equals the
// virtual camera's name; returns nullptr when the enumerator reports anything but S_OK or nothing
// matches.
ComPtr<IMoniker> virtualMachine()
{
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, devEnum.putVoid());
    ComPtr<IEnumMoniker> list;
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0) != S_OK)
        return nullptr;
    ComPtr<IMoniker> m;
    while (list->Next(1, m.put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid());
        VARIANT v;
        VariantInit(&v);
        // The bag is null when BindToStorage fails, so that device is passed over.
        if (bag && bag->Read(u"FriendlyName", &v, nullptr) == S_OK) {
            const bool match = dshow::toUtf8(v.bstrVal) == dshow::virtualcam::kFriendlyName;
            // Cleared only after a successful Read, the only case that filled the VARIANT.
            VariantClear(&v);
            if (match)
                return m;
        }
    }
    return nullptr;
}

// The whole running preview, as the station runs it: source -> Smart Tee -> grabber -> renderer
// drawing into a 640 x 480 window. Reports CPU time as a share of one core.
void BM_PreviewCpu(benchmark::State &state)
{
    // Seconds of streaming per iteration; Arg(5) gives 5 s.
    const double seconds = double(state.range(0));
    ComPtr<IMoniker> device = virtualMachine();
    if (!device) {
        state.SkipWithError("virtual capture machine not listed");
        return;
    }
    // The parent window is created once outside the loop, so each iteration's video window is
    // attached to the same widget.
    QWidget owner;
    owner.resize(640, 480);
    owner.show();
    CountingCallback callback;

    for (auto _ : state) {
        ComPtr<ICaptureGraphBuilder2> builder;
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> source, tee, grabberFilter;
        ComPtr<ISampleGrabber> grabber;
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2, builder.putVoid());
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.putVoid());
        builder->SetFiltergraph(graph);
        device->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.putVoid());
        graph->AddFilter(source, nullptr);
        ComPtr<IAMStreamConfig> config;
        builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig, config.putVoid());
        // The frame interval is in 100 ns units, so 333333 is one thirtieth of a second, or 30
        // fps.
        AM_MEDIA_TYPE mode = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 333333);
        config->SetFormat(&mode);
        FreeMediaType(mode);
        CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, tee.putVoid());
        graph->AddFilter(tee, u"MySmartTee");
        // Connects source to tee, then tee to grabber, then grabber to a renderer the builder
        // chooses, because the sink is null.
        builder->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, tee);
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC, IID_IBaseFilter, grabberFilter.putVoid());
        graph->AddFilter(grabberFilter, u"MyBitmapGrabber");
        grabberFilter.queryInterface(IID_ISampleGrabber, grabber);
        builder->RenderStream(nullptr, &MEDIATYPE_Video, tee, nullptr, grabberFilter);
        grabber->SetCallback(&callback, 1);
        builder->RenderStream(nullptr, &MEDIATYPE_Video, grabberFilter, nullptr, nullptr);
        ComPtr<IVideoWindow> window;
        graph.queryInterface(IID_IVideoWindow, window);
        window->put_Owner(&owner);
        window->SetWindowPosition(0, 0, 640, 480);
        window->put_Visible(OATRUE);
        ComPtr<IMediaControl> control;
        graph.queryInterface(IID_IMediaControl, control);

        // Reset before Run, so fps counts only this run's frames.
        callback.frames = 0;
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        control->Run();
        QEventLoop loop; // sleeps between events, as the station's own loop does
        // For 5 s the timer fires after 5000 ms and ends exec().
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        control->Stop();
        const double elapsed = wall.elapsed() / 1000.0;
        // For example, 1.5 CPU seconds over 5 wall seconds reports 30.
        state.counters["cpu_pct_of_one_core"] = 100.0 * (cpuSeconds() - cpu0) / elapsed;
        state.counters["fps"] = callback.frames / elapsed;
        // Detached from the widget before the graph's objects go out of scope.
        window->put_Owner(nullptr);
    }
}
// Real time is measured because the benchmark thread mostly sleeps in the event loop.
BENCHMARK(BM_PreviewCpu)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Drawing one synthetic frame (background copy, moving cells, stamp).
void BM_DrawVirtualFrame(benchmark::State &state)
{
    dshow::VirtualCameraDevice device;
    dshow::CaptureMode mode = device.modes()[1]; // 640 x 480
    device.start(mode, mode.defaultInterval);
    std::vector<BYTE> frame;
    std::uint32_t n = 0;
    for (auto _ : state) {
        // The frame index advances each call, and the same buffer is reused.
        device.drawFrame(n++, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    device.stop();
}
BENCHMARK(BM_DrawVirtualFrame)->Unit(benchmark::kMicrosecond);

// The renderer's per-frame conversion of a 640 x 480 RGB24 DIB.
void BM_DibToRgb32(benchmark::State &state)
{
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = 640;
    h.biHeight = 480;
    h.biBitCount = 24;
    // Each row is 640 × 3 = 1920 bytes, a multiple of four, so the DIB rows need no padding;
    // 921600 bytes in all.
    std::vector<BYTE> bits(std::size_t(640) * 3 * 480, 0x80);
    QImage target;
    for (auto _ : state) {
        dshow::dibToRgb32(h, bits.data(), bits.size(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DibToRgb32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a platform the user already chose, and the camera switch is
    // forced. Both are set before QApplication reads them.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);
    QApplication app(argc, argv);
    // Called after QApplication, so the widgets used in the benchmarks have their application.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
