// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's pop-up menus: interface language, backup and restore.
#include "app/uFm_main.h"

#include "app/records/BackupFlow.h"
#include "app/records/TableFiles.h"
#include "app/records/uDm.h"
#include "app/uTavo_Utiltiy.h"
#include "platform/shell/ModulePath.h"

#include <QAction>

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
            records::tablePassword(shell::moduleFolder())};
}

} // namespace

void TFm_main::N1Click()
{
    RunBackup(this, hooksFor(this));
}

void TFm_main::N2Click()
{
    RunRestore(this, hooksFor(this));
}
