// SPDX-License-Identifier: GPL-2.0-or-later
// The grabber's buffer callback: runs on the streaming thread, hands frames to the GUI thread.
#include "capture/SampleGrabberCB.h"

#include "capture/FocusMeasure.h"
#include "capture/VCapEvents.h"

#include <QCoreApplication>

#include <cstring>

TSampleGrabberCB::TSampleGrabberCB() = default;

TSampleGrabberCB::~TSampleGrabberCB()
{
    setNotifyWindow(nullptr);
    std::lock_guard<std::mutex> lock(BufferLock);
    BufferSize = 0;
    std::vector<BYTE>().swap(Buffer);
}

HRESULT TSampleGrabberCB::QueryInterface(REFIID iid, void **out)
{
    if (out == nullptr)
        return E_POINTER;
    if (iid == IID_ISampleGrabberCB || iid == IID_IUnknown) {
        *out = static_cast<ISampleGrabberCB *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TSampleGrabberCB::SampleCB(double, IMediaSample *)
{
    return S_OK;
}

void TSampleGrabberCB::setNotifyWindow(QObject *target)
{
    std::lock_guard<std::mutex> lock(notifyLock_);
    NotifyWindow = target;
}

void TSampleGrabberCB::post(QEvent::Type type)
{
    // Under the lock so that the component cannot vanish between the check and the post.
    std::lock_guard<std::mutex> lock(notifyLock_);
    if (NotifyWindow != nullptr)
        QCoreApplication::postEvent(NotifyWindow, new vcap::FrameEvent(type, this, session()));
}

void TSampleGrabberCB::setFrameLayout(LONG width, LONG height, int bitCount)
{
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    focus_ = 0.0;
}

HRESULT TSampleGrabberCB::BufferCB(double, BYTE *buffer, LONG length)
{
    // Well under a millisecond at 640 x 480 (bench_focus), so every frame is measured.
    if (buffer != nullptr && length > 0 && width_ > 0)
        focus_ = vcap::focusMeasure(buffer, std::size_t(length), width_, height_, bitCount_, focusScratch_);

    // Streaming thread: copy under the lock and post; the GUI thread does the rest.
    if (GrabArmed.exchange(false)) {
        const std::size_t size = (buffer != nullptr && length > 0) ? std::size_t(length) : 0;
        {
            std::lock_guard<std::mutex> lock(BufferLock);
            Buffer.resize(size);
            if (size > 0)
                std::memcpy(Buffer.data(), buffer, size);
            BufferSize = static_cast<std::uint32_t>(size);
        }
        post(vcap::WM_FRAMEGRABBED);
    }
    post(vcap::WM_FRAMERENDERED);
    return S_OK;
}
