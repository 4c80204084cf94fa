// SPDX-License-Identifier: GPL-2.0-or-later
// Handing frames from the streaming thread to the video window and drawing them there.
#include "platform/dshow/VideoRenderer.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/Dib.h"
#include "platform/dshow/FailureInjection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QThread>

namespace dshow {
namespace {

// Registered once, so customEvent can tell frame events apart from other events.
const QEvent::Type kFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class FrameEvent final : public QEvent
{
public:
    // Carries the generation current at post time, so present can drop a frame posted before a
    // Stop.
    explicit FrameEvent(quint64 generation) : QEvent(kFrameEvent), generation_(generation) {}
    quint64 generation() const { return generation_; }

private:
    quint64 generation_;
};

class RendererInput final : public PinBase
{
public:
    explicit RendererInput(VideoRenderer &r) : PinBase(r, PINDIR_INPUT, u"Input"), renderer_(r) {}

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override
    {
        if (type.majortype != MEDIATYPE_Video)
            return false;
        if (type.subtype != MEDIASUBTYPE_RGB24 && type.subtype != MEDIASUBTYPE_RGB32)
            return false;
        const BITMAPINFOHEADER *h = bitmapHeaderOf(type);
        // Both signs of biHeight pass, so bottom-up and top-down DIBs are drawn; only 24- and
        // 32-bit pixels are accepted.
        return h && h->biWidth > 0 && h->biHeight != 0 && (h->biBitCount == 24 || h->biBitCount == 32);
    }
    void receive(Sample &sample) override { renderer_.receive(sample); }

private:
    VideoRenderer &renderer_;
};

} // namespace

// ---- VideoWindowWidget ----

VideoWindowWidget::VideoWindowWidget(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("VideoWindow"));
    // paintEvent covers every pixel, with black or with the frame, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicks belong to the owner, as the capture control expects.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoWindowWidget::setFrame(QImage frame)
{
    frame_ = std::move(frame);
    // Only schedules a repaint: frames set between two repaints collapse into the last one.
    update();
}

void VideoWindowWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (frame_.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), frame_); // scaled to the window, no smoothing: cheap at video rate
}

// ---- FramePresenter ----

void FramePresenter::customEvent(QEvent *event)
{
    if (event->type() == kFrameEvent)
        renderer_.present(static_cast<FrameEvent *>(event)->generation());
}

// ---- VideoRenderer ----

VideoRenderer::VideoRenderer() : FilterBase(CLSID_VideoRenderer, u"Video Renderer")
{
    input_ = addPin(std::make_unique<RendererInput>(*this));
    presenter_ = std::make_unique<FramePresenter>(*this);
    // Frames are drawn on the GUI thread whichever thread made the renderer.
    if (QCoreApplication *app = QCoreApplication::instance(); app && presenter_->thread() != app->thread())
        presenter_->moveToThread(app->thread());
}

VideoRenderer::~VideoRenderer()
{
    disconnectAll();
    if (window_) {
        // A direct delete is made only on the widget's own thread; elsewhere deleteLater leaves it
        // to that thread.
        if (QThread::currentThread() == window_->thread())
            delete window_.data();
        else
            window_->deleteLater();
    }
    // On its own thread the presenter is deleted by the unique_ptr; elsewhere ownership is given
    // up and its thread deletes it.
    if (presenter_ && QThread::currentThread() != presenter_->thread())
        presenter_.release()->deleteLater();
}

IUnknown *VideoRenderer::interfaceFor(REFIID iid)
{
    if (iid == IID_IVideoWindow)
        return static_cast<IVideoWindow *>(this);
    return FilterBase::interfaceFor(iid);
}

void VideoRenderer::receive(Sample &sample)
{
    // The connection does not change while samples flow.
    const BITMAPINFOHEADER *h = input_->isConnected() ? bitmapHeaderOf(input_->connectionType()) : nullptr;
    // A failed sample is logged only for the first of a run; the next drawable sample clears
    // undrawableLogged_.
    if (!h || !dibToRgb32(*h, sample.data, sample.length, scratch_)) {
        if (!undrawableLogged_)
            qCWarning(lcDshow) << "video renderer: a sample of" << sample.length << "bytes cannot be drawn";
        undrawableLogged_ = true;
        return;
    }
    undrawableLogged_ = false;
    // The conversion above runs outside the lock; only the handover is guarded.
    std::lock_guard lock(handoverMutex_);
    // A frame the GUI thread has not yet taken is replaced, so only the latest is shown.
    pending_ = std::move(scratch_);
    scratch_ = QImage();
    // At most one event is in flight: posted_ stays set until present takes the frame, so a fast
    // stream posts once per GUI pass, not once per sample.
    if (!posted_) {
        posted_ = true;
        QCoreApplication::postEvent(presenter_.get(), new FrameEvent(generation_));
    }
}

void VideoRenderer::present(quint64 generation)
{
    QImage frame;
    {
        std::lock_guard lock(handoverMutex_);
        // posted_ is left untouched here, because the onStop that bumped the generation already
        // cleared it.
        if (generation != generation_)
            return; // posted before a Stop
        posted_ = false;
        frame = std::move(pending_);
        pending_ = QImage();
    }
    if (frame.isNull())
        return;
    // Counted even without a window, so tests can run without an owner.
    ++framesShown_;
    if (window_)
        window_->setFrame(std::move(frame));
}

void VideoRenderer::onStop()
{
    std::lock_guard lock(handoverMutex_);
    // A bumped generation turns any FrameEvent still queued into a no-op. Clearing posted_ lets
    // the next sample post a new event.
    ++generation_;
    posted_ = false;
    pending_ = QImage();
}

void VideoRenderer::onPause()
{
    // Pausing drops pending frames just as Stop does.
    onStop();
}

void VideoRenderer::placeWindow()
{
    if (!window_)
        return;
    // Position and visibility are stored even without a window, so put_Owner applies them when it
    // creates one.
    window_->setGeometry(position_);
    window_->setVisible(visible_);
}

HRESULT VideoRenderer::put_Owner(OAHWND owner)
{
    if (auto hr = injectedFailure("IVideoWindow::put_Owner"))
        return *hr;
    owner_ = owner;
    if (!owner) {
        // Deleting a null window is harmless. Afterwards the QPointer reads null, so placeWindow
        // and present skip it.
        delete window_.data();
        return S_OK;
    }
    if (!window_)
        window_ = new VideoWindowWidget(owner); // owned by its Qt parent
    else
        window_->setParent(owner);
    placeWindow();
    return S_OK;
}

HRESULT VideoRenderer::get_Owner(OAHWND *owner)
{
    if (!owner)
        return E_POINTER;
    *owner = owner_;
    return S_OK;
}

HRESULT VideoRenderer::put_WindowStyle(LONG style)
{
    if (auto hr = injectedFailure("IVideoWindow::put_WindowStyle"))
        return *hr;
    style_ = style;
    return S_OK;
}

HRESULT VideoRenderer::get_WindowStyle(LONG *style)
{
    if (!style)
        return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT VideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    if (auto hr = injectedFailure("IVideoWindow::SetWindowPosition"))
        return *hr;
    // A width or height of zero is allowed; only negative sizes are refused.
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    position_ = QRect(left, top, width, height);
    placeWindow();
    return S_OK;
}

HRESULT VideoRenderer::GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    *left = position_.x();
    *top = position_.y();
    *width = position_.width();
    *height = position_.height();
    return S_OK;
}

HRESULT VideoRenderer::put_Visible(LONG visible)
{
    if (auto hr = injectedFailure("IVideoWindow::put_Visible"))
        return *hr;
    // Any value other than OAFALSE counts as visible.
    visible_ = visible != OAFALSE;
    placeWindow();
    return S_OK;
}

HRESULT VideoRenderer::get_Visible(LONG *visible)
{
    if (!visible)
        return E_POINTER;
    *visible = visible_ ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT VideoRenderer::put_AutoShow(LONG)
{
    // AutoShow and the message drain are accepted and have no effect.
    return S_OK;
}

HRESULT VideoRenderer::put_MessageDrain(OAHWND)
{
    return S_OK;
}

} // namespace dshow
