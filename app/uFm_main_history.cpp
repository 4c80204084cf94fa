// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's history dates and comparison overlays.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/records/uDm.h"
#include "app/uTavo_const.h"
#include "platform/ui/UiService.h"

#include <QComboBox>
#include <QCoreApplication>

namespace {

bool noHistory(TFm_main *window, bool noDays)
{
    if (!Dm->IsNewClient && !noDays)
        return false;
    ui::messageBox(ui::Kind::Warning, QCoreApplication::applicationName(), DisplayText(sNoHistory),
                   ui::Buttons::Ok, window);
    return true;
}

} // namespace

void TFm_main::JvTransparentButton6Click()
{
    if (noHistory(this, Dm->IsNewClient || Dm->OpenHistoryDates(Dm->CurId)))
        return;
    Panel4->move(Panel2->pos());
    Panel4->show();
    Panel4->raise();
    Panel1->setEnabled(false);
}

void TFm_main::JvTransparentButton11Click()
{
    Panel4->hide();
    Panel1->setEnabled(true);
    RefreshClientView();
}

void TFm_main::JvTransparentButton12Click()
{
    if (noHistory(this, Dm->IsNewClient || Dm->OpenCompareDates(Dm->CurId)))
        return;
    Panel5->setGeometry(0, 40, width(), Panel4->height());
    Panel5->show();
    Panel5->raise();
    Panel1->setEnabled(false);
}

void TFm_main::JvTransparentButton13Click()
{
    Panel5->hide();
    Panel1->setEnabled(true);
}

void TFm_main::JvComboBox1Change(QComboBox *)
{
}

void TFm_main::ComparePics()
{
}

void TFm_main::DeleteHistory()
{
}
