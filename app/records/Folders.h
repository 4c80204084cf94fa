// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's three folders, fixed by the data module at start-up.
#pragma once

#include <QString>

// Each ends in a slash; empty until the data module computes them and after program end.
//   ProgramFolder  folder of the program file
//   DataFolder     ProgramFolder + "data/"   (table files; the folder a backup packs)
//   PictureFolder  DataFolder + "pics/"      (one folder per client with pictures)
extern QString ProgramFolder;
extern QString DataFolder;
extern QString PictureFolder;
