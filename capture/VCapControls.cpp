// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: the settings of the capture device in use, and the focus measure of its frames.
#include "capture/VCap.h"

#include "capture/FocusMeasure.h"

#include <cstdlib>

namespace vcap {
std::string productOfPath(const std::string &devicePath); // VCapReplug.cpp
}

// Null when no capture filter is built, or when the filter's query gives anything but S_OK
// (S_FALSE too); callers turn null into E_NOINTERFACE.
dshow::ComPtr<IVideoControls> TVideoCapture::videoControls()
{
    dshow::ComPtr<IVideoControls> controls;
    if (VideoCaptureFilter_ && VideoCaptureFilter_.queryInterface(IID_IVideoControls, controls) != S_OK)
        controls = nullptr;
    return controls;
}

HRESULT TVideoCapture::GetControls(std::vector<dshow::CameraControl> &controls)
{
    // Cleared first, so the vector is empty after every failure, even an away device.
    controls.clear();
    // Checked before the filter, because a filter kept from before the loss would otherwise still
    // be asked.
    if (DeviceAway_)
        return HRESULT_DEVICE_NOT_CONNECTED;
    dshow::ComPtr<IVideoControls> c = videoControls();
    if (!c)
        return E_NOINTERFACE;
    return c->GetControls(&controls);
}

HRESULT TVideoCapture::GetControl(std::uint32_t id, std::int32_t &value)
{
    if (DeviceAway_)
        return HRESULT_DEVICE_NOT_CONNECTED;
    dshow::ComPtr<IVideoControls> c = videoControls();
    if (!c)
        return E_NOINTERFACE;
    LONG v = 0;
    const HRESULT hr = c->GetControl(ULONG(id), &v);
    // The caller's value is written only on success; after a failure it keeps what it held.
    if (SUCCEEDED(hr))
        value = std::int32_t(v);
    return hr;
}

HRESULT TVideoCapture::SetControl(std::uint32_t id, std::int32_t value)
{
    if (DeviceAway_)
        return HRESULT_DEVICE_NOT_CONNECTED;
    dshow::ComPtr<IVideoControls> c = videoControls();
    if (!c)
        return E_NOINTERFACE;
    return c->SetControl(ULONG(id), LONG(value));
}

std::string TVideoCapture::DeviceKey() const
{
    // An empty product means the path is not of the USB form, and the whole path becomes the key;
    // with product "vid_055f&pid_c211" and serial "A1" the key is "vid_055f&pid_c211&A1".
    const std::string product = vcap::productOfPath(DevicePath_);
    if (product.empty())
        return DevicePath_;
    return DeviceSerial_.empty() ? product : product + "&" + DeviceSerial_;
}

double TVideoCapture::FocusMeasure() const
{
    return GrabberCallback_->focus();
}

void TVideoCapture::measureFocusOfConnectedFrames()
{
    AM_MEDIA_TYPE mt{};
    if (!SampleGrabber_ || SampleGrabber_->GetConnectedMediaType(&mt) != S_OK)
        return;
    // Bottom-up frames have a positive biHeight and top-down ones a negative one, so the row count
    // is its absolute value; without a bitmap header the layout is left unchanged.
    if (const BITMAPINFOHEADER *h = dshow::bitmapHeaderOf(mt))
        GrabberCallback_->setFrameLayout(h->biWidth, std::abs(h->biHeight), h->biBitCount);
    FreeMediaType(mt);
}
