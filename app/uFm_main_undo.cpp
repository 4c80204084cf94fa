// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's Undo: the last deleted picture, day or client comes back, rows and files.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "texts/uTavo_const.h"
#include "records/FileError.h"
#include "records/JpegFiles.h"
#include "records/uDm.h"
#include "platform/ui/UiService.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

void TFm_main::addUndoAction()
{
    Undo1 = PopupMenu2->addAction(DisplayText(sUndo));
    Undo1->setObjectName(QStringLiteral("Undo1"));
    Undo1->setShortcut(QKeySequence::Undo);
    Undo1->setShortcutContext(Qt::WindowShortcut);
    addAction(Undo1); // the key works while the menu is closed
    connect(Undo1, &QAction::triggered, this, [this] { guarded([this] { Undo1Click(); }); });
    // A backup or restore in between forgets the delete: the menu shows it when it opens.
    connect(PopupMenu2, &QMenu::aboutToShow, this, &TFm_main::updateUndo);
    updateUndo();
}

void TFm_main::updateUndo()
{
    Undo1->setEnabled(Dm && Dm->LastDelete().has_value());
}

void TFm_main::Undo1Click()
{
    if (!Dm || !Dm->LastDelete())
        return;
    // The client whose delete comes back is shown; slots with unsaved pictures ask first.
    if (Dm->LastDelete()->clientId != Dm->CurId() && !mayDropSlotPictures())
        return;
    const int shownClient = Dm->IsNewClient() ? 0 : Dm->CurId();
    QString notBack;
    std::optional<TDm::DeletedItems> undone;
    try {
        undone = Dm->UndoLastDelete();
    } catch (const records::FileError &e) {
        notBack = e.message();
    } catch (const records::DbError &e) {
        notBack = e.text();
    }
    updateUndo();
    using Kind = TDm::DeletedItems::Kind;
    if (!undone || Dm->CurId() != shownClient) {
        // Another client (or one that came back): shown as a load shows it.
        RefreshClientView();
        FillCompareDates(Dm->CurId());
    } else if (undone->kind == Kind::Picture && undone->day == slotsDay_) {
        // The picture goes back into its slot; the other slots keep what they show.
        try {
            JvSpecialImage[undone->slot]->setBitmap(
                records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), undone->day, undone->slot)));
        } catch (const records::FileError &e) {
            notBack += e.message();
        }
    } else if (undone->kind == Kind::Replaced && undone->day == slotsDay_) {
        // The replaced pictures go back into their slots, their clips beside them.
        for (const records::PictureRow &row : undone->rows) {
            try {
                JvSpecialImage[row.slot]->setBitmap(records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), row.day, row.slot)));
            } catch (const records::FileError &e) {
                notBack += e.message();
            }
        }
    } else if (undone->kind == Kind::Day) {
        FillCompareDates(Dm->CurId());
    }
    updateClipMarks();
    if (!notBack.isEmpty())
        ui::messageBox(ui::Kind::Error, AppCaption(),
                       DisplayText(sUndoFailed) + QLatin1Char('\n') + notBack, ui::Buttons::Ok,
                       this);
}
