// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's client strip: new client, the search overlay, loading, saving and deleting.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/records/Folders.h"
#include "app/records/PictureFiles.h"
#include "app/records/uDm.h"
#include "app/uTavo_const.h"
#include "platform/ui/UiService.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace {

QString caption()
{
    return QCoreApplication::applicationName();
}

} // namespace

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
    Dm->QyCust->Close();
    fillSearchGrid();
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
    Dm->SearchClients(Edit5->text(), Edit6->text());
    fillSearchGrid();
}

void TFm_main::fillSearchGrid()
{
    JvDBUltimGrid1->clearRows();
    TQuery *q = Dm->QyCust;
    if (!q->Active())
        return;
    std::vector<int> columns;
    for (const QString &field : JvDBUltimGrid1->fields())
        columns.push_back(q->FieldIndex(field));
    const int idColumn = q->FieldIndex(QStringLiteral("C_Id"));
    for (int row = 0; row < q->RecordCount(); ++row) {
        QStringList cells;
        for (int c : columns)
            cells << (c >= 0 ? q->RowValue(row, c).toString() : QString());
        JvDBUltimGrid1->addRow(cells, q->RowValue(row, idColumn));
    }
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
    if (!Dm->tbCust->Locate(QStringLiteral("c_id"), {key.toInt()}))
        return;
    Dm->LoadCurrentClient();
    leaveSearch();
    RefreshClientView();
}

void TFm_main::JvTransparentButton7Click()
{
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        ui::messageBox(ui::Kind::Error, caption(), DisplayText(sNeedIdAndName), ui::Buttons::Ok,
                       this);
        return;
    }
    if (NoSlotPictures()
        && ui::messageBox(ui::Kind::Information, caption(), DisplayText(sNoImagesSaveAnyway),
                          ui::Buttons::YesNo, this)
               == ui::Answer::No)
        return;
    if (Edit1->text() != Dm->CurNo && Dm->ClientNoExists(Edit1->text())) {
        ui::messageBox(ui::Kind::Warning, caption(), DisplayText(sIdExists), ui::Buttons::Ok, this);
        return;
    }
    Dm->CurNo = Edit1->text();
    Dm->CurName = Edit2->text();
    Dm->CurAddr = Edit3->text();
    Dm->CurTel = Edit4->text();
    Dm->SaveCurrentClient();
    StoreSlotPictures();
    JvTransparentButton4->setEnabled(true);
    RefreshClientView();
    ui::messageBox(ui::Kind::Information, caption(), DisplayText(sSaveOk), ui::Buttons::Ok, this);
}

void TFm_main::StoreSlotPictures()
{
    const QDate today = QDate::currentDate();
    TTable *vx = Dm->tbVx;
    for (int n = 1; n <= 6; ++n) {
        const TJvSpecialImage *pane = JvSpecialImage[n];
        if (!pane->hasPicture())
            continue;
        if (!vx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {Dm->CurId, today, n})) {
            vx->Append();
            vx->FieldByName(QStringLiteral("M_custid")).SetValue(Dm->CurId);
            vx->FieldByName(QStringLiteral("M_Date")).SetValue(today);
            vx->FieldByName(QStringLiteral("M_Pics")).SetValue(n);
            vx->Post();
        }
        SaveAsJpeg(pane->picture(), PicturePath(Dm->CurId, today, n));
    }
}

void TFm_main::JvTransparentButton8Click()
{
    // Only a screen with nothing stored loaded and nothing typed goes without the question; with
    // unsaved pictures alone, the question is about them.
    if (!ClientFieldsEmpty() || !Dm->IsNewClient) {
        if (ui::messageBox(ui::Kind::Information, caption(), DisplayText(sConfirmDeleteClient),
                           ui::Buttons::YesNo, this)
            != ui::Answer::Yes)
            return;
    } else if (!mayDropSlotPictures()) {
        return;
    }
    if (!Dm->IsNewClient) {
        // The pictures go to the trash, where they can be got back under a name that tells whose
        // they are; the rows go regardless.
        MoveClientFolderToRecycleBin(Dm->CurId, Dm->CurNo, Dm->CurName);
        Dm->DeleteCurrentClient();
    }
    Dm->ResetCurrentClient();
    RefreshClientView();
    ClearSlots();
}
