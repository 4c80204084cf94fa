// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's status line: the last save, the last backup, the camera, the record store.
#include "app/uFm_main.h"

#include "texts/DeskTexts.h"
#include "app/JvWidgets.h"
#include "app/StationFonts.h"
#include "capture/VCap.h"
#include "platform/registry/Registry.h"
#include "records/RecordStore.h"
#include "records/uDm.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QTimer>

namespace {

// The time of the last backup, per data folder: a station may be pointed at another folder.
const QString backupKey = QStringLiteral("software\\tavo\\vx\\Backup");

QString dataFolderName()
{
    return Dm ? QDir::cleanPath(Dm->DataFolder()) : QString();
}

const QString separator = QStringLiteral("  \u00b7  ");

} // namespace

void TFm_main::buildStatusLine()
{
    // Under the client fields, across the strip: always in view, covered by no overlay.
    StatusLine = new QLabel(Panel1); // owned by the strip
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setGeometry(164, 142, 668, 18);
    StatusLine->setFont(pixelFont(kaiFontName(), 13));
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusLine->setTextFormat(Qt::PlainText);
    statusTimer_ = new QTimer(this); // owned by the window
    statusTimer_->setInterval(60 * 1000);
    connect(statusTimer_, &QTimer::timeout, this, &TFm_main::updateStatusLine);
    statusTimer_->start();
    updateStatusLine();
}

void TFm_main::noteClientSaved()
{
    lastSaved_ = DisplayText(sStatusSaved)
                     .arg(Dm->CurrentClient().no + QLatin1Char(' ') + Dm->CurrentClient().name,
                          QTime::currentTime().toString(QStringLiteral("HH:mm")));
    updateStatusLine();
}

void TFm_main::noteBackupMade()
{
    registry::writeString(backupKey, dataFolderName(),
                          QDateTime::currentDateTime().toString(Qt::ISODate));
    updateStatusLine();
}

QDateTime TFm_main::lastBackup() const
{
    const auto text = registry::readString(backupKey, dataFolderName());
    return text ? QDateTime::fromString(*text, Qt::ISODate) : QDateTime();
}

int TFm_main::backupReminderDays() const
{
    if (!Dm)
        return 7;
    const QSettings conf(Dm->ProgramFolder() + QStringLiteral("venulux.conf"), QSettings::IniFormat);
    bool ok = false;
    const int days = conf.value(QStringLiteral("Desk/BackupReminderDays")).toInt(&ok);
    return ok && days > 0 ? days : 7;
}

void TFm_main::updateStatusLine()
{
    if (!StatusLine)
        return; // still being built
    QStringList parts;
    parts << (lastSaved_.isEmpty() ? DisplayText(sStatusNothingSaved) : lastSaved_);

    // The last backup, and a reminder once it is as old as the setting says.
    const QDateTime backup = lastBackup();
    bool due = false;
    if (!backup.isValid()) {
        parts << DisplayText(sStatusNoBackup);
        due = true;
    } else {
        const qint64 days = backup.date().daysTo(QDate::currentDate());
        parts << (days <= 0 ? DisplayText(sStatusBackupToday)
                            : DisplayText(sStatusBackupDays).arg(days));
        due = days >= backupReminderDays();
    }
    if (due && !(Dm && Dm->Store().backedUpOnServer()))
        parts.last() += QLatin1Char(' ') + DisplayText(sStatusBackupDue);
    else if (Dm && Dm->Store().backedUpOnServer())
        parts.removeLast(); // backups are the server's

    // The camera, as the live area shows it.
    if (VideoCapture1) {
        const LanguageText *camera = &sStatusCameraLive;
        if (isFrozen())
            camera = &sStatusCameraFrozen;
        else if (VideoCapture1->DeviceAway() || (!VideoCapture1->Previewing() && !VideoCapture1->Capturing()))
            camera = &sStatusCameraAway;
        else if (VideoCapture1->Stalled() || (LabelAway && LabelAway->isVisible()))
            camera = &sStatusCameraSilent;
        parts << DisplayText(*camera);
    }

    // The record store: this station's tables, or the server and whether it answered last.
    if (!Dm || !Dm->TablesOpen())
        parts << DisplayText(sStatusTablesClosed);
    else if (Dm->Store().backedUpOnServer())
        parts << DisplayText(serverAway_ ? sStatusServerAway : sStatusStoreServer);
    else
        parts << DisplayText(sStatusStoreLocal);

    // Cut to the strip's width (a long name), whole in the tooltip.
    const QString text = parts.join(separator);
    StatusLine->setText(StatusLine->fontMetrics().elidedText(text, Qt::ElideRight, StatusLine->width()));
    StatusLine->setToolTip(text);
    StatusLine->setStyleSheet(due ? QStringLiteral("color: #a00000;") : QString());
}
