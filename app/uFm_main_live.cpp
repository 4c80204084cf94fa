// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's live view: the six picture slots and their day, Freeze and Enter, the frozen frame, a lost or silent machine.
#include "app/uFm_main.h"

#include "app/CameraSettingsDialog.h"
#include "app/CaptureSetup.h"
#include "app/AppLog.h"
#include "app/JvWidgets.h"
#include "records/CaptureSettings.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"
#include "capture/ClipRecorder.h"
#include "capture/FocusIndicator.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace {

// An abort this soon after the one before belongs to the same trouble.
constexpr int kAbortsInRow_ms = 30000;

const QColor selectedColour(0, 0, 255);

} // namespace

void TFm_main::buildLiveView()
{
    // The day the slots show, and the two columns of slots.
    Label11 = makeLabel(this, "Label11", 800, 24, 72, 22);
    Label11->setText(DisplayText(sDate));
    Label12 = makeLabel(this, "Label12", 872, 24, 120, 22);
    Label5 = makeLabel(this, "Label5", 32, 56, 150, 22);
    Label5->setText(DisplayText(sBefore));
    Label6 = makeLabel(this, "Label6", 848, 56, 150, 22);
    Label6->setText(DisplayText(sAfter));

    static const QPoint frames[kSlotCount + 1] = {{},         {24, 80},  {24, 240}, {24, 400},
                                                  {848, 80}, {848, 240}, {848, 400}};
    for (int n = 1; n <= kSlotCount; ++n) {
        const QByteArray panelName = "JvPanel" + QByteArray::number(n);
        const QByteArray paneName = "JvSpecialImage" + QByteArray::number(n);
        JvPanel[n] = make<TJvPanel>(this, panelName.constData());
        JvPanel[n]->setGeometry(QRect(frames[n], QSize(164, 124)));
        JvPanel[n]->setColor(slotFrameColour);
        JvPanel[n]->setBorderColor(windowColour);
        JvPanel[n]->setBorderWidth(2);
        TJvSpecialImage *pane = make<TJvSpecialImage>(JvPanel[n], paneName.constData());
        JvSpecialImage[n] = pane;
        pane->setGeometry(2, 2, 160, 120);
        pane->Tag = n;
        // Named for screen readers by its column and row.
        const int half = kSlotCount / 2;
        pane->setAccessibleName(DisplayText(n <= half ? sBefore : sAfter).simplified() + QLatin1Char(' ') +
                                QString::number(n <= half ? n : n - half));
        pane->setToolTip(pane->accessibleName());
        connect(pane, &TJvSpecialImage::clicked, this, &TFm_main::JvSpecialImage1Click);
        connect(pane, &TJvSpecialImage::doubleClicked, this,
                [this](TJvSpecialImage *sender) { guarded([this, sender] { JvSpecialImage1DblClick(sender); }); });
    }

    // The frozen frame, over the live picture while frozen.
    Panel2 = makePanel(this, "Panel2", Qt::black, QRect(197, 56, 640, 480), true);
    JvSpecialImage[kFrozenPane] = make<TJvSpecialImage>(Panel2, "JvSpecialImage7");
    JvSpecialImage[kFrozenPane]->setGeometry(0, 0, 640, 480);
    Panel2->hide();

    // Freeze's caption and tooltip follow its state (showFrozenFrame, frozenToLive); the window
    // starts live.
    JvTransparentButton2 = makeButton(this, "JvTransparentButton2", 360, 550);
    JvTransparentButton2->setText(DisplayText(sFreeze));
    JvTransparentButton2->setToolTip(DisplayText(sTipFreeze));
    connect(JvTransparentButton2, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton2Click));
    JvTransparentButton3 = makeButton(this, "JvTransparentButton3", 544, 550);
    JvTransparentButton3->setEnabled(false);
    JvTransparentButton3->setText(DisplayText(sEnter));
    JvTransparentButton3->setToolTip(DisplayText(sTipEnter));
    connect(JvTransparentButton3, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton3Click));
}

bool TFm_main::isFrozen() const
{
    return JvTransparentButton2->Tag == 1;
}

void TFm_main::setFrozen(bool frozen)
{
    JvTransparentButton2->Tag = frozen ? 1 : 0;
}

void TFm_main::SelectSlot(int slot)
{
    SelectedImage = nullptr;
    for (int n = 1; n <= kSlotCount; ++n)
        JvPanel[n]->setBorderColor(windowColour);
    if (slot >= 1 && slot <= kSlotCount) {
        SelectedImage = JvSpecialImage[slot];
        JvPanel[slot]->setBorderColor(selectedColour);
    }
}

void TFm_main::JvSpecialImage1Click(TJvSpecialImage *sender)
{
    if (sender)
        SelectSlot(sender->Tag);
}

bool TFm_main::WaitForFrame()
{
    // No running preview, no frame: refuse rather than wait for ever.
    if (!VideoCapture1->Previewing())
        return false;
    FrameArrived = false;
    if (!VideoCapture1->GrabFrame())
        return false;
    // No nested event loop: other handlers run as usual while the frame is on its way.
    if (!frameTimer_) {
        frameTimer_ = new QTimer(this); // owned by the window
        frameTimer_->setSingleShot(true);
        connect(frameTimer_, &QTimer::timeout, this, [this] { guarded([this] { freezeTimedOut(); }); });
    }
    waitingForFrame_ = true;
    frameTimer_->start(frameWait_ms);
    return true;
}

void TFm_main::VideoCapture1BitmapGrabbed(const TCapturedBitmap &capturedImage)
{
    // The component frees its bitmap when we return: keep a copy of our own.
    FrameBuffer = capturedImage.copy();
    // The picture carries what the camera was set to, into its slot and its file.
    records::setCaptureSettings(FrameBuffer,
                                camerasettings::current(VideoCapture1, FrameBuffer.width(), FrameBuffer.height()));
    FrameArrived = true;
    if (!waitingForFrame_)
        return;
    // The frame the freeze armed for: the freeze ends here.
    waitingForFrame_ = false;
    frameTimer_->stop();
    guarded([this] {
        VideoCapture1->StopPreview();
        showFrozenFrame();
    });
}

void TFm_main::freezeTimedOut()
{
    if (!waitingForFrame_)
        return;
    waitingForFrame_ = false;
    tellNothingCaptured(); // and stay live
}

void TFm_main::HideLiveView()
{
    if (VideoCapture1->isHidden())
        return;
    if (VideoCapture1->Previewing())
        VideoCapture1->StopPreview();
    VideoCapture1->hide();
    JvSpecialImage[kFrozenPane]->clear();
}

void TFm_main::JvTransparentButton2Click()
{
    if (!isFrozen()) {
        if (waitingForFrame_)
            return; // a freeze is already waiting for its frame
        if (!WaitForFrame())
            tellNothingCaptured(); // stay live
    } else {
        frozenToLive();
    }
}

void TFm_main::showFrozenFrame()
{
    HideLiveView();
    JvSpecialImage[kFrozenPane]->setBitmap(FrameBuffer.copy());
    Panel2->show();
    JvTransparentButton2->setText(DisplayText(sLive));
    JvTransparentButton2->setToolTip(DisplayText(sTipLive));
    JvTransparentButton3->setEnabled(true);
    setFrozen(true);
    updateLiveArea();
}

void TFm_main::frozenToLive()
{
    Panel2->hide();
    JvTransparentButton3->setEnabled(false);
    VideoCapture1->show();
    JvTransparentButton2->setText(DisplayText(sFreeze));
    JvTransparentButton2->setToolTip(DisplayText(sTipFreeze));
    VideoCapture1->StartPreview();
    setFrozen(false);
    updateLiveArea();
}

void TFm_main::tellNothingCaptured()
{
    ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sNothingCaptured), ui::Buttons::Ok,
                   this);
}

void TFm_main::JvTransparentButton3Click()
{
    if (!SelectedImage) {
        ui::messageBox(ui::Kind::Error, AppCaption(), DisplayText(sSelectPosition), ui::Buttons::Ok,
                       this);
        return;
    }
    // Stored nowhere until Save: whatever would empty the slot asks first.
    noteReplaced(SelectedImage->Tag);
    SelectedImage->setBitmap(FrameBuffer.copy(), true);
    discardPendingClip(SelectedImage->Tag); // the slot's picture is no longer its clip's
    frozenToLive();
}

void TFm_main::JvSpecialImage1DblClick(TJvSpecialImage *sender)
{
    if (!sender)
        return;
    HideLiveView();
    if (sender->hasPicture())
        showInViewer(sender);
    HideLiveView();
    setFrozen(true);
    JvTransparentButton2Click();
}

void TFm_main::RefreshClientView()
{
    applyCameraForClient();
    Edit1->setText(Dm->CurrentClient().no);
    Edit2->setText(Dm->CurrentClient().name);
    Edit3->setText(Dm->CurrentClient().addr);
    Edit4->setText(Dm->CurrentClient().tel);
    const QDate today = QDate::currentDate();
    slotsDay_ = today;
    Label12->setText(records::DateText(today));
    JvTransparentButton4->setEnabled(!Dm->IsNewClient());
    Label9->setText(DisplayText(Dm->IsNewClient() ? sNewClient : sOldClient));

    // A picture Save has just written to this client's day shows as it was saved, without
    // decoding its file again.
    StoredPictures stored = std::exchange(justStored_, StoredPictures());
    discardPendingClips(); // recorded for the slots as they were: gone with their pictures
    replacedWithClip_ = {};
    const bool useStored = stored.clientId == Dm->CurId() && stored.day == today;
    QStringList damaged;
    for (int n = 1; n <= kSlotCount; ++n) {
        TJvSpecialImage *pane = JvSpecialImage[n];
        pane->clear();
        if (Dm->IsNewClient() || !Dm->HasPicture(Dm->CurId(), today, n))
            continue;
        const QString path = Dm->PicturePath(Dm->CurId(), today, n);
        if (!QFile::exists(path))
            continue;
        if (useStored && !stored.pictures[size_t(n)].isNull()) {
            pane->setBitmap(stored.pictures[size_t(n)]);
            continue;
        }
        // A damaged file leaves its slot empty; the other slots still show.
        try {
            pane->setBitmap(records::JpegToBitmap(path));
        } catch (const records::FileError &e) {
            damaged << e.message();
        }
    }
    updateClipMarks();
    if (!damaged.isEmpty())
        reportFailure(damaged.join(QLatin1Char('\n')), sPicturesUnreadable);
}

void TFm_main::ClearSlots()
{
    discardPendingClips();
    replacedWithClip_ = {};
    for (int n = 1; n <= kSlotCount; ++n)
        JvSpecialImage[n]->clear();
}

bool TFm_main::NoSlotPictures() const
{
    for (int n = 1; n <= kSlotCount; ++n)
        if (JvSpecialImage[n]->hasPicture())
            return false;
    return true;
}

void TFm_main::trashPicture(const QDate &day, int slot)
{
    // Into the trash like a deleted client's folder, named so that a person can tell whose it is.
    if (!Dm->TrashPicture(day, slot)) {
        reportFailure(Dm->PicturePath(Dm->CurId(), day, slot));
        return;
    }
    updateClipMarks();
    updateUndo();
}

void TFm_main::VideoCapture1DeviceLost()
{
    if (VideoCapture1->Capturing())
        VideoCapture1->StopCapture();
    if (VideoCapture1->Previewing())
        VideoCapture1->StopPreview();
    // No stale frame that looks live: the live area says the machine is away until it is back.
    updateLiveArea();
    // Nor stale settings that look adjustable.
    if (auto *dialog = qobject_cast<TCameraSettingsDialog *>(cameraSettingsDialog.data()))
        dialog->reload();
    // The component sets the machine up again by itself when it is plugged in, also while this
    // box is open; the text stays the same in every language. While another capture box is
    // open the live area says it alone.
    VideoCapture1->ShowNotice(ui::Kind::Plain, AppCaption(),
                              QStringLiteral("Tavo Capture machine is lost! Please plug it in again."), this);
}

void TFm_main::setUpCameraFeatures()
{
    VideoCapture1->OnAborted = [this](TVideoCapture *) { VideoCapture1Aborted(); };
    VideoCapture1->OnDeviceReturned = [this](TVideoCapture *) { VideoCapture1DeviceReturned(); };
    VideoCapture1->OnFrameRendered = [this](TVideoCapture *) { VideoCapture1FrameRendered(); };
    VideoCapture1->OnStartPreview = [this](TVideoCapture *) {
        FocusIndicator1->reset(); // the best value is the best since this live view started
        updateLiveArea();
    };
    VideoCapture1->OnStopPreview = [this](TVideoCapture *) {
        FocusIndicator1->hide();
        if (ClipRecorder1 && ClipRecorder1->recording())
            ClipRecorder1->stop(); // the clip ends with the frames that came
    };
    VideoCapture1->OnStalled = [this](TVideoCapture *) { VideoCapture1Stalled(); };
    VideoCapture1->OnStallEnded = [this](TVideoCapture *) { updateLiveArea(); };

    const QRect live = Panel2->geometry();
    LabelAway = new QLabel(this); // owned by the window
    LabelAway->setObjectName(QStringLiteral("LabelAway"));
    LabelAway->setGeometry(live);
    LabelAway->setAlignment(Qt::AlignCenter);
    LabelAway->setWordWrap(true);
    LabelAway->setMargin(40);
    QPalette pal = LabelAway->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    LabelAway->setPalette(pal);
    LabelAway->setAutoFillBackground(true);
    LabelAway->hide();

    FocusIndicator1 = new TFocusIndicator(this); // owned by the window
    FocusIndicator1->setObjectName(QStringLiteral("FocusIndicator1"));
    FocusIndicator1->move(live.right() - FocusIndicator1->width() - 8,
                          live.bottom() - FocusIndicator1->height() - 8);
    FocusIndicator1->hide();

    // Over the live picture; the frozen picture and the overlays are raised above these later
    // in the window's creation.
    LabelAway->raise();
    FocusIndicator1->raise();
}

void TFm_main::updateLiveArea()
{
    if (!LabelAway)
        return; // still being built
    const bool live = !isFrozen();
    const bool away = live && VideoCapture1->DeviceAway();
    const bool running = live && !away && VideoCapture1->Previewing() && !VideoCapture1->isHidden();
    // There but silent: the last frame must not pass for a live picture.
    const bool stalled = running && VideoCapture1->Stalled();
    // Waiting to restart after repeated aborts: no picture either.
    const bool restarting = live && !away && !VideoCapture1->Previewing() && abortTimer_ && abortTimer_->isActive();
    LabelAway->setText(DisplayText(stalled || restarting ? sNoPictureFromMachine : sMachineAway));
    LabelAway->setVisible(away || stalled || restarting);
    // The live picture may have been raised since (the start with tables still opening does):
    // the away text and the focus hint stay above it, the overlays above them all.
    VideoCapture1->stackUnder(LabelAway);
    FocusIndicator1->setGreyed(stalled);
    FocusIndicator1->setVisible(running);
    updateStatusLine();
}

void TFm_main::VideoCapture1FrameRendered()
{
    FocusIndicator1->setMeasure(VideoCapture1->FocusMeasure());
    // The first frames may come before the live picture is shown (at start, after an overlay).
    if (FocusIndicator1->isHidden())
        updateLiveArea();
}

void TFm_main::VideoCapture1Stalled()
{
    updateLiveArea();
    // A freeze waiting for its frame is told now rather than when its wait runs out.
    if (waitingForFrame_) {
        frameTimer_->stop();
        freezeTimedOut();
    }
}

void TFm_main::VideoCapture1Aborted()
{
    // The stream ended on an error the camera did not get over. Frozen, nothing runs that
    // could be restarted; the next Live starts afresh.
    if (isFrozen() || VideoCapture1->isHidden())
        return;
    // A camera that keeps aborting (a stream of frames it cannot get right) is one trouble: it
    // is told once; after that the live area says no picture comes and the restarts back off.
    abortsInRow_ = abortClock_.isValid() && abortClock_.elapsed() < kAbortsInRow_ms ? abortsInRow_ + 1 : 0;
    abortClock_.start();
    if (abortsInRow_ > 0) {
        VideoCapture1->HoldPreview(); // not started again at once by the component
        if (!abortTimer_) {
            abortTimer_ = new QTimer(this);
            abortTimer_->setSingleShot(true);
            connect(abortTimer_, &QTimer::timeout, this, &TFm_main::restartAfterAbort);
        }
        abortTimer_->start(vcap::stallRestartDelay_ms(abortsInRow_ - 1));
        qCDebug(lcApp) << "live stream aborted again; restarted in" << abortTimer_->interval() << "ms";
        updateLiveArea();
        return;
    }
    VideoCapture1->StopPreview();
    const bool restarted = VideoCapture1->StartPreview();
    updateLiveArea();
    VideoCapture1->ShowNotice(ui::Kind::Warning, AppCaption(),
                              DisplayText(restarted ? sLiveRestarted : sLiveNotRestarted), this);
}

void TFm_main::restartAfterAbort()
{
    // Frozen or hidden meanwhile: the next Live starts afresh.
    if (!isFrozen() && !VideoCapture1->isHidden())
        VideoCapture1->StartPreview();
    updateLiveArea();
}

void TFm_main::VideoCapture1DeviceReturned()
{
    // The camera forgot its settings with its power; the set-up itself the component applied.
    camerasettings::applyRemembered(VideoCapture1);
    if (camerasettings::isLockedForClient(VideoCapture1, cameraClient_))
        camerasettings::applyForClient(VideoCapture1, cameraClient_, false);
    const bool wanted = !isFrozen() && !VideoCapture1->isHidden();
    if (wanted && !VideoCapture1->Previewing())
        VideoCapture1->StartPreview();
    else if (!wanted && VideoCapture1->Previewing())
        VideoCapture1->StopPreview();
    updateLiveArea();
    if (auto *dialog = qobject_cast<TCameraSettingsDialog *>(cameraSettingsDialog.data()))
        dialog->reload();
}

void TFm_main::applyCameraForClient()
{
    const int client = Dm && !Dm->IsNewClient() ? Dm->CurId() : 0;
    if (client == cameraClient_)
        return;
    const bool wasLocked = camerasettings::isLockedForClient(VideoCapture1, cameraClient_);
    cameraClient_ = client;
    camerasettings::applyForClient(VideoCapture1, client, wasLocked);
    if (auto *dialog = qobject_cast<TCameraSettingsDialog *>(cameraSettingsDialog.data())) {
        dialog->setClient(client);
        dialog->reload();
    }
}

void TFm_main::showInViewer(TJvSpecialImage *pane)
{
    // A slot's clip plays in the viewer: one waiting for Save, else the one of the day shown.
    QString clip;
    const int slot = pane->Tag;
    if (slot >= 1 && slot <= kSlotCount && JvSpecialImage[slot] == pane) {
        clip = pendingClip(slot);
        if (clip.isEmpty() && !replacedWithClip_[std::size_t(slot)] && !Dm->IsNewClient() && slotsDay_.isValid() &&
            QFile::exists(Dm->ClipPath(Dm->CurId(), slotsDay_, slot)))
            clip = Dm->ClipPath(Dm->CurId(), slotsDay_, slot);
    }
    // A history picture keeps its file bytes, so the viewer can save it unchanged.
    if (pane->isJpeg())
        ShowPicture(pane->jpegBytes(), pane->picture(), true, clip, keptMeasurementFor(pane));
    else
        ShowPicture(pane->picture(), true, clip, keptMeasurementFor(pane));
}
