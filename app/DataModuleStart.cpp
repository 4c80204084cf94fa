// SPDX-License-Identifier: GPL-2.0-or-later
// The data module's start as the station runs it, and telling the operator why the tables did not open.
#include "app/DataModuleStart.h"

#include "app/uTavo_const.h"
#include "platform/ui/UiService.h"

void TellTablesProblem(const TDm &dm, QWidget *parent)
{
    switch (dm.StartProblem()) {
    case TDm::Problem::None:
        return;
    case TDm::Problem::PictureFolder:
        ui::reportError(DisplayText(sCreateDirFailed), parent);
        return;
    case TDm::Problem::NoTables:
        // The reason is not shown: the operator's way out is the same for every one of them.
        ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoSystemData),
                       ui::Buttons::Ok, parent);
        return;
    }
}

std::unique_ptr<TDm> StartDataModule(TDm::Open open, const std::function<std::unique_ptr<TDm>()> &make)
{
    SetTextsEnglish();
    std::unique_ptr<TDm> dm = make ? make() : std::make_unique<TDm>(nullptr, open);
    if (!dm->TablesPending())
        TellTablesProblem(*dm);
    return dm;
}
