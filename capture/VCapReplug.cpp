// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: noticing that its device has gone, and setting it up again when it is put back.
#include "capture/VCap.h"

#include "capture/CaptureLog.h"
#include "capture/VCapDevices.h"
#include "platform/dshow/DeviceWatch.h"

#include <QTimer>

namespace {

// Looks for a device listed but not yet usable (its node may still be getting ready).
constexpr int kReturnRetries = 4;
constexpr int kReturnRetry_ms = 500;

} // namespace

namespace vcap {

std::string productOfPath(const std::string &devicePath)
{
    const std::size_t v = devicePath.find("vid_");
    if (v == std::string::npos || devicePath.compare(v + 8, 5, "&pid_") != 0 || devicePath.size() < v + 17)
        return {};
    return devicePath.substr(v, 17);
}

} // namespace vcap

void TVideoCapture::rememberDevice(const TGraphConfig &config)
{
    LastConfig_ = std::make_unique<TGraphConfig>(config);
    DevicePath_.clear();
    DeviceSerial_.clear();
    if (VideoDeviceMoniker_) {
        dshow::ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(VideoDeviceMoniker_->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) && bag) {
            DevicePath_ = vcap::readBagString(bag.get(), u"DevicePath");
            DeviceSerial_ = vcap::readBagString(bag.get(), u"SerialNumber");
        }
    }
    DeviceAway_ = false;
    ResumePreview_ = false;
    ReturnRetries_ = 0;
}

void TVideoCapture::deviceGone()
{
    // Only a device the component knows can be looked for.
    if (DevicePath_.empty() || !LastConfig_)
        return;
    if (!DeviceAway_)
        qCDebug(lcCapture) << "capture device away:" << DevicePath_.c_str();
    DeviceAway_ = true;
    watchForDevices();
}

void TVideoCapture::AwaitDevice(const TGraphConfig &config, std::function<bool(const std::string &)> accepts)
{
    LastConfig_ = std::make_unique<TGraphConfig>(config);
    DevicePath_.clear();
    DeviceSerial_.clear();
    Accepts_ = std::move(accepts);
    ResumePreview_ = config.WantPreview;
    ReturnRetries_ = 0;
    DeviceAway_ = true;
    qCDebug(lcCapture) << "no capture device yet; watching for one";
    watchForDevices();
}

void TVideoCapture::watchForDevices()
{
    // The watch lives only while something is away: nothing is spent otherwise.
    if (!DeviceWatch_) {
        DeviceWatch_ = new dshow::DeviceWatch(this);
        connect(DeviceWatch_, &dshow::DeviceWatch::changed, this, [this] {
            ReturnRetries_ = kReturnRetries;
            CheckDeviceReturned();
        });
    }
}

void TVideoCapture::CheckDeviceReturned()
{
    if (!DeviceAway_ || !LastConfig_)
        return;

    // The same device first; else one of the same vendor and product (another port, or a
    // replacement of the same model).
    RefreshDeviceLists();
    const std::string product = vcap::productOfPath(DevicePath_);
    const TCapDeviceInfo *match = nullptr;
    for (int pass = 0; pass < 2 && !match; ++pass) {
        for (const TCapDeviceInfo &d : VideoDevices()) {
            dshow::ComPtr<IPropertyBag> bag;
            if (!d.Moniker || FAILED(d.Moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag)
                continue;
            const std::string path = vcap::readBagString(bag.get(), u"DevicePath");
            const bool same = pass == 0 ? !DevicePath_.empty() && path == DevicePath_
                                        : DevicePath_.empty() ? Accepts_ && Accepts_(path)
                                                              : !product.empty() && vcap::productOfPath(path) == product;
            if (same) {
                match = &d;
                break;
            }
        }
    }
    if (!match)
        return;

    // A node that has just appeared may not open yet; a failed build would show its boxes.
    {
        dshow::ComPtr<IBaseFilter> probe;
        if (FAILED(match->Moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, probe.putVoid())) || !probe) {
            if (ReturnRetries_ > 0) {
                --ReturnRetries_;
                QTimer::singleShot(kReturnRetry_ms, this, [this] { CheckDeviceReturned(); });
            }
            return;
        }
    }

    TGraphConfig config = *LastConfig_;
    config.VideoDevice = match->DisplayName;
    const bool resume = ResumePreview_;
    qCDebug(lcCapture) << "capture device back:" << match->DisplayName.c_str();
    ApplyConfig(&config); // remembers the device anew and clears DeviceAway_
    if (!GraphBuilt_) {
        DeviceAway_ = true;
        return;
    }
    if (!resume && Previewing_)
        StopPreview();
    ResumePreview_ = false;
    if (DeviceWatch_) {
        DeviceWatch_->deleteLater();
        DeviceWatch_ = nullptr;
    }
    raiseReported(OnDeviceReturned);
}
