// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's pop-up menus: interface language, backup and restore.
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
#include "app/JvWidgets.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"
#include "platform/shell/ModulePath.h"

#include <QAction>
#include <QCoreApplication>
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
    request.clientId = Dm ? Dm->CurId : 0;
    request.day = slotsDay_;
    report::ReportCommand(this, request);
}

void TFm_main::About1Click()
{
    ui::messageBox(ui::Kind::Information, AppCaption(),
                   DisplayText(sAboutText).arg(QStringLiteral(VENULUX_VERSION)), ui::Buttons::Ok,
                   this);
}
