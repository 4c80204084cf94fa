// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: a stream whose device is there but sends nothing, restarted until frames come.
#include "capture/VCap.h"

#include "capture/CaptureLog.h"

#include <QTimer>

#include <algorithm>

namespace vcap {

int stallRestartDelay_ms(int n)
{
    constexpr int kFirst_ms = 1000;
    constexpr int kLongest_ms = 10000;
    // Some cameras come back only when their stream is started anew; those that do not are not
    // hammered.
    return n >= 4 ? kLongest_ms : std::min(kFirst_ms << std::max(n, 0), kLongest_ms);
}

} // namespace vcap

void TVideoCapture::streamStalled()
{
    // A stalled run restarted and still silent tells the same stall again.
    if (Stalled_ || !Previewing_)
        return;
    Stalled_ = true;
    StallRestarts_ = 0;
    GrabberCallback_->GrabArmed = false; // no frame is coming for it
    if (!StallTimer_) {
        StallTimer_ = new QTimer(this);
        StallTimer_->setSingleShot(true);
        connect(StallTimer_, &QTimer::timeout, this, [this] { restartStalledStream(); });
    }
    StallTimer_->start(vcap::stallRestartDelay_ms(0));
    qCDebug(lcCapture) << DevicePath_.c_str() << "stalled; its stream is restarted in"
                       << StallTimer_->interval() << "ms";
    raiseReported(OnStalled);
}

void TVideoCapture::streamFlows()
{
    if (!Stalled_)
        return;
    qCDebug(lcCapture) << DevicePath_.c_str() << "frames again after" << StallRestarts_ << "restarts";
    forgetStall();
    raiseReported(OnStallEnded);
}

void TVideoCapture::forgetStall()
{
    Stalled_ = false;
    if (StallTimer_)
        StallTimer_->stop();
}

void TVideoCapture::restartStalledStream()
{
    if (!Stalled_ || !Previewing_ || !Graph_)
        return;
    dshow::ComPtr<IMediaControl> control;
    if (FAILED(Graph_.queryInterface(IID_IMediaControl, control)))
        return;
    ++StallRestarts_;
    qCDebug(lcCapture) << DevicePath_.c_str() << "restarting the stalled stream, restart" << StallRestarts_;
    control->Stop();
    const HRESULT hr = control->Run();
    if (FAILED(hr)) {
        control->Stop();
        if (hr == HRESULT_DEVICE_NOT_CONNECTED) {
            // Gone after all: looked for and run again when it is back, as after a loss.
            qCDebug(lcCapture) << DevicePath_.c_str() << "gone while stalled";
            ResumePreview_ = true;
            deviceGone();
            forgetStall();
            raiseReported(OnDeviceLost);
            StopPreview();
            return;
        }
        qCWarning(lcCapture) << DevicePath_.c_str() << "stalled stream does not start again:" << Qt::hex
                             << std::uint32_t(hr);
    }
    StallTimer_->start(vcap::stallRestartDelay_ms(StallRestarts_));
}
