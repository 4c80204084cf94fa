// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's client strip: new client, the search overlay, loading, saving and deleting.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"

#include <QLineEdit>

bool TFm_main::ClientFieldsEmpty() const
{
    return Edit1->text().isEmpty() && Edit2->text().isEmpty() && Edit3->text().isEmpty()
        && Edit4->text().isEmpty();
}

void TFm_main::JvTransparentButton4Click()
{
    if (!mayDropSlotPictures())
        return;
    Dm->ResetCurrentClient();
    RefreshClientView();
}

void TFm_main::JvTransparentButton5Click()
{
    // The grid shows QyCust itself, reading its rows as the operator scrolls; closing the
    // query empties it.
    JvDBUltimGrid1->setDataSet(Dm->QyCust, QStringLiteral("C_Id"));
    Dm->QyCust->Close();
    Panel3->move(JvTransparentButton5->x(),
                 Panel1->y() + JvTransparentButton5->y() - Panel3->height());
    Edit5->clear();
    Edit6->clear();
    Panel3->show();
    Panel3->raise();
    Panel1->setEnabled(false);
    Edit5->setFocus();
}

void TFm_main::JvTransparentButton9Click()
{
    JvDBUltimGrid1->setDataSet(Dm->QyCust, QStringLiteral("C_Id"));
    Dm->SearchClients(Edit5->text(), Edit6->text());
}

void TFm_main::JvTransparentButton10Click()
{
    leaveSearch();
}

void TFm_main::leaveSearch()
{
    Panel3->hide();
    Panel1->setEnabled(true);
}

void TFm_main::JvDBUltimGrid1DblClick()
{
    // An empty grid (no search yet, nothing found) has no client to load.
    const QVariant key = JvDBUltimGrid1->currentKey();
    if (!key.isValid())
        return;
    // A client deleted meanwhile is not found; then nothing is loaded in its place.
    if (!mayDropSlotPictures())
        return;
    if (!Dm->LoadClient(key.toInt()))
        return;
    leaveSearch();
    RefreshClientView();
}

void TFm_main::JvTransparentButton7Click()
{
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        ui::messageBox(ui::Kind::Error, AppCaption(), DisplayText(sNeedIdAndName), ui::Buttons::Ok,
                       this);
        return;
    }
    if (NoSlotPictures()
        && ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sNoImagesSaveAnyway),
                          ui::Buttons::YesNo, this)
               == ui::Answer::No)
        return;
    if (Edit1->text() != Dm->CurNo && Dm->ClientNoExists(Edit1->text())) {
        ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sIdExists), ui::Buttons::Ok, this);
        return;
    }
    Dm->CurNo = Edit1->text();
    Dm->CurName = Edit2->text();
    Dm->CurAddr = Edit3->text();
    Dm->CurTel = Edit4->text();
    StoreSlotPictures();
    serverAway_ = false; // it took the save
    noteClientSaved();
    JvTransparentButton4->setEnabled(true);
    RefreshClientView();
    ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sSaveOk), ui::Buttons::Ok, this);
}

void TFm_main::StoreSlotPictures()
{
    const QDate today = QDate::currentDate();
    // Only what changed is written: a picture shown as it was loaded from this client's day stays
    // as it is stored (on a shared server, a slot this station did not change is not taken back
    // from another one). Pictures of another day, or for a new client, are all new to today.
    const bool loadedToday = !Dm->IsNewClient && slotsDay_ == today;
    std::vector<TDayPicture> pictures;
    for (int n = 1; n <= kSlotCount; ++n) {
        const TJvSpecialImage *pane = JvSpecialImage[n];
        // A picture taken now ends the slot's stored clip, unless it comes with its own.
        if (pane->hasPicture() && (pane->unsaved() || !loadedToday))
            pictures.push_back({n, pane->picture(), pane->unsaved(), pendingClip(n)});
    }
    attachPendingMeasurements(pictures, today);
    // A stored picture that a frame or a recording replaced goes to the trash with its clip
    // first (Undo brings both back): the clip was of the old picture.
    std::vector<int> replaced;
    for (int n = 1; n <= kSlotCount; ++n)
        if (replacedWithClip_[std::size_t(n)] && slotsDay_ == today && !Dm->IsNewClient)
            replaced.push_back(n);
    if (!replaced.empty()) {
        Dm->TrashReplacedPictures(today, replaced); // raises with nothing moved: the Save fails
        updateUndo();
    }
    replacedWithClip_ = {};
    // The client's row and the pictures together: a save that fails stores neither where the
    // store can run them as one.
    Dm->SaveCurrentClient(today, pictures);
    pendingMeasurements_ = {};
    storePendingClips(Dm->CurId, today);
    // The refresh that follows shows these very pictures: it need not decode their files.
    justStored_ = {Dm->CurId, today, {}};
    for (const TDayPicture &p : pictures)
        justStored_.pictures[size_t(p.slot)] = p.picture;
}

void TFm_main::JvTransparentButton8Click()
{
    // Only a screen with nothing stored loaded and nothing typed goes without the question; with
    // unsaved pictures alone, the question is about them.
    if (!ClientFieldsEmpty() || !Dm->IsNewClient) {
        if (ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sConfirmDeleteClient),
                           ui::Buttons::YesNo, this)
            != ui::Answer::Yes)
            return;
    } else if (!mayDropSlotPictures()) {
        return;
    }
    if (!Dm->IsNewClient) {
        // The pictures go to the trash, where they can be got back under a name that tells whose
        // they are; the rows go regardless. Undo brings both back.
        Dm->TrashCurrentClient();
        updateUndo();
    }
    Dm->ResetCurrentClient();
    RefreshClientView();
    ClearSlots();
}
