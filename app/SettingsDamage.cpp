// SPDX-License-Identifier: GPL-2.0-or-later
// Telling the operator that the settings store was damaged and started afresh.
#include "app/SettingsDamage.h"

#include "platform/ui/UiService.h"
#include "texts/DeskTexts.h"

#include <QDir>

void ShowSettingsDamage(const registry::StoreDamage &damage)
{
    // The store has logged it, with the reason; the box names the files.
    const QString store = QDir::toNativeSeparators(damage.storeFile);
    const QString text = damage.keptAs.isEmpty()
                             ? DisplayText(sSettingsDamagedNotKept).arg(store)
                             : DisplayText(sSettingsDamaged)
                                   .arg(store, QDir::toNativeSeparators(damage.keptAs));
    ui::messageBox(ui::Kind::Warning, AppCaption(), text);
}
