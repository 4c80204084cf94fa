// SPDX-License-Identifier: GPL-2.0-or-later
// The sample grabber: media type check, kept copy, one-shot, and the streaming-thread callback.
#include "platform/dshow/SampleGrabberFilter.h"

#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/GraphControl.h"

#include <cstring>

namespace dshow {
namespace {

// Input pin that hands both decisions to the grabber: whether a media type is accepted (the
// wanted-type filter in acceptsInput) and what happens to each received sample
// (SampleGrabberFilter::receive).
class GrabberInput final : public PinBase
{
public:
    explicit GrabberInput(SampleGrabberFilter &g) : PinBase(g, PINDIR_INPUT, u"Input"), grabber_(g) {}

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override { return grabber_.acceptsInput(type); }
    void receive(Sample &sample) override { grabber_.receive(sample); }

private:
    SampleGrabberFilter &grabber_;
};

// Output pin that can only pass on what the input already carries, so the input has to be
// connected before this pin can be.
class GrabberOutput final : public PinBase
{
public:
    explicit GrabberOutput(SampleGrabberFilter &g) : PinBase(g, PINDIR_OUTPUT, u"Output"), grabber_(g) {}

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override
    {
        const PinBase *in = grabber_.input();
        // Only the major type and subtype are compared with the input's connection; the format
        // type is not checked here.
        return in->isConnected() && type.majortype == in->connectionType().majortype
               && type.subtype == in->connectionType().subtype;
    }
    // Offers exactly one type, the input's connection type, or an empty list while the input is
    // unconnected.
    std::vector<OwnedMediaType> offeredTypes() const override
    {
        std::vector<OwnedMediaType> list;
        if (grabber_.input()->isConnected())
            list.emplace_back(grabber_.input()->connectionType());
        return list;
    }
    HRESULT readyToConnect() const override
    {
        // VFW_E_NOT_CONNECTED until the input pin has a connection.
        return grabber_.input()->isConnected() ? S_OK : VFW_E_NOT_CONNECTED;
    }

private:
    SampleGrabberFilter &grabber_;
};

// The sample handed to SampleCB; lives for the call only.
class CallbackSample final : public RefCounted, public IMediaSample
{
public:
    explicit CallbackSample(const Sample &s) : s_(s) {}
    DSHOW_COM_METHODS

    HRESULT GetPointer(BYTE **buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = s_.data;
        return S_OK;
    }
    // Size and actual data length are both the sample length, so the buffer never reports spare
    // capacity.
    LONG GetSize() override { return LONG(s_.length); }
    HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override
    {
        if (!start || !end)
            return E_POINTER;
        *start = s_.start;
        *end = s_.stop;
        return S_OK;
    }
    LONG GetActualDataLength() override { return LONG(s_.length); }
    // Every sample is reported as a sync point; only the discontinuity flag is taken from the
    // sample.
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT IsDiscontinuity() override { return s_.discontinuity ? S_OK : S_FALSE; }
    // No media-type change is ever attached: the out-pointer is nulled and S_FALSE returned.
    HRESULT GetMediaType(AM_MEDIA_TYPE **type) override
    {
        if (type)
            *type = nullptr;
        return S_FALSE;
    }

protected:
    IUnknown *interfaceFor(REFIID iid) override
    {
        if (iid == IID_IUnknown || iid == IID_IMediaSample)
            return static_cast<IMediaSample *>(this);
        return nullptr;
    }

private:
    Sample s_;
};

} // namespace

SampleGrabberFilter::SampleGrabberFilter() : FilterBase(CLSID_SampleGrabber, u"SampleGrabber")
{
    // The pins are added input first, then output; the pointers kept are the ones addPin returns.
    input_ = addPin(std::make_unique<GrabberInput>(*this));
    output_ = addPin(std::make_unique<GrabberOutput>(*this));
}

SampleGrabberFilter::~SampleGrabberFilter()
{
    // The pins are disconnected before the callback reference taken in SetCallback is released.
    disconnectAll();
    if (callback_)
        callback_->Release();
}

IUnknown *SampleGrabberFilter::interfaceFor(REFIID iid)
{
    if (iid == IID_ISampleGrabber)
        return static_cast<ISampleGrabber *>(this);
    return FilterBase::interfaceFor(iid);
}

bool SampleGrabberFilter::acceptsInput(const AM_MEDIA_TYPE &type) const
{
    // A GUID_NULL field in the wanted type matches anything. For example, a wanted major type of
    // video with a null subtype and null format type accepts any video subtype in any format.
    const AM_MEDIA_TYPE &w = wanted_.get();
    return (w.majortype == GUID_NULL || w.majortype == type.majortype)
           && (w.subtype == GUID_NULL || w.subtype == type.subtype)
           && (w.formattype == GUID_NULL || w.formattype == type.formattype);
}

HRESULT SampleGrabberFilter::onRun()
{
    // Each run may take one new shot in one-shot mode.
    shotTaken_ = false;
    return S_OK;
}

HRESULT SampleGrabberFilter::SetOneShot(BOOL oneShot)
{
    if (auto hr = injectedFailure("ISampleGrabber::SetOneShot"))
        return *hr;
    // Any nonzero BOOL counts as true. Clearing shotTaken_ here also allows a fresh shot while the
    // graph is already running.
    oneShot_ = oneShot != FALSE;
    shotTaken_ = false;
    return S_OK;
}

HRESULT SampleGrabberFilter::SetMediaType(const AM_MEDIA_TYPE *type)
{
    if (auto hr = injectedFailure("ISampleGrabber::SetMediaType"))
        return *hr;
    if (!type)
        return E_POINTER;
    // The wanted type can change only while stopped, so the type check never shifts during
    // streaming.
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    wanted_ = OwnedMediaType(*type);
    return S_OK;
}

HRESULT SampleGrabberFilter::GetConnectedMediaType(AM_MEDIA_TYPE *type)
{
    if (auto hr = injectedFailure("ISampleGrabber::GetConnectedMediaType"))
        return *hr;
    if (!type)
        return E_POINTER;
    return input_->ConnectionMediaType(type);
}

HRESULT SampleGrabberFilter::SetBufferSamples(BOOL buffer)
{
    if (auto hr = injectedFailure("ISampleGrabber::SetBufferSamples"))
        return *hr;
    // The lock keeps this from overlapping the copy made in receive.
    std::lock_guard lock(bufferMutex_);
    bufferSamples_ = buffer != FALSE;
    // Turning buffering off discards the kept copy. After turning it back on, GetCurrentBuffer
    // answers VFW_E_WRONG_STATE until a new sample arrives.
    if (!bufferSamples_) {
        kept_.clear();
        haveKept_ = false;
    }
    return S_OK;
}

HRESULT SampleGrabberFilter::GetCurrentBuffer(LONG *size, LONG *buffer)
{
    if (!size)
        return E_POINTER;
    std::lock_guard lock(bufferMutex_);
    if (!bufferSamples_ || !haveKept_)
        return VFW_E_WRONG_STATE;
    // Two-call pattern: with a null buffer only the size in bytes is returned. For example, a kept
    // 640x480 RGB24 frame gives 921600. A second call whose *size is below that gets E_OUTOFMEMORY
    // and no copy.
    if (!buffer) {
        *size = LONG(kept_.size());
        return S_OK;
    }
    if (*size < LONG(kept_.size()))
        return E_OUTOFMEMORY;
    std::memcpy(buffer, kept_.data(), kept_.size());
    *size = LONG(kept_.size());
    return S_OK;
}

HRESULT SampleGrabberFilter::GetCurrentSample(IMediaSample **sample)
{
    if (sample)
        *sample = nullptr;
    // Always fails; *sample is nulled first so the caller never sees a stale pointer.
    return E_NOTIMPL;
}

HRESULT SampleGrabberFilter::SetCallback(ISampleGrabberCB *callback, LONG which)
{
    if (auto hr = injectedFailure("ISampleGrabber::SetCallback"))
        return *hr;
    // 0 selects SampleCB and 1 selects BufferCB; any other value is refused before anything
    // changes.
    if (which != 0 && which != 1)
        return E_INVALIDARG;
    // The new callback gets its reference before the swap. The old one is released only after the
    // mutex is unlocked, so its Release never runs under callbackMutex_. Because receive holds
    // that mutex for the whole call, the swap waits for a running callback to return.
    if (callback)
        callback->AddRef();
    ISampleGrabberCB *old;
    {
        std::lock_guard lock(callbackMutex_);
        old = callback_;
        callback_ = callback;
        which_ = which;
    }
    if (old)
        old->Release();
    return S_OK;
}

void SampleGrabberFilter::receive(Sample &sample)
{
    // Once the shot is taken, later samples are dropped entirely: they are not buffered, not shown
    // to the callback and not passed downstream.
    if (oneShot_ && shotTaken_)
        return;
    {
        std::lock_guard lock(bufferMutex_);
        if (bufferSamples_) {
            kept_.assign(sample.data, sample.data + sample.length);
            haveKept_ = true;
        }
    }
    {
        std::lock_guard lock(callbackMutex_);
        if (callback_) {
            // Start time in 100-ns units becomes seconds; for example, a start of 15000000 gives
            // 1.5.
            const double time_s = double(sample.start) / 1e7;
            if (which_ == 1) {
                callback_->BufferCB(time_s, sample.data, LONG(sample.length));
            } else {
                // The wrapper exists only for this SampleCB call.
                auto s = makeCom<CallbackSample>(sample);
                callback_->SampleCB(time_s, s);
            }
        }
    }
    // Downstream delivery comes after the callback, so the callback sees the sample first.
    output_->deliver(sample);
    // The exchange flips shotTaken_ from false to true only once, so EC_COMPLETE is posted once
    // per shot.
    if (oneShot_ && !shotTaken_.exchange(true))
        notifyEvent(EC_COMPLETE, S_OK, 0);
}

} // namespace dshow
