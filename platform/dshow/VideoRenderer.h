// SPDX-License-Identifier: GPL-2.0-or-later
// The video renderer: a child window of its owner widget showing the latest frame, drawn on the GUI thread.
#pragma once

#include "platform/dshow/FilterBase.h"
#include "platform/dshow/GraphControl.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <mutex>

namespace dshow {

class VideoRenderer;

// The video window: paints the frame it was given scaled to its whole area.
class VideoWindowWidget final : public QWidget
{
public:
    explicit VideoWindowWidget(QWidget *owner);
    void setFrame(QImage frame);
    const QImage &frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage frame_;
};

// Lives on the GUI thread and takes the frames the streaming thread hands over.
class FramePresenter final : public QObject
{
public:
    explicit FramePresenter(VideoRenderer &renderer) : renderer_(renderer) {}

protected:
    void customEvent(QEvent *event) override;

private:
    VideoRenderer &renderer_;
};

class VideoRenderer final : public FilterBase, public IVideoWindow
{
public:
    VideoRenderer();

    HRESULT QueryInterface(REFIID iid, void **out) override { return queryObject(iid, out); }
    ULONG AddRef() override { return addRefObject(); }
    ULONG Release() override { return releaseObject(); }

    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND *owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT get_WindowStyle(LONG *style) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG *visible) override;
    HRESULT put_AutoShow(LONG autoShow) override;
    HRESULT put_MessageDrain(OAHWND drain) override;

    // Streaming thread: converts the frame and hands it to the GUI thread.
    void receive(Sample &sample);
    // GUI thread: takes the frame handed over under generation, if it is still current.
    void present(quint64 generation);

    // For tests: the window showing the frames (null without an owner) and frames shown so far.
    QWidget *videoWindow() const { return window_; }
    quint64 framesShown() const { return framesShown_; }

protected:
    ~VideoRenderer() override;
    IUnknown *interfaceFor(REFIID iid) override;
    void onStop() override;
    void onPause() override;

private:
    void placeWindow();

    PinBase *input_ = nullptr;

    // GUI thread only.
    std::unique_ptr<FramePresenter> presenter_;
    QPointer<QWidget> owner_;
    QPointer<VideoWindowWidget> window_;
    QRect position_{0, 0, 320, 240};
    bool visible_ = true;
    LONG style_ = 0;
    quint64 framesShown_ = 0;

    QImage scratch_; // streaming thread only
    bool undrawableLogged_ = false; // streaming thread only: once until a sample is drawn again

    std::mutex handoverMutex_; // guards pending_, posted_ and generation_
    QImage pending_;
    bool posted_ = false;
    quint64 generation_ = 0; // bumped by Stop: frames posted before are dropped
};

} // namespace dshow
