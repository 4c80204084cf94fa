// SPDX-License-Identifier: GPL-2.0-or-later
// The capture filter: modes through IAMStreamConfig, frames pushed downstream by its own thread.
#include "platform/dshow/CaptureSource.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/GraphControl.h"

#include <algorithm>
#include <cstring>

#include <pthread.h>

namespace dshow {

// ---- CapturePin ----

CapturePin::CapturePin(CaptureSource &source)
    : PinBase(source, PINDIR_OUTPUT, u"Capture", PIN_CATEGORY_CAPTURE), source_(source)
{
}

// The stream configuration is answered by the pin, beside whatever PinBase answers itself.
IUnknown *CapturePin::extraInterface(REFIID iid)
{
    if (iid == IID_IAMStreamConfig)
        return static_cast<IAMStreamConfig *>(this);
    return nullptr;
}

// Only the current mode's exact width and height with 24 bits pass; biHeight is compared with its
// sign as given.
bool CapturePin::accepts(const AM_MEDIA_TYPE &type) const
{
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24)
        return false;
    const BITMAPINFOHEADER *h = bitmapHeaderOf(type);
    if (!h)
        return false;
    const CaptureMode &m = source_.modes()[source_.currentMode()];
    return h->biWidth == m.width && h->biHeight == m.height && h->biBitCount == 24;
}

// One type only: the current mode at the current interval.
std::vector<OwnedMediaType> CapturePin::offeredTypes() const
{
    std::vector<OwnedMediaType> list;
    list.push_back(source_.currentType());
    return list;
}

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE *type)
{
    if (auto hr = injectedFailure("IAMStreamConfig::SetFormat"))
        return *hr;
    if (!type)
        return E_POINTER;
    if (source_.state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // GUID_NULL as major type or subtype means any and passes.
    if ((type->majortype != MEDIATYPE_Video && type->majortype != GUID_NULL)
        || (type->subtype != MEDIASUBTYPE_RGB24 && type->subtype != GUID_NULL))
        return VFW_E_INVALIDMEDIATYPE;
    const BITMAPINFOHEADER *h = bitmapHeaderOf(*type);
    if (!h)
        return VFW_E_INVALIDMEDIATYPE;
    // Sizes are compared by absolute value, so a top-down header with negative height picks the
    // same mode.
    const LONG width = h->biWidth < 0 ? -h->biWidth : h->biWidth;
    const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const auto &modes = source_.modes();
    int index = -1;
    // When several modes share the size the last one wins; a bit count other than 24 matches none.
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i].width == width && modes[i].height == height && h->biBitCount == 24)
            index = int(i);
    if (index < 0)
        return VFW_E_INVALIDMEDIATYPE;
    const CaptureMode &m = modes[index];
    // AvgTimePerFrame sits at the same place in both header kinds.
    REFERENCE_TIME interval = reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat)->AvgTimePerFrame;
    // A missing interval takes the mode's default, then the mode's range bounds it: 200000 asked
    // of a mode with minInterval 333333 becomes 333333.
    if (interval <= 0)
        interval = m.defaultInterval;
    interval = std::clamp(interval, m.minInterval, m.maxInterval);
    // A connection carries the picture size: only the rate may change under it.
    if (isConnected() && index != source_.currentMode())
        return VFW_E_WRONG_STATE;
    // Only stored here; onRun reads mode and interval at the next start.
    source_.setMode(index, interval);
    return S_OK;
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE **type)
{
    if (type)
        *type = nullptr;
    if (auto hr = injectedFailure("IAMStreamConfig::GetFormat"))
        return *hr;
    if (!type)
        return E_POINTER;
    *type = CreateMediaType(&source_.currentType().get());
    // currentType builds a fresh type and CreateMediaType copies it into task memory the caller
    // frees.
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::GetNumberOfCapabilities(int *count, int *size)
{
    if (auto hr = injectedFailure("IAMStreamConfig::GetNumberOfCapabilities"))
        return *hr;
    if (!count || !size)
        return E_POINTER;
    *count = int(source_.modes().size());
    *size = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps)
{
    if (type)
        *type = nullptr;
    if (auto hr = injectedFailure("IAMStreamConfig::GetStreamCaps"))
        return *hr;
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    const auto &modes = source_.modes();
    // An index past the end is S_FALSE, not an error, so callers can count up until it.
    if (std::size_t(index) >= modes.size())
        return S_FALSE;
    const CaptureMode &m = modes[index];
    *type = CreateMediaType(&source_.typeOfMode(index, m.defaultInterval).get());
    if (!*type)
        return E_OUTOFMEMORY;
    VIDEO_STREAM_CONFIG_CAPS c;
    std::memset(&c, 0, sizeof c);
    c.guid = FORMAT_VideoInfo;
    // Each mode has one fixed size: no cropping or scaling is offered.
    c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = SIZE{m.width, m.height};
    c.CropGranularityX = c.CropGranularityY = c.CropAlignX = c.CropAlignY = 1;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = m.minInterval;
    c.MaxFrameInterval = m.maxInterval;
    // Bits per frame use padded rows, so width 641 counts 1924 bytes a row, 1923 rounded up to 4.
    const double bits = double(dibStride(m.width, 24)) * m.height * 8.0;
    // The slowest interval gives the lowest rate, capped at the LONG maximum, and 0 when unknown:
    // 640x480 at 333333 is 7372800 bits times 1e7 / 333333, about 221184221.
    c.MinBitsPerSecond = m.maxInterval > 0 ? LONG(std::min(bits * 1e7 / double(m.maxInterval), 2147483647.0)) : 0;
    c.MaxBitsPerSecond = m.minInterval > 0 ? LONG(std::min(bits * 1e7 / double(m.minInterval), 2147483647.0)) : 0;
    std::memcpy(caps, &c, sizeof c);
    return S_OK;
}

// ---- CaptureSource ----

CaptureSource::CaptureSource(std::unique_ptr<CaptureDevice> device, std::u16string name)
    : FilterBase(GUID_NULL, std::move(name)), device_(std::move(device)), modes_(device_->modes())
{
    // The device's default index is held within the list of modes.
    mode_ = std::clamp(device_->defaultMode(), 0, int(modes_.size()) - 1);
    interval_ = modes_.empty() ? 0 : modes_[mode_].defaultInterval;
    // The filter owns the pin through addPin; pin_ is only a plain pointer to it.
    pin_ = static_cast<CapturePin *>(addPin(std::make_unique<CapturePin>(*this)));
}

CaptureSource::~CaptureSource()
{
    // The thread is joined and the device stopped before the pins are disconnected.
    stopStreaming();
    disconnectAll();
}

IUnknown *CaptureSource::interfaceFor(REFIID iid)
{
    if (iid == IID_IVideoControls)
        return static_cast<IVideoControls *>(this);
    return FilterBase::interfaceFor(iid);
}

HRESULT CaptureSource::GetControls(std::vector<CameraControl> *controls)
{
    if (auto hr = injectedFailure("IVideoControls::GetControls"))
        return *hr;
    if (!controls)
        return E_POINTER;
    return device_->controls(*controls);
}

HRESULT CaptureSource::GetControl(ULONG id, LONG *value)
{
    if (!value)
        return E_POINTER;
    std::int32_t v = 0;
    const HRESULT hr = device_->getControl(std::uint32_t(id), v);
    *value = SUCCEEDED(hr) ? LONG(v) : 0;
    return hr;
}

HRESULT CaptureSource::SetControl(ULONG id, LONG value)
{
    if (auto hr = injectedFailure("IVideoControls::SetControl"))
        return *hr;
    return device_->setControl(std::uint32_t(id), std::int32_t(value));
}

void CaptureSource::setMode(int index, REFERENCE_TIME interval)
{
    mode_ = index;
    interval_ = interval;
}

OwnedMediaType CaptureSource::typeOfMode(int index, REFERENCE_TIME interval) const
{
    const CaptureMode &m = modes_[index];
    return OwnedMediaType::adopt(makeVideoType(MEDIASUBTYPE_RGB24, m.width, m.height, 24, interval));
}

OwnedMediaType CaptureSource::currentType() const
{
    return typeOfMode(mode_, interval_);
}

HRESULT CaptureSource::onRun()
{
    // A thread still joinable means a run already started, and it is not restarted.
    if (thread_.joinable())
        return S_OK;
    const HRESULT hr = device_->start(modes_[mode_], interval_);
    if (FAILED(hr)) {
        // The device has logged why.
        qCDebug(lcDshow) << QString::fromStdU16String(defaultName()) << "does not start:" << Qt::hex
                         << std::uint32_t(hr);
        return hr;
    }
    qCDebug(lcDshow) << QString::fromStdU16String(defaultName()) << "started";
    // Cleared before the thread starts; a flag left from the last stop would end the new loop at
    // once.
    stopRequested_ = false;
    thread_ = std::thread(&CaptureSource::streamLoop, this);
    // So that top -H and a core dump tell it from the GUI thread.
    pthread_setname_np(thread_.native_handle(), "vx-stream");
    return S_OK;
}

void CaptureSource::onPause()
{
    stopStreaming();
}

void CaptureSource::onStop()
{
    stopStreaming();
}

void CaptureSource::setFrameTap(FrameTap *tap)
{
    std::lock_guard lock(tapMutex_);
    tap_ = tap;
}

void CaptureSource::tapFrame(const std::vector<BYTE> &frame, REFERENCE_TIME interval)
{
    // The lock is held across frameArrived, which is how setFrameTap can promise the old tap is no
    // longer called.
    std::lock_guard lock(tapMutex_);
    if (!tap_)
        return;
    const CaptureDevice::SentFrame sent = device_->sentFrame();
    TappedFrame t;
    // dib points into frame, which the next nextFrame overwrites, so a tap must copy what it
    // keeps.
    t.dib = frame.data();
    t.dibLength = frame.size();
    t.width = modes_[mode_].width;
    t.height = modes_[mode_].height;
    t.jpeg = sent.jpeg;
    t.jpegLength = sent.jpegLength;
    t.capture_us = sent.capture_us;
    // A device without capture times gets the steady clock's current time in microseconds.
    if (t.capture_us == 0)
        t.capture_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    t.interval = interval;
    tap_->frameArrived(t);
}

void CaptureSource::stopStreaming()
{
    if (!thread_.joinable())
        return;
    // Flag, wake, join, then stop: the wake makes a waiting nextFrame return so the loop sees the
    // flag.
    stopRequested_ = true;
    device_->wake();
    thread_.join();
    // Only now may the buffers go: the thread no longer reads them.
    device_->stop();
    qCDebug(lcDshow) << QString::fromStdU16String(defaultName()) << "stopped";
}

std::chrono::milliseconds CaptureSource::stallLimit(REFERENCE_TIME interval)
{
    // Three frame periods, at least one second: 333333 (30 fps) gives 100 ms and so 1000 ms;
    // 5000000 (2 fps) gives 1500 ms.
    return std::max(std::chrono::milliseconds(1000), std::chrono::milliseconds(3 * interval / 10000));
}

void CaptureSource::streamLoop()
{
    using Clock = std::chrono::steady_clock;
    std::vector<BYTE> frame;
    LONGLONG count = 0;
    // Copied once, so the run keeps the rate it started with.
    const REFERENCE_TIME interval = interval_;
    const std::chrono::milliseconds limit = stallLimit(interval);
    const QString name = QString::fromStdU16String(defaultName());
    // A device that stays plugged in but sends nothing would otherwise leave the last frame
    // on screen looking live; the devices return Timeout at least every frame period or so.
    Clock::time_point lastGood = Clock::now();
    bool stallQueued = false; // since the last good frame of this run
    while (!stopRequested_) {
        HRESULT error = S_OK;
        const CaptureDevice::Next next = device_->nextFrame(frame, error);
        // Checked again because a wake returns from nextFrame with nothing to deliver.
        if (stopRequested_)
            break;
        switch (next) {
        case CaptureDevice::Next::Frame: {
            Sample s;
            s.data = frame.data();
            s.length = frame.size();
            // Times come from the frame count, not the arrival time: at 333333 the fourth frame
            // (count 3) starts at 999999.
            s.start = count * interval;
            s.stop = s.start + interval;
            // Only the first frame of each run is marked as a discontinuity.
            s.discontinuity = count == 0;
            pin_->deliver(s);
            tapFrame(frame, interval);
            ++count;
            lastGood = Clock::now();
            stallQueued = false;
            if (stalled_) {
                stalled_ = false;
                qCInfo(lcDshow) << name << "sends frames again after its stall";
                // Parameter 0 tells that frames came back; the second parameter repeats the limit
                // in ms.
                notifyEvent(EC_STREAM_STALLED, 0, LONG_PTR(limit.count()));
            }
            break;
        }
        case CaptureDevice::Next::Timeout:
            // stallQueued allows one event per stall within a run until a good frame resets it.
            if (!stallQueued && Clock::now() - lastGood >= limit) {
                stallQueued = true;
                // stalled_ survives across runs, so a restart that still sends nothing is only
                // logged at debug level.
                if (!stalled_) {
                    stalled_ = true;
                    qCWarning(lcDshow) << name << "is still there but sent no usable frame for" << limit.count()
                                       << "ms: the stream has stalled";
                } else {
                    qCDebug(lcDshow) << name << "still stalled after its restart";
                }
                // Parameter 1 tells that the stream stalled, with the limit in ms.
                notifyEvent(EC_STREAM_STALLED, 1, LONG_PTR(limit.count()));
            }
            break;
        case CaptureDevice::Next::Lost: {
            qCDebug(lcDshow) << name << "lost";
            // The event holds a reference to us until FreeEventParams.
            IUnknown *self = static_cast<IBaseFilter *>(this);
            self->AddRef();
            // When the event is not queued nobody will free its parameters, so the reference is
            // dropped here.
            if (!notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(self), 0))
                self->Release();
            // The loop ends here but thread_ stays joinable, so onRun does nothing until
            // stopStreaming has joined it.
            return;
        }
        case CaptureDevice::Next::Failed:
            // The device has logged the cause.
            qCDebug(lcDshow) << name << "stream aborted:" << Qt::hex << std::uint32_t(error);
            // The device's error goes out as the event's first parameter.
            notifyEvent(EC_ERRORABORT, error, 0);
            return;
        }
    }
}

} // namespace dshow
