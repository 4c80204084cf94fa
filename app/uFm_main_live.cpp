// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's live view: freeze and live, the six picture slots, the slot menu, a lost machine.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/records/PictureFiles.h"
#include "app/records/uDm.h"
#include "app/screens/uFm_ShowImg.h"
#include "app/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace {

const QColor windowColour(128, 255, 255);
const QColor selectedColour(0, 0, 255);

QString caption()
{
    return QCoreApplication::applicationName();
}

} // namespace

void TFm_main::SelectSlot(int slot)
{
    SelectedImage = nullptr;
    for (int n = 1; n <= 6; ++n)
        JvPanel[n]->setBorderColor(windowColour);
    if (slot >= 1 && slot <= 6) {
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
    VideoCapture1->GrabFrame();
    if (!FrameArrived) {
        // Other handlers keep running while we wait; the wait ends with the frame or the timeout.
        QEventLoop loop;
        frameLoop_ = &loop;
        QTimer::singleShot(frameWait_ms, &loop, &QEventLoop::quit);
        loop.exec();
        frameLoop_ = nullptr;
    }
    if (!FrameArrived)
        return false;
    VideoCapture1->StopPreview();
    return true;
}

void TFm_main::VideoCapture1BitmapGrabbed(const TCapturedBitmap &capturedImage)
{
    // The component frees its bitmap when we return: keep a copy of our own.
    FrameBuffer = capturedImage.copy();
    FrameArrived = true;
    if (frameLoop_)
        frameLoop_->quit();
}

void TFm_main::HideLiveView()
{
    if (VideoCapture1->isHidden())
        return;
    if (VideoCapture1->Previewing())
        VideoCapture1->StopPreview();
    VideoCapture1->hide();
    JvSpecialImage[7]->clear();
}

void TFm_main::JvTransparentButton2Click()
{
    if (JvTransparentButton2->Tag == 0) {
        if (waitingForFrame_)
            return; // a freeze is already waiting for its frame
        waitingForFrame_ = true;
        const bool captured = WaitForFrame();
        waitingForFrame_ = false;
        if (!captured) {
            tellNothingCaptured();
            return; // stay live
        }
        showFrozenFrame();
    } else {
        frozenToLive();
    }
}

void TFm_main::showFrozenFrame()
{
    HideLiveView();
    JvSpecialImage[7]->setBitmap(FrameBuffer.copy());
    Panel2->show();
    JvTransparentButton2->setText(DisplayText(sLive));
    JvTransparentButton3->setEnabled(true);
    JvTransparentButton2->Tag = 1;
}

void TFm_main::frozenToLive()
{
    Panel2->hide();
    JvTransparentButton3->setEnabled(false);
    VideoCapture1->show();
    JvTransparentButton2->setText(DisplayText(sFreeze));
    VideoCapture1->StartPreview();
    JvTransparentButton2->Tag = 0;
}

void TFm_main::tellNothingCaptured()
{
    ui::messageBox(ui::Kind::Warning, caption(), DisplayText(sNothingCaptured), ui::Buttons::Ok,
                   this);
}

void TFm_main::JvTransparentButton3Click()
{
    if (!SelectedImage) {
        ui::messageBox(ui::Kind::Error, caption(), DisplayText(sSelectPosition), ui::Buttons::Ok,
                       this);
        return;
    }
    // Stored nowhere until Save: whatever would empty the slot asks first.
    SelectedImage->setBitmap(FrameBuffer.copy(), true);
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
    JvTransparentButton2->Tag = 1;
    JvTransparentButton2Click();
}

void TFm_main::RefreshClientView()
{
    Edit1->setText(Dm->CurNo);
    Edit2->setText(Dm->CurName);
    Edit3->setText(Dm->CurAddr);
    Edit4->setText(Dm->CurTel);
    const QDate today = QDate::currentDate();
    slotsDay_ = today;
    Label12->setText(DateText(today));
    JvTransparentButton4->setEnabled(!Dm->IsNewClient);
    Label9->setText(DisplayText(Dm->IsNewClient ? sNewClient : sOldClient));

    // A picture Save has just written to this client's day shows as it was saved, without
    // decoding its file again.
    StoredPictures stored = std::exchange(justStored_, StoredPictures());
    const bool useStored = stored.clientId == Dm->CurId && stored.day == today;
    QStringList damaged;
    for (int n = 1; n <= 6; ++n) {
        TJvSpecialImage *pane = JvSpecialImage[n];
        pane->clear();
        if (Dm->IsNewClient || !Dm->tbVx->Active())
            continue;
        if (!Dm->tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {Dm->CurId, today, n}))
            continue;
        const QString path = PicturePath(Dm->CurId, today, n);
        if (!QFile::exists(path))
            continue;
        if (useStored && !stored.pictures[size_t(n)].isNull()) {
            pane->setBitmap(stored.pictures[size_t(n)]);
            continue;
        }
        // A damaged file leaves its slot empty; the other slots still show.
        try {
            pane->setBitmap(JpegToBitmap(path));
        } catch (const FileError &e) {
            damaged << e.message();
        }
    }
    if (!damaged.isEmpty())
        reportFailure(damaged.join(QLatin1Char('\n')), sPicturesUnreadable);
}

void TFm_main::ClearSlots()
{
    for (int n = 1; n <= 6; ++n)
        JvSpecialImage[n]->clear();
}

bool TFm_main::NoSlotPictures() const
{
    for (int n = 1; n <= 6; ++n)
        if (JvSpecialImage[n]->hasPicture())
            return false;
    return true;
}

void TFm_main::PopupMenu1Popup(TJvSpecialImage *pane)
{
    popupPane_ = pane;
    Delete1->setEnabled(pane && pane->hasPicture());
}

void TFm_main::Delete1Click()
{
    TJvSpecialImage *pane = popupPane_;
    if (!pane || !pane->hasPicture())
        return;
    pane->clear();
    // A slot pane names the file of the day the slots show, never another day's; a comparison
    // thumbnail the file of its side's day and its place.
    int slot = 0;
    for (int n = 1; n <= 6; ++n)
        if (JvSpecialImage[n] == pane)
            slot = n;
    if (slot == 0) {
        deleteThumbnailFile(pane);
        return;
    }
    if (Dm->IsNewClient || !slotsDay_.isValid())
        return;
    trashPicture(PicturePath(Dm->CurId, slotsDay_, slot));
}

void TFm_main::trashPicture(const QString &path)
{
    // Into the trash like a deleted client's folder, named so that a person can tell whose it is.
    if (QFile::exists(path) && !MovePictureToRecycleBin(path, Dm->CurNo, Dm->CurName))
        reportFailure(path);
}

void TFm_main::VideoCapture1DeviceLost()
{
    if (VideoCapture1->Capturing())
        VideoCapture1->StopCapture();
    if (VideoCapture1->Previewing())
        VideoCapture1->StopPreview();
    ui::messageBox(ui::Kind::Plain, caption(),
                   QStringLiteral("Tavo Capture machine is lost! Please restart Application"),
                   ui::Buttons::Ok, this);
}

void TFm_main::showInViewer(TJvSpecialImage *pane)
{
    // A history picture keeps its file bytes, so the viewer can save it unchanged.
    if (pane->isJpeg())
        ShowPicture(pane->jpegBytes(), pane->picture(), true);
    else
        ShowPicture(pane->picture(), true);
}
