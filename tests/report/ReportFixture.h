// SPDX-License-Identifier: GPL-2.0-or-later
// A data folder with clients, days and pictures for the report tests, and reading a PDF back.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace reporttest {

// Adds a client to the tables of dataFolder (default password) and returns its id.
int addClient(const QString &dataFolder, const QString &number, const QString &name);
// Adds picture rows of a day; a synthetic loop picture file is written for each slot in files.
void addDay(const QString &dataFolder, int clientId, const QDate &day, const std::vector<int> &rows,
            const std::vector<int> &files);

// Output of a poppler tool run on a PDF (pdftotext FILE -, pdffonts FILE, pdfimages -list FILE);
// the test fails loudly when the tool cannot run.
QString popplerTool(const QString &tool, const QStringList &args);
QString pdfText(const QString &pdf);
// The widths and heights of the pictures in a PDF, "640x480" each.
QStringList pdfPictureSizes(const QString &pdf);
// Whether every font of the PDF is embedded (and there is at least one).
bool allFontsEmbedded(const QString &pdf);
int pdfPages(const QString &pdf);

} // namespace reporttest
