// SPDX-License-Identifier: GPL-2.0-or-later
// The station's start-up in its fixed order: splash, data module, main window.
#include "app/StationStartup.h"

#include "app/BackupFlow.h"
#include "app/DataModuleStart.h"
#include "app/SettingsDamage.h"
#include "records/uDm.h"
#include "app/uFm_main.h"
#include "app/ufm_title.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

TStation::~TStation()
{
    mainForm.reset();
    dm.reset();
    delete splash.data();
}

std::unique_ptr<TStation> StartStation(const StartupOptions &options)
{
    auto station = std::make_unique<TStation>();
    // A damaged settings store is told in a box from here on (the language is read next).
    registry::setDamageHandler(ShowSettingsDamage);

    // The splash exists in every start; it is shown only with its picture.
    station->splash = new Tfm_title; // deletes itself when closed, else ~TStation deletes it
    if (QFile::exists(Tfm_title::titlePicturePath())) {
        station->splash->show();
        station->splash->repaint();
        QCoreApplication::processEvents();
        station->splashShown = true;
        if (options.pause)
            options.pause(kSplashPause_ms);
        else
            QThread::msleep(kSplashPause_ms);
    }

    // An interrupted restore is finished before the tables are opened.
    RecoverDataFolderAtStart();
    station->dm = StartDataModule(
        options.tablesInBackground ? TDm::Open::InBackground : TDm::Open::Now, options.dataModule);
    station->mainForm = std::make_unique<TFm_main>();

    if (options.showMainForm) {
        if (options.placement == StartupOptions::Placement::Screen)
            station->mainForm->showOnScreen();
        else
            station->mainForm->show();
        // The splash stays no longer than the main window needs to appear.
        if (station->splash)
            station->splash->close();
    }
    return station;
}
