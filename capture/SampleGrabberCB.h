// SPDX-License-Identifier: GPL-2.0-or-later
// TSampleGrabberCB: the grabber's buffer callback, which copies armed frames and posts events.
#pragma once

#include "platform/dshow/DShow.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class TSampleGrabberCB : public ISampleGrabberCB
{
public:
    TSampleGrabberCB();
    ~TSampleGrabberCB();

    TSampleGrabberCB(const TSampleGrabberCB &) = delete;
    TSampleGrabberCB &operator=(const TSampleGrabberCB &) = delete;

    // The component owns this object: the counts are fixed and change nothing.
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double sampleTime, IMediaSample *sample) override;
    // Streaming thread. Copies the frame when armed, then posts; never touches a widget.
    HRESULT BufferCB(double sampleTime, BYTE *buffer, LONG length) override;

    // GUI thread, before the callback is registered with a grabber. Null stops all posting.
    void setNotifyWindow(QObject *target);

    // Set by GrabFrame, cleared by the callback when it takes a frame. Arming races at most
    // by one frame, which is all the caller asks.
    std::atomic<bool> GrabArmed{false};

    // Focus measure of every frame (FocusMeasure.h), taken on the streaming thread when the
    // layout of the connected frames is known. GUI thread, before the callback is registered.
    void setFrameLayout(LONG width, LONG height, int bitCount);
    // The measure of the latest frame; 0 before any.
    double focus() const { return focus_.load(); }

    // A new session makes every event posted under the old one stale.
    std::uint64_t session() const { return session_.load(); }
    void newSession() { session_.fetch_add(1); }

    // Runs f(bytes, size) on the copy of the last grabbed frame while holding BufferLock.
    template <class F>
    auto withBuffer(F &&f)
    {
        std::lock_guard<std::mutex> lock(BufferLock);
        return f(Buffer.data(), BufferSize);
    }
    std::uint32_t bufferSize()
    {
        std::lock_guard<std::mutex> lock(BufferLock);
        return BufferSize;
    }

private:
    void post(QEvent::Type type);

    std::mutex BufferLock;   // Protects Buffer and BufferSize
    std::vector<BYTE> Buffer;
    std::uint32_t BufferSize = 0;

    std::mutex notifyLock_;  // Protects NotifyWindow against the component going away
    QObject *NotifyWindow = nullptr;

    std::atomic<std::uint64_t> session_{1};

    std::atomic<LONG> width_{0};
    std::atomic<LONG> height_{0};
    std::atomic<int> bitCount_{0};
    std::atomic<double> focus_{0.0};
    std::vector<float> focusScratch_; // streaming thread only
};
