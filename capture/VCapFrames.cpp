// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: arming a grab, turning grabbed frames into bitmaps, and reacting to graph events.
#include "capture/VCap.h"

#include "capture/CaptureLog.h"
#include "capture/VCapEvents.h"
#include "platform/dshow/CaptureSource.h"
#include "platform/ui/UiService.h"

#include <exception>

bool TVideoCapture::GrabFrame()
{
    // A stalled stream sends nothing to grab: better no than a wait for nothing.
    const bool armed = SampleGrabber_ && WantBitmaps_ && (Previewing_ || Capturing_) && !Stalled_;
    GrabberCallback_->GrabArmed = armed;
    return armed;
}

bool TVideoCapture::SetFrameTap(dshow::FrameTap *tap)
{
    auto *source = dynamic_cast<dshow::CaptureSource *>(VideoCaptureFilter_.get());
    if (!source)
        return false;
    source->setFrameTap(tap);
    return true;
}

bool TVideoCapture::frameIsCurrent(const vcap::FrameEvent &e) const
{
    // A frame posted by a run that has since stopped is dropped, not drawn.
    return e.sender() == GrabberCallback_.get() && (Previewing_ || Capturing_)
           && e.session() == GrabberCallback_->session();
}

void TVideoCapture::HandleFrameGrabbed(const vcap::FrameEvent &e)
{
    if (!frameIsCurrent(e))
        return;
    try {
        if (!SampleGrabber_)
            return;
        AM_MEDIA_TYPE mt{};
        if (SampleGrabber_->GetConnectedMediaType(&mt) != S_OK)
            return;

        vcap::DibLayout layout;
        bool known = false;
        std::vector<BYTE> palette;
        if (const BITMAPINFOHEADER *bih = dshow::bitmapHeaderOf(mt)) {
            known = true;
            layout.width = bih->biWidth;
            layout.height = bih->biHeight;
            layout.bitCount = bih->biBitCount;
            layout.colorsUsed = bih->biClrUsed;
            // A colour table, when there is one, follows the header in the format block.
            const BYTE *tableStart = reinterpret_cast<const BYTE *>(bih) + sizeof(BITMAPINFOHEADER);
            const BYTE *blockEnd = mt.pbFormat + mt.cbFormat;
            if (bih->biBitCount <= 8 && tableStart < blockEnd)
                palette.assign(tableStart, blockEnd);
        }
        FreeMediaType(mt);
        if (!known)
            return;

        // Drawn under the lock: the streaming thread may be replacing the copy.
        const TCapturedBitmap bitmap(GrabberCallback_->withBuffer(
            [&](const BYTE *bits, std::uint32_t size) -> QImage {
                if (size == 0)
                    return {};
                return vcap::dibToImage(layout, bits, size,
                                        palette.empty() ? nullptr : palette.data(),
                                        palette.size() / 4);
            }));
        if (bitmap.isNull())
            return;
        if (OnBitmapGrabbed)
            OnBitmapGrabbed(bitmap);
    } catch (...) {
        // A failing handler costs this one frame only; later grabs go on.
        qCWarning(lcCapture) << "OnBitmapGrabbed failed; frame dropped";
    }
}

void TVideoCapture::raiseReported(const TNotifyEvent &handler)
{
    // A handler's failure must not unwind through the event loop, nor skip the component's
    // own steps after it: the application's error box tells of it and the component goes on.
    try {
        raise(handler);
    } catch (const std::exception &ex) {
        qCWarning(lcCapture) << "capture event handler failed:" << ex.what();
        ui::reportError(QString::fromStdString(ex.what()), this);
    } catch (...) {
        qCWarning(lcCapture) << "capture event handler failed with an unknown exception";
        ui::reportError(QStringLiteral("Unknown error in a capture event handler"), this);
    }
}

void TVideoCapture::HandleFrameRendered(const vcap::FrameEvent &e)
{
    if (!frameIsCurrent(e))
        return;
    raiseReported(OnFrameRendered);
}

void TVideoCapture::HandleGraphEvents()
{
    const bool wasCapturing = Capturing_;
    const bool wasPreviewing = Previewing_;
    if (!MediaEvent_)
        return;

    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // The interface may go away inside a handler (a handler may rebuild the graph).
    while (MediaEvent_ && MediaEvent_->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        MediaEvent_->FreeEventParams(code, param1, param2);
        if (code == EC_ERRORABORT) {
            qCWarning(lcCapture) << DevicePath_.c_str() << "stream aborted:" << Qt::hex << std::uint32_t(param1);
            StopCapture();
            raiseReported(OnAborted);
        } else if (code == EC_DEVICE_LOST) {
            qCDebug(lcCapture) << DevicePath_.c_str() << "lost";
            // The owner hears of the loss before anything is stopped, and already finds the
            // device away (it is looked for from now on).
            ResumePreview_ = wasPreviewing;
            deviceGone();
            raiseReported(OnDeviceLost);
            StopCapture();
            StopPreview();
        } else if (code == EC_STREAM_STALLED) {
            if (param1)
                streamStalled();
            else
                streamFlows();
        }
    }

    if ((Capturing_ != wasCapturing || Previewing_ != wasPreviewing) && WantPreview_ && !PreviewHeld_)
        StartPreview();
}
