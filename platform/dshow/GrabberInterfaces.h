// SPDX-License-Identifier: GPL-2.0-or-later
// The sample grabber filter's interface and the callback it calls on the streaming thread.
#pragma once

#include "platform/dshow/FilterInterfaces.h"

// Implemented by the grabber's user. Both methods run on the streaming thread.
struct ISampleGrabberCB : IUnknown
{
    virtual HRESULT SampleCB(double sampleTime, IMediaSample *sample) = 0;
    // buffer holds the frame as the connected type describes it (RGB24: a bottom-up DIB,
    // rows padded to 4 bytes); valid only during the call.
    virtual HRESULT BufferCB(double sampleTime, BYTE *buffer, LONG length) = 0;
};

struct ISampleGrabber : IUnknown
{
    // After one sample the grabber passes nothing more and queues EC_COMPLETE.
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    // The type the input accepts: majortype, subtype and formattype, each GUID_NULL for any.
    // Must be set before connecting.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE *type) = 0;
    // The input connection's type (free with FreeMediaType); VFW_E_NOT_CONNECTED.
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE *type) = 0;
    // Keep a copy of each sample for GetCurrentBuffer.
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    // size in bytes; buffer null asks for the size only. VFW_E_WRONG_STATE without a kept sample,
    // E_OUTOFMEMORY when *size is too small.
    virtual HRESULT GetCurrentBuffer(LONG *size, LONG *buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample **sample) = 0; // E_NOTIMPL
    // which: 0 calls SampleCB, 1 calls BufferCB. The grabber holds a reference to callback
    // (AddRef/Release). Setting a new callback waits for a call in progress to finish.
    virtual HRESULT SetCallback(ISampleGrabberCB *callback, LONG which) = 0;
};
