// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the filter-graph tests: a recording grabber callback, a notify target, a preview graph.
#pragma once

#include "platform/dshow/DShow.h"

#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using dshow::ComPtr;

// Records every frame the grabber passes (on the streaming thread).
class FrameRecorder final : public ISampleGrabberCB
{
public:
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override { return 2; } // owned by the test
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample *) override { return S_OK; }
    HRESULT BufferCB(double sampleTime, BYTE *buffer, LONG length) override;

    int count() const { return count_; }
    struct Frame
    {
        std::vector<BYTE> bytes;
        double time;
        std::thread::id thread;
        std::string threadName;
    };
    std::vector<Frame> frames() const;

private:
    std::atomic<int> count_{0};
    mutable std::mutex mutex_; // guards frames_
    std::vector<Frame> frames_;
};

// Counts the window messages posted to it, by message number.
class MessageCounter final : public QObject
{
public:
    int count(UINT msg) const;

protected:
    bool event(QEvent *e) override;

private:
    std::map<UINT, int> counts_;
};

// The first device of the video input category with that friendly name.
ComPtr<IMoniker> findVideoDevice(const std::string &friendlyName);
// A string property of a moniker's bag; nullopt when it cannot be read.
std::optional<std::string> readProperty(IMoniker *moniker, const char16_t *name);

// capture filter -> Smart Tee -> sample grabber (RGB24, buffer callback) -> video renderer,
// connected the way the capture component does it.
struct PreviewGraph
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> tee;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;

    // Picture size chosen on the capture pin before connecting; 0 keeps the device's mode.
    LONG width = 0;
    LONG height = 0;

    // Each step's result must be S_OK; returns the first that is not.
    HRESULT build(IMoniker *device, ISampleGrabberCB *callback, const GUID &grabberSubtype = MEDIASUBTYPE_RGB24);
};

// Sets the mode of that size on the capture pin of source; the SetFormat result, or
// VFW_E_NOT_FOUND when there is no such mode.
HRESULT selectMode(ICaptureGraphBuilder2 *builder, IBaseFilter *source, LONG width, LONG height);

} // namespace testsupport
