// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: creating the source filters, building, tearing down and releasing the graph.
#include "capture/VCap.h"

#include "capture/CaptureLog.h"
#include "capture/VCapEvents.h"
#include "capture/VCapStrings.h"

#include <cmath>
#include <exception>

using dshow::ComPtr;

// Yields true at once while a builder is held; otherwise it creates one and counts only S_OK as
// success, so S_FALSE or any error leaves the pointer empty and returns false.
bool TVideoCapture::EnsureBuilder()
{
    return Builder_
           || CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, Builder_.putVoid())
                  == S_OK;
}

// Works like EnsureBuilder: an existing graph is kept, and a new one counts only on S_OK. After
// ReleaseFilters it always creates a fresh graph.
bool TVideoCapture::EnsureGraph()
{
    return Graph_
           || CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               Graph_.putVoid())
                  == S_OK;
}

bool TVideoCapture::InitCaptureFilters()
{
    // Every call starts from nothing: the old graph, builder, capture filter and stream
    // configuration are dropped first, so calling twice gives a new graph rather than a second
    // capture filter in the old one.
    ReleaseFilters();

    if (!EnsureBuilder()) {
        ShowCaptureError(vcap::SCantInitGraphBuilder, 0);
        return false;
    }

    try {
        HRESULT hr = 0;
        // Without a moniker hr stays 0, so the error raised just below shows code 0.
        if (VideoDeviceMoniker_)
            hr = VideoDeviceMoniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                   VideoCaptureFilter_.putVoid());
        if (!VideoCaptureFilter_)
            RaiseCaptureError(vcap::SCantCreateVideoCaptureFilter, hr);

        if (!EnsureGraph())
            RaiseCaptureError(vcap::SCantInitGraph);

        if (Builder_->SetFiltergraph(Graph_.get()) != S_OK)
            RaiseCaptureError(vcap::SCantSetFilterGraph);

        hr = Graph_->AddFilter(VideoCaptureFilter_.get(), nullptr);
        if (hr != S_OK)
            RaiseCaptureError(vcap::SCantAddVideoCaptureFilter, hr);

        hr = Builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                     VideoCaptureFilter_.get(), IID_IAMStreamConfig,
                                     VideoStreamConfig_.putVoid());
        // A missing stream configuration is only reported. Setup still succeeds, but
        // VideoModeCount then returns 0 and the mode getters return zero formats.
        if (hr != S_OK) {
            VideoStreamConfig_ = nullptr;
            ShowCaptureError(vcap::SCantFindVCaptureStreamConfig, hr);
        }
        return true;
    } catch (const std::exception &e) {
        // A std::exception from any step above lands here; the filters are released so a half-made
        // graph is never kept.
        qCWarning(lcCapture) << DevicePath_.c_str() << "capture filters not set up:" << e.what();
        ReleaseFilters();
        return false;
    }
}

bool TVideoCapture::BuildGraph()
{
    // Order matters: no graph fails, an already built graph succeeds without rebuilding, and a
    // graph without a capture filter fails.
    if (!Graph_)
        return false;
    if (GraphBuilt_)
        return true;
    if (!VideoCaptureFilter_)
        return false;

    try {
        IBaseFilter *videoSource = VideoCaptureFilter_.get();
        ComPtr<IBaseFilter> smartTee;

        // The smart tee hangs off the capture filter's video output; everything rendered
        // afterwards starts from the tee, not from the capture filter itself.
        if (FAILED(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    smartTee.putVoid()))
            || FAILED(Graph_->AddFilter(smartTee.get(), u"MySmartTee"))
            || FAILED(Builder_->RenderStream(nullptr, &MEDIATYPE_Video, videoSource, nullptr,
                                             smartTee.get())))
            RaiseCaptureError(vcap::SCantAddSmartTee);
        videoSource = smartTee.get();

        // Preview is fatal only when it is wanted. The video window is looked up either way, but
        // its absence is reported only with preview on.
        if (WantPreview_ && !RenderPreview(videoSource))
            RaiseCaptureError(vcap::SCantRenderPreviewStream);

        if (!SetupVideoWindow() && WantPreview_)
            ShowCaptureError(vcap::SGraphCannotPreview, 0);

        // Without a wanted frame rate this stays S_OK and nothing is reported. With one, it stays
        // E_FAIL unless SetFormat succeeds, so a missing configuration or a non-VideoInfo format
        // ends in the capture-rate error. A failed SetFormat shows both errors.
        HRESULT outcome = UseFrameRate_ ? E_FAIL : S_OK;
        if (VideoStreamConfig_ && UseFrameRate_) {
            AM_MEDIA_TYPE *mt = nullptr;
            if (VideoStreamConfig_->GetFormat(&mt) == S_OK && mt != nullptr) {
                if (mt->formattype == FORMAT_VideoInfo && mt->pbFormat != nullptr
                    && mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->pbFormat);
                    // Nearest integer, ties to even, as the device expects 100-ns units.
                    vih->AvgTimePerFrame =
                        static_cast<REFERENCE_TIME>(std::nearbyint(10000000.0 / FrameRate_));
                    outcome = VideoStreamConfig_->SetFormat(mt);
                    if (outcome != S_OK)
                        ShowCaptureError(vcap::SCantSetPreviewFrameRate, outcome);
                }
            }
            if (mt != nullptr)
                DeleteMediaType(mt);
        }
        if (outcome != S_OK)
            ShowCaptureError(vcap::SCantSetCaptureFrameRate, 0);

        // Graph events are posted to this window as MsgGraphNotify. A graph without IMediaEventEx
        // still builds, just with no notifications.
        if (Graph_.queryInterface(IID_IMediaEventEx, MediaEvent_) == S_OK)
            MediaEvent_->SetNotifyWindow(this, vcap::MsgGraphNotify, 0);
        else
            MediaEvent_ = nullptr;

        // Set only after every step has succeeded. That is why the failure path calls
        // dismantleGraph directly: TearDownGraph would return at once while this flag is false.
        GraphBuilt_ = true;
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcCapture) << DevicePath_.c_str() << "graph not built:" << e.what();
        dismantleGraph();
        return false;
    }
}

bool TVideoCapture::RenderPreview(IBaseFilter *source)
{
    if (WantBitmaps_) {
        ComPtr<IBaseFilter> grabber;
        // A grabber already in the graph under this name is reused; only if none is found is a new
        // one created and added under the same name.
        bool usable = SUCCEEDED(Graph_->FindFilterByName(u"MyBitmapGrabber", grabber.put()));
        if (!usable)
            usable = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, grabber.putVoid())
                         == S_OK
                     && Graph_->AddFilter(grabber.get(), u"MyBitmapGrabber") == S_OK;

        // If the sample grabber interface is missing, the grabber is forgotten and preview is
        // rendered straight from the given source.
        if (usable && grabber.queryInterface(IID_ISampleGrabber, SampleGrabber_) == S_OK) {
            GUID subtype;
            // Only a known pixel format restricts the grabber's input type; otherwise no media
            // type is set on it.
            if (vcap::grabberSubtype(BitmapPixelFormat_, subtype)) {
                AM_MEDIA_TYPE mt{};
                mt.majortype = MEDIATYPE_Video;
                mt.subtype = subtype;
                mt.formattype = FORMAT_VideoInfo;
                SampleGrabber_->SetMediaType(&mt);
            }
            // Once source is connected to the grabber, the callback is armed: no internal
            // buffering, not one-shot, and callback mode 1, the buffer callback. The grabber then
            // becomes the source the renderer hangs off.
            if (!FAILED(Builder_->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr,
                                               grabber.get()))) {
                SampleGrabber_->SetBufferSamples(FALSE);
                SampleGrabber_->SetOneShot(FALSE);
                GrabberCallback_->setNotifyWindow(this);
                measureFocusOfConnectedFrames();
                SampleGrabber_->SetCallback(GrabberCallback_.get(), 1);
                source = grabber.get();
            } else {
                ShowCaptureError(vcap::SCantInstallSampleGrabber, 0);
            }
        } else if (usable) {
            SampleGrabber_ = nullptr;
        }
    }
    // A null sink makes the builder render the stream to a default renderer, from the grabber if
    // it was connected, else from the tee.
    return !FAILED(Builder_->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, nullptr));
}

bool TVideoCapture::SetupVideoWindow()
{
    // The interface exists only if the graph holds a windowed renderer. The window is made a child
    // of this widget and sized before it is shown.
    if (Graph_.queryInterface(IID_IVideoWindow, VideoWindow_) != S_OK) {
        VideoWindow_ = nullptr;
        return false;
    }
    VideoWindow_->put_Owner(this);
    VideoWindow_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    ResizeVideoWindow();
    VideoWindow_->put_Visible(OATRUE);
    return true;
}

void TVideoCapture::ResizeVideoWindow()
{
    // Fills the whole client area; without a video window it does nothing.
    if (VideoWindow_)
        VideoWindow_->SetWindowPosition(0, 0, width(), height());
}

void TVideoCapture::TearDownGraph()
{
    if (!GraphBuilt_)
        return;
    dismantleGraph();
}

void TVideoCapture::dismantleGraph()
{
    // Capture and preview are stopped first so that no filter is removed from a running graph.
    if (Capturing_)
        StopCapture();
    if (Previewing_)
        StopPreview();
    if (VideoWindow_) {
        VideoWindow_->put_Visible(OAFALSE);
        VideoWindow_->put_Owner(nullptr);
    }
    VideoWindow_ = nullptr;
    SampleGrabber_ = nullptr;
    MediaEvent_ = nullptr;
    // Only the filters downstream of the capture filter are removed. The graph, builder, capture
    // filter and stream configuration stay, so SetVideoMode can change the format and BuildGraph
    // can rebuild on the same graph.
    if (VideoCaptureFilter_)
        RemoveDownstream(VideoCaptureFilter_.get());
    GraphBuilt_ = false;
}

// Removes depth first: for capture → tee → grabber → renderer, the renderer goes first, then the
// grabber, then the tee. Each link is disconnected at both ends before its filter is removed.
void TVideoCapture::RemoveDownstream(IBaseFilter *filter)
{
    if (!Graph_ || filter == nullptr)
        return;
    ComPtr<IEnumPins> pins;
    if (filter->EnumPins(pins.put()) != S_OK || !pins)
        return;
    pins->Reset();

    HRESULT hr = S_OK;
    while (hr == S_OK) {
        ComPtr<IPin> pin;
        hr = pins->Next(1, pin.put(), nullptr);
        if (hr != S_OK || !pin)
            break;
        ComPtr<IPin> peer;
        pin->ConnectedTo(peer.put());
        // Unconnected pins are skipped. Only peers that are input pins are followed, so a filter's
        // own input pins never lead back upstream.
        if (!peer)
            continue;
        PIN_INFO info{};
        // A failed QueryPinInfo leaves hr other than S_OK, which also ends the loop after this
        // pin.
        hr = peer->QueryPinInfo(&info);
        // The pin information carries a reference to the peer's filter.
        ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::attach(info.pFilter);
        if (hr == S_OK && info.dir == PINDIR_INPUT) {
            RemoveDownstream(peerFilter.get());
            Graph_->Disconnect(peer.get());
            Graph_->Disconnect(pin.get());
            Graph_->RemoveFilter(peerFilter.get());
        }
    }
}

void TVideoCapture::ReleaseFilters()
{
    // Drops the COM references only. The window, event interface and state flags are left to
    // ReleaseAll.
    Graph_ = nullptr;
    Builder_ = nullptr;
    VideoCaptureFilter_ = nullptr;
    VideoStreamConfig_ = nullptr;
    SampleGrabber_ = nullptr;
}

void TVideoCapture::ReleaseAll()
{
    ReleaseFilters();
    VideoWindow_ = nullptr;
    MediaEvent_ = nullptr;
    GraphBuilt_ = false;
    Capturing_ = false;
    Previewing_ = false;
}
