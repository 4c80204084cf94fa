// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's three folders.
#include "app/records/Folders.h"

QString ProgramFolder;
QString DataFolder;
QString PictureFolder;
