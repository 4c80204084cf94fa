// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: construction, stored properties, applying a set-up, starting and stopping.
#include "capture/VCap.h"

#include "capture/CaptureLog.h"
#include "capture/VCapDevices.h"
#include "capture/VCapEvents.h"
#include "capture/VCapStrings.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QPalette>
#include <QResizeEvent>

#include <stdexcept>

namespace {

// Raised only inside InitCaptureFilters and BuildGraph, after its box, and caught there.
class EVideoCaptureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TVideoCapture::TVideoCapture(QWidget *owner)
    : QWidget(owner)
{
    ReleaseAll();
    resize(100, 100);
    SetColor(QColor(Qt::blue));
    // The video renderer draws into this widget; Qt must not paint over it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    GrabberCallback_ = std::make_unique<TSampleGrabberCB>();
}

TVideoCapture::~TVideoCapture()
{
    // Nothing the streaming thread posts may reach a widget that is going away.
    GrabberCallback_->setNotifyWindow(nullptr);
    StopPreview();
    StopCapture();
    TearDownGraph();
    ReleaseAll();
    GrabberCallback_.reset();
    ClearDeviceLists();
}

void TVideoCapture::SetColor(const QColor &value)
{
    Color_ = value;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, value);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TVideoCapture::SetFrameRate(double value)
{
    FrameRate_ = (value >= 1.0 && value <= 50.0) ? value : 25.0;
}

void TVideoCapture::raise(const TNotifyEvent &handler)
{
    if (handler)
        handler(this);
}

void TVideoCapture::ShowCaptureError(const char *format, HRESULT code)
{
    qCWarning(lcCapture) << DevicePath_.c_str() << vcap::formatCaptureError(format, code) << Qt::hex
                         << std::uint32_t(code);
    ShowNotice(ui::Kind::Error, QString::fromLatin1(vcap::CaptureErrorCaption),
               vcap::formatCaptureError(format, code), QApplication::activeWindow());
}

void TVideoCapture::RaiseCaptureError(const char *format, HRESULT code)
{
    // Logged where it is caught, with what was given up.
    ShowNotice(ui::Kind::Error, QString::fromLatin1(vcap::CaptureErrorCaption),
               vcap::formatCaptureError(format, code), QApplication::activeWindow());
    throw EVideoCaptureError(vcap::formatCaptureError(format, code).toStdString());
}

bool TVideoCapture::ShowNotice(ui::Kind kind, const QString &caption, const QString &text, QWidget *parent)
{
    // A box runs its own event loop: whatever else goes wrong meanwhile would stack a box on it.
    if (NoticeOpen_) {
        qCDebug(lcCapture) << "notice not shown, another is open:" << text.section(QLatin1Char('\n'), 0, 0);
        return false;
    }
    NoticeOpen_ = true;
    ui::messageBox(kind, caption, text, ui::Buttons::Ok, parent);
    NoticeOpen_ = false;
    return true;
}

void TVideoCapture::ApplyConfig(const TGraphConfig *config)
{
    if (config == nullptr)
        return;

    TearDownGraph();
    ReleaseFilters();

    WantBitmaps_ = config->WantBitmaps;
    WantCapture_ = config->WantCapture;
    WantPreview_ = config->WantPreview;
    BitmapPixelFormat_ = config->BitmapPixelFormat;

    RefreshDeviceLists();
    VideoDeviceMoniker_ = FindDeviceMoniker(VideoDevices(), config->VideoDevice);
    rememberDevice(*config);
    qCDebug(lcCapture) << "set up for" << config->VideoDevice.c_str() << DevicePath_.c_str();

    // A failure here leaves no graph, so BuildGraph below refuses quietly.
    InitCaptureFilters();

    SelectVideoMode(config->VideoFormat);

    if (BuildGraph() && WantPreview_)
        StartPreview();

    raise(OnChangeDevice);
}

bool TVideoCapture::StartPreview()
{
    PreviewHeld_ = false;
    if (Graph_ && Previewing_)
        return true;
    if (!BuildGraph())
        return false;

    dshow::ComPtr<IMediaControl> control;
    HRESULT hr = Graph_.queryInterface(IID_IMediaControl, control);
    if (SUCCEEDED(hr)) {
        hr = control->Run();
        if (FAILED(hr))
            control->Stop();
    }
    if (FAILED(hr)) {
        // Not there: the component looks for it and runs again when it is put back.
        if (hr == HRESULT_DEVICE_NOT_CONNECTED) {
            ResumePreview_ = true;
            // Its loss has been told already (the owner's notice); a second box would only
            // say the same in cryptic words.
            if (DeviceAway_) {
                qCDebug(lcCapture) << DevicePath_.c_str() << "preview waits for the device to come back";
                return false;
            }
            deviceGone();
        }
        ShowCaptureError(vcap::SCantRunPreviewGraph, hr);
        return false;
    }

    Previewing_ = true;
    qCDebug(lcCapture) << DevicePath_.c_str() << "preview started";
    raise(OnStartPreview);
    return true;
}

bool TVideoCapture::StopPreview()
{
    if (!Previewing_)
        return false;

    if (Graph_) {
        dshow::ComPtr<IMediaControl> control;
        HRESULT hr = Graph_.queryInterface(IID_IMediaControl, control);
        if (SUCCEEDED(hr))
            hr = control->Stop();
        if (FAILED(hr)) {
            ShowCaptureError(vcap::SCantStopPreviewGraph, hr);
            return false;
        }
    }

    // Frames already posted belong to the run that just ended.
    GrabberCallback_->newSession();
    forgetStall();
    qCDebug(lcCapture) << DevicePath_.c_str() << "preview stopped";
    update();
    raise(OnStopPreview);
    Previewing_ = false;
    return true;
}

bool TVideoCapture::HoldPreview()
{
    const bool stopped = StopPreview();
    PreviewHeld_ = true;
    return stopped;
}

bool TVideoCapture::StopCapture()
{
    // No operation of this system starts a capture to file.
    if (!Capturing_)
        return false;
    Capturing_ = false;
    return true;
}

bool TVideoCapture::event(QEvent *e)
{
    switch (static_cast<int>(e->type())) {
    case vcap::WM_GRAPHNOTIFY:
        HandleGraphEvents();
        return true;
    case vcap::WM_FRAMEGRABBED:
        if (const auto *fe = dynamic_cast<const vcap::FrameEvent *>(e))
            HandleFrameGrabbed(*fe);
        return true;
    case vcap::WM_FRAMERENDERED:
        if (const auto *fe = dynamic_cast<const vcap::FrameEvent *>(e))
            HandleFrameRendered(*fe);
        return true;
    default:
        return QWidget::event(e);
    }
}

void TVideoCapture::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    ResizeVideoWindow();
}
