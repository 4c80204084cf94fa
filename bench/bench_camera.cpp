// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the camera's own features: the focus measure per frame, and watching for devices when nothing changes.
#include "capture/FocusMeasure.h"
#include "capture/SampleGrabberCB.h"
#include "platform/dshow/DeviceWatch.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/VirtualCameraDevice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <libudev.h>

#include <vector>

namespace {

// A frame of the virtual capture machine at the station's grab size.
std::vector<BYTE> stationFrame()
{
    dshow::VirtualCameraDevice device;
    dshow::CaptureMode mode;
    for (const dshow::CaptureMode &m : device.modes())
        if (m.width == 640 && m.height == 480)
            mode = m;
    device.start(mode, mode.defaultInterval);
    std::vector<BYTE> frame;
    device.drawFrame(7, frame);
    return frame;
}

// The measure alone, on a 640 x 480 RGB24 frame. At 30 frames a second, the share of one core
// is 30 x the time per frame (the "cpu_per_second_at_30fps" counter).
void BM_FocusMeasure640x480(benchmark::State &state)
{
    const std::vector<BYTE> frame = stationFrame();
    std::vector<float> scratch;
    double m = 0;
    for (auto _ : state) {
        m = vcap::focusMeasure(frame.data(), frame.size(), 640, 480, 24, scratch);
        benchmark::DoNotOptimize(m);
    }
    state.counters["cpu_per_second_at_30fps"] =
        benchmark::Counter(double(state.iterations()) / 30.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FocusMeasure640x480)->Unit(benchmark::kMicrosecond);

// What the streaming thread spends per unarmed frame: the measure and the posted notice.
void BM_GrabberCallbackPerFrame(benchmark::State &state)
{
    std::vector<BYTE> frame = stationFrame();
    TSampleGrabberCB callback;
    callback.setFrameLayout(640, 480, 24); // no notify target: nothing is posted
    for (auto _ : state)
        callback.BufferCB(0.0, frame.data(), LONG(frame.size()));
    benchmark::DoNotOptimize(callback.focus());
}
BENCHMARK(BM_GrabberCallbackPerFrame)->Unit(benchmark::kMicrosecond);

// The fallback's look at /dev and /sys/class/video4linux, made once a second while a machine
// is away (and only then); nothing changes between looks.
void BM_DeviceWatchPollNothingChanged(benchmark::State &state)
{
    dshow::DeviceWatch watch;
    int changes = 0;
    for (auto _ : state)
        changes += watch.pollOnce();
    if (changes)
        state.SkipWithError("the folders changed during the run");
    state.counters["cpu_per_second_at_1Hz"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeviceWatchPollNothingChanged)->Unit(benchmark::kMicrosecond);

// With udev the watch sleeps on its socket; when nothing happens nothing runs. This is the
// cost of one look at an empty monitor socket, which happens only when the event loop is told
// the socket is readable.
void BM_DeviceWatchUdevEmptySocket(benchmark::State &state)
{
    udev *u = udev_new();
    udev_monitor *mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
    if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon, "video4linux", nullptr) < 0
        || udev_monitor_enable_receiving(mon) < 0) {
        state.SkipWithError("no udev monitor on this machine");
    } else {
        for (auto _ : state) {
            udev_device *d = udev_monitor_receive_device(mon);
            if (d)
                udev_device_unref(d);
            benchmark::DoNotOptimize(d);
        }
    }
    if (mon)
        udev_monitor_unref(mon);
    if (u)
        udev_unref(u);
}
BENCHMARK(BM_DeviceWatchUdevEmptySocket)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the device watch is a QObject with a timer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
