// SPDX-License-Identifier: GPL-2.0-or-later
// The capture filter of one camera: a capture pin with stream configuration and a streaming thread.
#pragma once

#include "platform/dshow/CaptureDevice.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/FilterBase.h"
#include "platform/dshow/FrameTap.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace dshow {

class CaptureSource;

class CapturePin final : public PinBase, public IAMStreamConfig
{
public:
    explicit CapturePin(CaptureSource &source);

    HRESULT QueryInterface(REFIID iid, void **out) override { return PinBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return PinBase::AddRef(); }
    ULONG Release() override { return PinBase::Release(); }

    HRESULT SetFormat(AM_MEDIA_TYPE *type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE **type) override;
    HRESULT GetNumberOfCapabilities(int *count, int *size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override;

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override;
    std::vector<OwnedMediaType> offeredTypes() const override;
    IUnknown *extraInterface(REFIID iid) override;

private:
    CaptureSource &source_;
};

class CaptureSource final : public FilterBase, public IVideoControls
{
public:
    CaptureSource(std::unique_ptr<CaptureDevice> device, std::u16string name);

    HRESULT QueryInterface(REFIID iid, void **out) override { return FilterBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }

    HRESULT GetControls(std::vector<CameraControl> *controls) override;
    HRESULT GetControl(ULONG id, LONG *value) override;
    HRESULT SetControl(ULONG id, LONG value) override;

    bool isSource() const override { return true; }

    const std::vector<CaptureMode> &modes() const { return modes_; }
    int currentMode() const { return mode_; }
    REFERENCE_TIME currentInterval() const { return interval_; }
    // GUI thread, stopped.
    void setMode(int index, REFERENCE_TIME interval);
    OwnedMediaType currentType() const;
    OwnedMediaType typeOfMode(int index, REFERENCE_TIME interval) const;
    // Any thread. Every usable frame is shown to tap on the streaming thread, after it went
    // downstream; null ends that. Once this returns, the old tap is no longer called.
    void setFrameTap(FrameTap *tap);

protected:
    ~CaptureSource() override;
    IUnknown *interfaceFor(REFIID iid) override;
    HRESULT onRun() override;
    void onPause() override;
    void onStop() override;

private:
    void stopStreaming();
    void streamLoop();
    void tapFrame(const std::vector<BYTE> &frame, REFERENCE_TIME interval);
    // No usable frame for this long, the device still there: the stream has stalled. One second,
    // or three frame periods for a slow rate.
    static std::chrono::milliseconds stallLimit(REFERENCE_TIME interval);

    std::unique_ptr<CaptureDevice> device_;
    const std::vector<CaptureMode> modes_;
    int mode_ = 0;
    REFERENCE_TIME interval_ = 0;
    CapturePin *pin_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    // The device stalled and no frame has come since, across runs (a restart that does not
    // help is the same stall). Streaming thread only: runs never overlap.
    bool stalled_ = false;
    std::mutex tapMutex_; // Protects tap_ (held while it is called)
    FrameTap *tap_ = nullptr;
};

} // namespace dshow
