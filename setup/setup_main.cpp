// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry of the installer.
#include "setup/Unit2.h"
#include "setup/wininfo.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiService.h"

#include <QDir>

#include <QApplication>
#include <QFont>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("setup"));

    // The captions ask for the Windows faces; Debian's Kai and Song faces stand in for them.
    QFont::insertSubstitutions(QStringLiteral("標楷體"),
                               {QStringLiteral("AR PL UKai TW"), QStringLiteral("AR PL UKai CN")});
    QFont::insertSubstitutions(QStringLiteral("SimSun"),
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")});

    // The settings store only logs a damaged file; the installer tells it.
    registry::setDamageHandler([](const registry::StoreDamage &damage) {
        const QString store = QDir::toNativeSeparators(damage.storeFile);
        ui::messageBox(ui::Kind::Warning, QStringLiteral("Settings"),
                       damage.keptAs.isEmpty()
                           ? QStringLiteral("The settings file %1 could not be read; the settings "
                                            "start afresh.").arg(store)
                           : QStringLiteral("The settings file %1 could not be read. It was kept "
                                            "as %2 and the settings start afresh.")
                                 .arg(store, QDir::toNativeSeparators(damage.keptAs)));
    });

    // The shell folders are looked up once, before any window.
    const TWindowsInfo windowsInfo;
    TForm2 form(windowsInfo);
    form.show();
    return app.exec();
}
