// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: the capture component that builds and runs the filter graph and hands out frames.
#pragma once

#include "capture/CapturedBitmap.h"
#include "capture/GraphConfig.h"
#include "capture/SampleGrabberCB.h"
#include "capture/VCapEvents.h"
#include "capture/VCapFormats.h"
#include "platform/dshow/CameraControls.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FrameTap.h"
#include "platform/ui/UiService.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dshow {
class DeviceWatch;
}

class QTimer;

namespace vcap {
// How long a stalled stream waits before its restart number n (0 the first): 1 s, doubling
// with each restart that did not help, at most 10 s.
int stallRestartDelay_ms(int n);
} // namespace vcap

class TVideoCapture : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TVideoCapture *Sender)>;
    // CapturedImage lives only while the handler runs; copy it to keep it.
    using TBitmapCapturedEvent = std::function<void(const TCapturedBitmap &CapturedImage)>;

    explicit TVideoCapture(QWidget *owner = nullptr);
    ~TVideoCapture() override;

    // Rebuilds everything from a configuration (null: nothing happens). Failures show their
    // box; the component then previews nothing.
    void ApplyConfig(const TGraphConfig *config);

    // Builds the graph when needed and runs it. False, after its box, when it cannot run.
    bool StartPreview();
    // False when not previewing, or (after its box) when the graph cannot be stopped.
    bool StopPreview();
    // Stops the preview and keeps it stopped: after a graph event (an abort) the component does
    // not start it again by itself, as it otherwise does, until StartPreview is called. For an
    // owner that restarts it later. False as StopPreview.
    bool HoldPreview();
    // No operation starts a capture to file, so this is false.
    bool StopCapture();
    // Arms a one-shot grab of the next frame; false (and disarmed) when no frame can come.
    bool GrabFrame();

    bool Previewing() const { return Previewing_; }
    bool Capturing() const { return Capturing_; }

    // Modes of the capture device (need a built filter set: see ApplyConfig).
    int VideoModeCount();
    TVideoFormatInfo GetVideoMode(int index);
    TVideoFormatInfo GetCurrentVideoMode();
    bool SetVideoMode(int index);
    bool SelectVideoMode(const TVideoFormatInfo &format);

    // Stored properties.
    bool WantBitmaps() const { return WantBitmaps_; }
    bool WantPreview() const { return WantPreview_; }
    bool WantCapture() const { return WantCapture_; }
    void SetUseFrameRate(bool value) { UseFrameRate_ = value; }
    double FrameRate() const { return FrameRate_; }
    // 1.0 to 50.0 are stored as given; anything else stores 25.0.
    void SetFrameRate(double value);
    QColor Color() const { return Color_; }
    void SetColor(const QColor &value);

    // --- camera settings (VCapControls.cpp) ---
    // The settings the capture device in use offers, with their current flags. Failures are
    // those of IVideoControls; E_NOINTERFACE without a capture device, and
    // HRESULT_DEVICE_NOT_CONNECTED while it is away.
    HRESULT GetControls(std::vector<dshow::CameraControl> &controls);
    HRESULT GetControl(std::uint32_t id, std::int32_t &value);
    // E_ACCESSDENIED while the control's automatic switch is on, E_INVALIDARG for a value or
    // control it does not take, dshow::HRESULT_CONTROL_BUSY when busy.
    HRESULT SetControl(std::uint32_t id, std::int32_t value);
    // Who the capture device in use is, for remembering its settings: "vid_055f&pid_c211",
    // followed by "&" and its serial number when it has one; for a device without USB
    // identifiers its path. Empty before ApplyConfig found a device.
    std::string DeviceKey() const;
    // The DevicePath of the capture device in use; empty before ApplyConfig found one.
    const std::string &DevicePath() const { return DevicePath_; }

    // --- a device pulled out and put back (VCapReplug.cpp) ---
    // The device of the applied set-up has gone (it was lost while previewing, or could not run
    // because it is not there) and has not come back yet.
    bool DeviceAway() const { return DeviceAway_; }
    // The device watch the component listens to while a device is away.
    dshow::DeviceWatch *DeviceWatch() const { return DeviceWatch_; }
    // Looks for the away device now (the device watch calls this on every change). When a
    // device of the same vendor and product is listed, the set-up is applied to it again, the
    // preview runs again when it ran at the loss, and OnDeviceReturned is raised.
    void CheckDeviceReturned();
    // No device to set up yet (none was plugged in at the start): keeps the set-up and waits,
    // with the device watch running, for a device whose DevicePath `accepts` takes; it is then
    // set up as if it had come back (OnDeviceReturned). DeviceAway is true meanwhile. GUI thread.
    void AwaitDevice(const TGraphConfig &config, std::function<bool(const std::string &devicePath)> accepts);

    // --- a stream that stalls (VCapStall.cpp) ---
    // The preview runs but its device, still there, has sent no usable frame for its stall
    // limit (the filter-graph layer decides and logs it); false again when a frame comes or
    // the preview stops. Meanwhile no grab can be armed, and the stream is restarted after
    // each stallRestartDelay_ms.
    bool Stalled() const { return Stalled_; }
    // Restarts of the stream in the current stall.
    int StallRestarts() const { return StallRestarts_; }

    // --- notices ---
    // Shows a box about the capture machine through platform/ui unless such a box (this
    // component's or its owner's) is open already: one notice at a time, never a pile. A box
    // not shown is logged. Returns whether it was shown. GUI thread.
    bool ShowNotice(ui::Kind kind, const QString &caption, const QString &text, QWidget *parent);
    bool NoticeOpen() const { return NoticeOpen_; }

    // --- focus (FocusMeasure.h) ---
    // The focus measure of the latest frame that passed the grabber; 0 before any.
    double FocusMeasure() const;

    // --- recording (ClipRecorder.h) ---
    // Shows every frame of the capture device to tap on the streaming thread (null: no more).
    // False when no capture filter is built. Once it returns, an old tap is no longer called.
    bool SetFrameTap(dshow::FrameTap *tap);

    // Read-only views of the graph, for diagnostics and tests.
    IGraphBuilder *Graph() const { return Graph_.get(); }
    bool GraphBuilt() const { return GraphBuilt_; }
    ISampleGrabber *SampleGrabber() const { return SampleGrabber_.get(); }
    TSampleGrabberCB *GrabberCallback() const { return GrabberCallback_.get(); }

    // Events. The workstation assigns OnBitmapGrabbed and OnDeviceLost.
    TNotifyEvent OnStartPreview;
    TNotifyEvent OnStopPreview;   // raised while Previewing is still true
    TNotifyEvent OnChangeDevice;
    TNotifyEvent OnChangeVCapMode;
    TBitmapCapturedEvent OnBitmapGrabbed;
    TNotifyEvent OnFrameRendered;
    TNotifyEvent OnDeviceLost;
    TNotifyEvent OnAborted;
    TNotifyEvent OnDeviceReturned; // the away device is back and set up again
    TNotifyEvent OnStalled;        // Stalled has become true
    TNotifyEvent OnStallEnded;     // frames came again: Stalled has become false

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // Graph building (VCapGraph.cpp).
    bool InitCaptureFilters();
    bool BuildGraph();
    bool RenderPreview(IBaseFilter *source);
    bool SetupVideoWindow();
    void ResizeVideoWindow();
    void TearDownGraph();
    void dismantleGraph();
    void RemoveDownstream(IBaseFilter *filter);
    void ReleaseFilters();
    void ReleaseAll();
    bool EnsureBuilder();
    bool EnsureGraph();
    void ShowCaptureError(const char *format, HRESULT code);
    [[noreturn]] void RaiseCaptureError(const char *format, HRESULT code = 0);

    // Frames and graph events (VCapFrames.cpp).
    void HandleFrameGrabbed(const vcap::FrameEvent &e);
    void HandleFrameRendered(const vcap::FrameEvent &e);
    void HandleGraphEvents();
    bool frameIsCurrent(const vcap::FrameEvent &e) const;

    void raise(const TNotifyEvent &handler);
    void raiseReported(const TNotifyEvent &handler);

    // Re-plug and settings.
    void rememberDevice(const TGraphConfig &config);
    void deviceGone();
    void watchForDevices();
    void measureFocusOfConnectedFrames();
    dshow::ComPtr<IVideoControls> videoControls();

    // Stalls (VCapStall.cpp).
    void streamStalled();
    void streamFlows();
    void restartStalledStream();
    // Forgets a stall without telling the owner (the preview stopped).
    void forgetStall();

    // Stored properties.
    bool WantBitmaps_ = true;
    TPixelFormat BitmapPixelFormat_ = pf24bit;
    bool WantPreview_ = true;
    bool WantCapture_ = true;
    bool UseFrameRate_ = false;
    double FrameRate_ = 0.0;
    QColor Color_;

    bool Previewing_ = false;
    bool Capturing_ = false;

    // Graph state: every reference is counted and released by assigning nullptr.
    dshow::ComPtr<IGraphBuilder> Graph_;
    dshow::ComPtr<ICaptureGraphBuilder2> Builder_;
    dshow::ComPtr<IBaseFilter> VideoCaptureFilter_;
    dshow::ComPtr<IAMStreamConfig> VideoStreamConfig_;
    dshow::ComPtr<IVideoWindow> VideoWindow_;
    dshow::ComPtr<IMediaEventEx> MediaEvent_;
    dshow::ComPtr<ISampleGrabber> SampleGrabber_;
    dshow::ComPtr<IMoniker> VideoDeviceMoniker_;
    bool GraphBuilt_ = false;

    std::unique_ptr<TSampleGrabberCB> GrabberCallback_;

    // The last set-up applied and its device, so that a device put back can be set up again.
    std::unique_ptr<TGraphConfig> LastConfig_;
    std::string DevicePath_;
    std::string DeviceSerial_;
    bool DeviceAway_ = false;
    bool ResumePreview_ = false;   // the preview ran when the device went
    int ReturnRetries_ = 0;        // looks still to come for a device listed but not yet usable
    std::function<bool(const std::string &)> Accepts_; // AwaitDevice: which new device will do
    dshow::DeviceWatch *DeviceWatch_ = nullptr; // child of this control

    bool NoticeOpen_ = false; // a box of ShowNotice is being shown
    bool PreviewHeld_ = false; // HoldPreview: no start of its own after a graph event

    bool Stalled_ = false;
    int StallRestarts_ = 0;
    QTimer *StallTimer_ = nullptr; // child of this control, made at the first stall
};
