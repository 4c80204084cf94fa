// SPDX-License-Identifier: GPL-2.0-or-later
// The data module's start as the station runs it, and telling the operator why the tables did not open.
#include "app/DataModuleStart.h"

#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"
#include "records/InstallationSettings.h"
#include "records/Log.h"

#ifdef VENULUX_WITH_POSTGRES
#include "platform/libload/LazyLibraries.h"
#include "records_pg/PgRecordStore.h"
#endif

namespace {

// [Database] Engine= of venulux.conf: the station's own tables unless it names the server store.
std::unique_ptr<TDm> makeDataModule(TDm::Open open)
{
    const QString program = shell::moduleFolder();
    const QString engine = records::databaseSetting(program, QStringLiteral("Engine")).toLower();
    if (engine.isEmpty() || engine == QLatin1String("sqlcipher"))
        return std::make_unique<TDm>(nullptr, open);
#ifdef VENULUX_WITH_POSTGRES
    // The server library is loaded now, on its first use: without it the store refuses, naming it.
    QString missing;
    std::unique_ptr<records::pg::PgRecordStore> store =
        engine != QLatin1String("postgresql")
            ? records::pg::PgRecordStore::refusing(
                  QStringLiteral("Engine=%1 in venulux.conf is not known (sqlcipher or postgresql)")
                      .arg(engine))
        : !lazyload::ensureLoaded(lazyload::Group::Server, &missing)
            ? records::pg::PgRecordStore::refusing(
                  QStringLiteral("the server library cannot be loaded: %1").arg(missing))
            : records::pg::PgRecordStore::fromSettingsFile(program + QStringLiteral("venulux.conf"));
    // The pictures' cache is the picture folder the screens read; backups are the server's.
    const QString cache = store->cacheFolder();
    return std::make_unique<TDm>(std::move(store), records::StationFolders{program, cache, cache});
#else
    qCWarning(lcRecords) << "Engine=" << engine << "is not built into this station; its own tables are used";
    return std::make_unique<TDm>(nullptr, open);
#endif
}

} // namespace

void TellTablesProblem(const TDm &dm, QWidget *parent)
{
    switch (dm.StartProblem()) {
    case TDm::Problem::None:
        return;
    case TDm::Problem::PictureFolder:
        ui::reportError(DisplayText(sCreateDirFailed), parent);
        return;
    case TDm::Problem::NoTables:
        if (dm.Store().backedUpOnServer()) {
            // The server's reason names the setting or the missing tables (never the password).
            ui::reportError(DisplayText(sServerSetting) + QLatin1Char('\n') + dm.StartProblemDetail(),
                            parent);
            return;
        }
        // The reason is not shown: the operator's way out is the same for every one of them.
        ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoSystemData),
                       ui::Buttons::Ok, parent);
        return;
    case TDm::Problem::ServerAway:
        ui::reportError(DisplayText(sServerLost), parent);
        return;
    }
}

std::unique_ptr<TDm> StartDataModule(TDm::Open open, const std::function<std::unique_ptr<TDm>()> &make)
{
    SetTextsEnglish();
    std::unique_ptr<TDm> dm = make ? make() : makeDataModule(open);
    // Each try waits at most the connect timeout; No (the default) starts without the store.
    while (dm->StartProblem() == TDm::Problem::ServerAway) {
        if (ui::messageBox(ui::Kind::Question, AppCaption(), DisplayText(sServerAway),
                           ui::Buttons::YesNo)
            != ui::Answer::Yes)
            return dm;
        dm->RetryOpen();
    }
    if (!dm->TablesPending())
        TellTablesProblem(*dm);
    return dm;
}
