// SPDX-License-Identifier: GPL-2.0-or-later
// Texts of the operator's desk: the menu button, the status line, the restore line.
#pragma once

#include "texts/uTavo_const.h"

// Each in three spellings (Big5, GBK, ASCII); DisplayText picks the station's language.
extern const LanguageText sMenu;
extern const LanguageText sTipMenu;
extern const LanguageText sLanguage;
extern const LanguageText sAbout;
extern const LanguageText sAboutText;
extern const LanguageText sLanguageNextStart;
extern const LanguageText sStatusSaved;
extern const LanguageText sStatusNothingSaved;
extern const LanguageText sStatusBackupToday;
extern const LanguageText sStatusBackupDays;
extern const LanguageText sStatusNoBackup;
extern const LanguageText sStatusBackupDue;
extern const LanguageText sStatusCameraLive;
extern const LanguageText sStatusCameraFrozen;
extern const LanguageText sStatusCameraAway;
extern const LanguageText sStatusCameraSilent;
extern const LanguageText sStatusStoreLocal;
extern const LanguageText sStatusStoreServer;
extern const LanguageText sStatusServerAway;
extern const LanguageText sStatusTablesClosed;
extern const LanguageText sRestoreWhatHappens;
extern const LanguageText sReportOpenNow;
// The settings store file could not be read: %1 the file, %2 where the damaged one was kept
// (the second when it could not be renamed).
extern const LanguageText sSettingsDamaged;
extern const LanguageText sSettingsDamagedNotKept;
