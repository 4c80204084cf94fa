// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's client strip (new client, save, delete, the client's fields) and the search overlay.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/StationFonts.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace {

// A field is named by its label for screen readers, and the label's text is its tooltip.
void nameByLabel(QLineEdit *field, QLabel *label)
{
    field->setAccessibleName(label->text().simplified());
    field->setToolTip(label->text().simplified());
    label->setBuddy(field);
}

} // namespace

void TFm_main::buildClientStrip()
{
    // Aligned to the bottom edge; placed again when the window takes its size.
    Panel1 = makePanel(this, "Panel1", QColor(243, 160, 241), QRect(0, height() - 162, width(), 162), false);
    Panel1->setFocusPolicy(Qt::StrongFocus);

    JvTransparentButton4 = makeButton(Panel1, "JvTransparentButton4", 24, 11);
    JvTransparentButton4->setText(DisplayText(sNewClient));
    JvTransparentButton4->setToolTip(DisplayText(sTipNewClient));
    connect(JvTransparentButton4, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton4Click));
    JvTransparentButton5 = makeButton(Panel1, "JvTransparentButton5", 24, 61);
    JvTransparentButton5->setText(DisplayText(sClientQuery));
    JvTransparentButton5->setToolTip(DisplayText(sTipClientQuery));
    connect(JvTransparentButton5, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton5Click));
    buildHistoryButtons(); // Comparison below Search, History above Save
    JvTransparentButton7 = makeButton(Panel1, "JvTransparentButton7", 848, 61);
    JvTransparentButton7->setText(DisplayText(sSave));
    JvTransparentButton7->setToolTip(DisplayText(sTipSave));
    connect(JvTransparentButton7, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton7Click));
    JvTransparentButton8 = makeButton(Panel1, "JvTransparentButton8", 848, 111);
    JvTransparentButton8->setText(DisplayText(sDelete));
    JvTransparentButton8->setToolTip(DisplayText(sTipDelete));
    connect(JvTransparentButton8, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton8Click));

    Label9 = makeLabel(Panel1, "Label9", 172, 8, 200, 22); // new or stored client (RefreshClientView)
    Bevel1 = makeBevel(Panel1, "Bevel1", QRect(164, 32, 668, 108));

    Label1 = makeLabel(Panel1, "Label1", 168, 43, 98);
    Label1->setText(DisplayText(sId));
    Label2 = makeLabel(Panel1, "Label2", 395, 43, 120);
    Label2->setText(DisplayText(sName));
    Label3 = makeLabel(Panel1, "Label3", 168, 75, 98);
    Label3->setText(DisplayText(sAddr));
    Label4 = makeLabel(Panel1, "Label4", 168, 107, 98);
    Label4->setText(DisplayText(sTel));
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Edit1 = makeEdit(Panel1, "Edit1", 270, 41, 121, 20);
    Edit2 = makeEdit(Panel1, "Edit2", 519, 41, 121, 30);
    Edit3 = makeEdit(Panel1, "Edit3", 270, 73, 523, 60);
    Edit4 = makeEdit(Panel1, "Edit4", 270, 105, 193, 30);
    const std::pair<QLineEdit *, QLabel *> fields[] = {{Edit1, Label1}, {Edit2, Label2}, {Edit3, Label3}, {Edit4, Label4}};
    for (const auto &[field, label] : fields)
        nameByLabel(field, label);
}

void TFm_main::buildSearchPanel()
{
    Panel3 = makePanel(this, "Panel3", QColor(202, 226, 180), QRect(0, 0, 841, 481), true);
    Bevel2 = makeBevel(Panel3, "Bevel2", QRect(16, 16, 809, 449));
    Label7 = makeLabel(Panel3, "Label7", 20, 51, 102);
    Label7->setText(DisplayText(sId));
    Label8 = makeLabel(Panel3, "Label8", 255, 51, 116);
    Label8->setText(DisplayText(sName));
    Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit5 = makeEdit(Panel3, "Edit5", 126, 49, 121, 20);
    Edit6 = makeEdit(Panel3, "Edit6", 375, 49, 121, 30);
    nameByLabel(Edit5, Label7);
    nameByLabel(Edit6, Label8);
    JvTransparentButton9 = makeButton(Panel3, "JvTransparentButton9", 512, 41);
    JvTransparentButton9->setText(DisplayText(sSearch));
    JvTransparentButton10 = makeButton(Panel3, "JvTransparentButton10", 648, 41);
    JvTransparentButton10->setText(DisplayText(sLeave));
    connect(JvTransparentButton9, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton9Click));
    connect(JvTransparentButton10, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton10Click));
    // Enter in the search edits searches.
    for (QLineEdit *edit : {Edit5, Edit6})
        connect(edit, &QLineEdit::returnPressed, this, guardedHandler(&TFm_main::JvTransparentButton9Click));

    JvDBUltimGrid1 = make<TJvDBUltimGrid>(Panel3, "JvDBUltimGrid1");
    JvDBUltimGrid1->setGeometry(40, 112, 761, 345);
    JvDBUltimGrid1->setColumns({QStringLiteral("C_No"), QStringLiteral("C_Name"),
                                QStringLiteral("C_Addr"), QStringLiteral("C_Tel")});
    JvDBUltimGrid1->setColumnWidth(0, 150);
    JvDBUltimGrid1->setColumnWidth(1, 150);
    JvDBUltimGrid1->setColumnWidth(2, 300);
    JvDBUltimGrid1->setColumnWidth(3, 140);
    JvDBUltimGrid1->horizontalHeader()->setFont(pixelFont(kaiFontName(), 16));
    JvDBUltimGrid1->setColumnTitle(0, DisplayText(sId));
    JvDBUltimGrid1->setColumnTitle(1, DisplayText(sName));
    JvDBUltimGrid1->setColumnTitle(2, DisplayText(sAddr));
    JvDBUltimGrid1->setColumnTitle(3, DisplayText(sTel));
    JvDBUltimGrid1->setAccessibleName(DisplayText(sClientQuery).simplified());
    // A double click, or Enter (the window's key preview), loads the client.
    connect(JvDBUltimGrid1, &TJvDBUltimGrid::cellDoubleClicked, this,
            [this](int, int) { guarded([this] { JvDBUltimGrid1DblClick(); }); });
    Panel3->hide();
}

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
    // The grid shows ClientSearch itself, reading its rows as the operator scrolls; closing the
    // query empties it.
    JvDBUltimGrid1->setDataSet(&Dm->ClientSearch(), QStringLiteral("C_Id"));
    Dm->ClientSearch().Close();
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
    JvDBUltimGrid1->setDataSet(&Dm->ClientSearch(), QStringLiteral("C_Id"));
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
    if (Edit1->text() != Dm->CurrentClient().no && Dm->ClientNoExists(Edit1->text())) {
        ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sIdExists), ui::Buttons::Ok, this);
        return;
    }
    // The current client with the fields as typed: the save makes it the stored one.
    records::Client client = Dm->CurrentClient();
    client.no = Edit1->text();
    client.name = Edit2->text();
    client.addr = Edit3->text();
    client.tel = Edit4->text();
    StoreSlotPictures(client);
    serverAway_ = false; // it took the save
    noteClientSaved();
    JvTransparentButton4->setEnabled(true);
    RefreshClientView();
    ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sSaveOk), ui::Buttons::Ok, this);
}

void TFm_main::StoreSlotPictures(const records::Client &client)
{
    const QDate today = QDate::currentDate();
    // Only what changed is written: a picture shown as it was loaded from this client's day stays
    // as it is stored (on a shared server, a slot this station did not change is not taken back
    // from another one). Pictures of another day, or for a new client, are all new to today.
    const bool loadedToday = !Dm->IsNewClient() && slotsDay_ == today;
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
        if (replacedWithClip_[std::size_t(n)] && slotsDay_ == today && !Dm->IsNewClient())
            replaced.push_back(n);
    if (!replaced.empty()) {
        Dm->TrashReplacedPictures(today, replaced); // raises with nothing moved: the Save fails
        updateUndo();
    }
    replacedWithClip_ = {};
    // The client's row and the pictures together: a save that fails stores neither where the
    // store can run them as one.
    Dm->SaveClient(client, today, pictures);
    pendingMeasurements_ = {};
    storePendingClips(Dm->CurId(), today);
    // The refresh that follows shows these very pictures: it need not decode their files.
    justStored_ = {Dm->CurId(), today, {}};
    for (const TDayPicture &p : pictures)
        justStored_.pictures[size_t(p.slot)] = p.picture;
}

void TFm_main::JvTransparentButton8Click()
{
    // Only a screen with nothing stored loaded and nothing typed goes without the question; with
    // unsaved pictures alone, the question is about them.
    if (!ClientFieldsEmpty() || !Dm->IsNewClient()) {
        if (ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sConfirmDeleteClient),
                           ui::Buttons::YesNo, this)
            != ui::Answer::Yes)
            return;
    } else if (!mayDropSlotPictures()) {
        return;
    }
    if (!Dm->IsNewClient()) {
        // The pictures go to the trash, where they can be got back under a name that tells whose
        // they are; the rows go regardless. Undo brings both back.
        Dm->TrashCurrentClient();
        updateUndo();
    }
    Dm->ResetCurrentClient();
    RefreshClientView();
    ClearSlots();
}
