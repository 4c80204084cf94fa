// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's menus: the picture menu, the strip's (backup, restore, camera settings), the
// interface language, and the menu button that holds them all.
#include "app/uFm_main.h"

#include "app/CameraSettingsDialog.h"
#include "app/BackupFlow.h"
#include "texts/DeskTexts.h"
#include "app/JvWidgets.h"
#include "report/ReportCommands.h"
#include "VenuluxVersion.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "texts/uTavo_Utiltiy.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"
#include "platform/shell/ModulePath.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

// The chosen language shows from the next start, and the operator is told so.
void tellLanguageNextStart(QWidget *window)
{
    ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sLanguageNextStart),
                   ui::Buttons::Ok, window);
}

} // namespace

void TFm_main::buildMenus(InterfaceLanguage language)
{
    // The picture menu of the slots and of the comparison's thumbnails.
    PopupMenu1 = make<QMenu>(this, "PopupMenu1");
    Delete1 = PopupMenu1->addAction(DisplayText(sDelete));
    Delete1->setObjectName(QStringLiteral("Delete1"));
    connect(Delete1, &QAction::triggered, this, guardedHandler(&TFm_main::Delete1Click));
    for (int n = 1; n <= 19; ++n)
        if (n != kFrozenPane) {
            JvSpecialImage[n]->setPopupMenu(PopupMenu1);
            connect(JvSpecialImage[n], &TJvSpecialImage::popupAboutToOpen, this, &TFm_main::PopupMenu1Popup);
        }

    // A right click on the client strip: backup and restore (more is added below).
    PopupMenu2 = make<QMenu>(this, "PopupMenu2");
    N1 = PopupMenu2->addAction(DisplayText(sBackup));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu2->addAction(DisplayText(sRestore));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N1, &QAction::triggered, this, guardedHandler(&TFm_main::N1Click));
    connect(N2, &QAction::triggered, this, guardedHandler(&TFm_main::N2Click));
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->exec(Panel1->mapToGlobal(pos)); });

    // A right click on "Before": the interface language, the one in use marked.
    PopupMenu3 = make<QMenu>(this, "PopupMenu3");
    gb = PopupMenu3->addAction(QStringLiteral("GB"));
    gb->setObjectName(QStringLiteral("gb"));
    tw = PopupMenu3->addAction(QStringLiteral("TW"));
    tw->setObjectName(QStringLiteral("tw"));
    English1 = PopupMenu3->addAction(QStringLiteral("English"));
    English1->setObjectName(QStringLiteral("English1"));
    for (QAction *a : {gb, tw, English1})
        a->setCheckable(true);
    switch (language) {
    case InterfaceLanguage::Traditional:
        markLanguage(tw);
        break;
    case InterfaceLanguage::Simplified:
        markLanguage(gb);
        break;
    case InterfaceLanguage::English:
        markLanguage(English1);
        break;
    case InterfaceLanguage::None:
        break; // the English texts stay and no item is marked
    }
    connect(gb, &QAction::triggered, this, &TFm_main::gbClick);
    connect(tw, &QAction::triggered, this, &TFm_main::twClick);
    connect(English1, &QAction::triggered, this, &TFm_main::English1Click);
    Label5->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Label5, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu3->exec(Label5->mapToGlobal(pos)); });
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
    for (int n = 1; n <= kSlotCount; ++n)
        if (JvSpecialImage[n] == pane)
            slot = n;
    if (slot == 0) {
        deleteThumbnailFile(pane);
        return;
    }
    discardPendingClip(slot);
    replacedWithClip_[std::size_t(slot)] = false; // the stored picture goes to the trash now
    if (Dm->IsNewClient() || !slotsDay_.isValid())
        return;
    trashPicture(slotsDay_, slot);
}

void TFm_main::markLanguage(QAction *checked)
{
    for (QAction *a : {gb, tw, English1})
        a->setChecked(a == checked);
}

// The chosen language shows from the next start; nothing else changes now.
void TFm_main::gbClick()
{
    WriteLanguageCode("chs");
    markLanguage(gb);
    tellLanguageNextStart(this);
}

void TFm_main::twClick()
{
    WriteLanguageCode("cht");
    markLanguage(tw);
    tellLanguageNextStart(this);
}

void TFm_main::English1Click()
{
    WriteLanguageCode("enu");
    markLanguage(English1);
    tellLanguageNextStart(this);
}

namespace {

BackupHooks hooksFor(TFm_main *window)
{
    // Reopened tables are told on the status line at once, not at its next minute.
    return DataModuleHooks([window] { window->RefreshClientView(); },
                           [window] { window->updateStatusLine(); },
                           [window] { window->noteBackupMade(); });
}

// A store on a server is backed up there (pg_dump, see the README): the commands only say so.
bool backedUpOnServer(TFm_main *window)
{
    if (!Dm || !Dm->Store().backedUpOnServer())
        return false;
    ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sBackupOnServer), ui::Buttons::Ok,
                   window);
    return true;
}

} // namespace

// Both end by showing the first client of the reopened tables in the slots.
void TFm_main::N1Click()
{
    if (backedUpOnServer(this) || !mayDropSlotPictures())
        return;
    RunBackup(this, hooksFor(this));
}

void TFm_main::N2Click()
{
    if (backedUpOnServer(this) || !mayDropSlotPictures())
        return;
    RunRestore(this, hooksFor(this));
}

void TFm_main::addCameraMenu()
{
    CameraSettings1 = PopupMenu2->addAction(DisplayText(sCameraSettings));
    CameraSettings1->setObjectName(QStringLiteral("CameraSettings1"));
    connect(CameraSettings1, &QAction::triggered, this, [this] { guarded([this] { CameraSettings1Click(); }); });
}

// The settings window stays open beside the live picture, which follows every change.
void TFm_main::CameraSettings1Click()
{
    if (cameraSettingsDialog) {
        cameraSettingsDialog->raise();
        cameraSettingsDialog->activateWindow();
        return;
    }
    std::vector<dshow::CameraControl> controls;
    if (FAILED(VideoCapture1->GetControls(controls)) || controls.empty()) {
        ui::messageBox(ui::Kind::Information, AppCaption(), DisplayText(sNoCameraSettings),
                       ui::Buttons::Ok, this);
        return;
    }
    auto *dialog = new TCameraSettingsDialog(VideoCapture1, this); // deletes itself when closed
    cameraSettingsDialog = dialog;
    dialog->setClient(cameraClient_ > 0 ? cameraClient_ : 0);
    // Another camera chosen: set up as one put back.
    connect(dialog, &TCameraSettingsDialog::cameraChosen, this, [this] { VideoCapture1DeviceReturned(); });
    // Beside the window, never over the live picture it adjusts; placed again once shown, when
    // the size of its frame is known.
    const QRect live(mapToGlobal(Panel2->geometry().topLeft()), Panel2->size());
    dialog->placeBeside(this, live);
    dialog->show();
    dialog->placeBeside(this, live);
}

void TFm_main::addDeskMenu()
{
    // The pop-up menus stay where they were (a right click on the strip, on "Before"); this
    // button shows the same commands where anybody sees them, beside Save and Delete.
    DeskMenu = new QMenu(this); // owned by the window
    DeskMenu->setObjectName(QStringLiteral("DeskMenu"));
    for (QAction *a : {N1, N2, CameraSettings1, Undo1})
        if (a)
            DeskMenu->addAction(a);
    DeskMenu->addSeparator();
    QAction *language = DeskMenu->addMenu(PopupMenu3);
    language->setObjectName(QStringLiteral("Language1"));
    language->setText(DisplayText(sLanguage));
    Report1 = DeskMenu->addAction(DisplayText(sReport));
    Report1->setObjectName(QStringLiteral("Report1"));
    connect(Report1, &QAction::triggered, this, [this] { guarded([this] { Report1Click(); }); });
    DeskMenu->addSeparator();
    About1 = DeskMenu->addAction(DisplayText(sAbout));
    About1->setObjectName(QStringLiteral("About1"));
    connect(About1, &QAction::triggered, this, [this] { guarded([this] { About1Click(); }); });
    connect(DeskMenu, &QMenu::aboutToShow, this, &TFm_main::updateUndo);

    MenuButton = new QToolButton(Panel1); // owned by the strip
    MenuButton->setObjectName(QStringLiteral("MenuButton"));
    MenuButton->setGeometry(984, 11, 32, 40);
    MenuButton->setText(QStringLiteral("\u2630"));
    MenuButton->setMenu(DeskMenu);
    MenuButton->setPopupMode(QToolButton::InstantPopup);
    MenuButton->setFocusPolicy(Qt::NoFocus);
    MenuButton->setCursor(Qt::PointingHandCursor);
    MenuButton->setToolTip(DisplayText(sTipMenu) + QStringLiteral(" (F10)"));
    MenuButton->setAccessibleName(DisplayText(sMenu));
    // F10 opens it from the keyboard, as menus are opened elsewhere on the desktop.
    auto *open = new QAction(this); // owned by the window
    open->setObjectName(QStringLiteral("OpenMenu1"));
    open->setShortcut(Qt::Key_F10);
    open->setShortcutContext(Qt::WindowShortcut);
    addAction(open);
    connect(open, &QAction::triggered, this, [this] {
        if (Panel1->isEnabled())
            MenuButton->showMenu();
    });
}

void TFm_main::Report1Click()
{
    // The client and the day the slots show, as the history overlay's Report does.
    report::ReportRequest request;
    request.clientId = Dm ? Dm->CurId() : 0;
    request.day = slotsDay_;
    report::ReportCommand(this, request);
}

void TFm_main::About1Click()
{
    ui::messageBox(ui::Kind::Information, AppCaption(),
                   DisplayText(sAboutText).arg(QStringLiteral(VENULUX_VERSION)), ui::Buttons::Ok,
                   this);
}
