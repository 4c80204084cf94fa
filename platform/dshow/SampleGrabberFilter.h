// SPDX-License-Identifier: GPL-2.0-or-later
// The sample grabber: passes samples through and shows each to a callback on the streaming thread.
#pragma once

#include "platform/dshow/FilterBase.h"
#include "platform/dshow/GrabberInterfaces.h"

#include <mutex>

namespace dshow {

class SampleGrabberFilter final : public FilterBase, public ISampleGrabber
{
public:
    SampleGrabberFilter();

    HRESULT QueryInterface(REFIID iid, void **out) override { return queryObject(iid, out); }
    ULONG AddRef() override { return addRefObject(); }
    ULONG Release() override { return releaseObject(); }

    HRESULT SetOneShot(BOOL oneShot) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT SetBufferSamples(BOOL buffer) override;
    HRESULT GetCurrentBuffer(LONG *size, LONG *buffer) override;
    HRESULT GetCurrentSample(IMediaSample **sample) override;
    HRESULT SetCallback(ISampleGrabberCB *callback, LONG which) override;

    // Streaming thread.
    void receive(Sample &sample);
    bool acceptsInput(const AM_MEDIA_TYPE &type) const;
    PinBase *input() const { return input_; }

protected:
    ~SampleGrabberFilter() override;
    IUnknown *interfaceFor(REFIID iid) override;
    HRESULT onRun() override;

private:
    PinBase *input_ = nullptr;
    PinBase *output_ = nullptr;
    OwnedMediaType wanted_; // GUI thread, set while stopped

    std::mutex callbackMutex_; // guards callback_ and which_; held during a call so SetCallback waits for it
    ISampleGrabberCB *callback_ = nullptr; // counted
    LONG which_ = 0;

    std::mutex bufferMutex_; // guards kept_, bufferSamples_
    std::vector<BYTE> kept_;
    bool haveKept_ = false;
    bool bufferSamples_ = false;

    std::atomic<bool> oneShot_{false};
    std::atomic<bool> shotTaken_{false};
};

} // namespace dshow
