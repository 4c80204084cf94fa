// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's pop-up menus: interface language, backup and restore.
#include "app/uFm_main.h"

#include "app/CameraSettingsDialog.h"
#include "app/BackupFlow.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "app/uTavo_Utiltiy.h"
#include "app/JvWidgets.h"
#include "app/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"
#include "platform/shell/ModulePath.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

// The chosen language shows from the next start; nothing else changes now.
void TFm_main::gbClick()
{
    WriteLanguageCode("chs");
    markLanguage(gb);
}

void TFm_main::twClick()
{
    WriteLanguageCode("cht");
    markLanguage(tw);
}

void TFm_main::English1Click()
{
    WriteLanguageCode("enu");
    markLanguage(English1);
}

namespace {

BackupHooks hooksFor(TFm_main *window)
{
    // A restore checks the backup's tables with this installation's password first.
    return {[] { Dm->CloseAllTables(); }, [] { Dm->ReopenTables(); },
            [window] { window->RefreshClientView(); },
            records::tablePassword(shell::moduleFolder()), {}};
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
