// SPDX-License-Identifier: GPL-2.0-or-later
// The Report and Print commands of the station's history and comparison screens.
#pragma once

#include "report/ClientReport.h"

#include <QPoint>

#include <functional>

class QWidget;

namespace report {

// Report: asks for a PDF file name, writes the report there whole and says where it went.
// Print: the same report through the system print dialog. Both read the station's open tables;
// the client, day, compared day and chosen pair come from the request, the station title and the
// calibration from the installation. A report without pictures, an unknown day and any failure
// are told in a box; nothing is written then.
// After writing, Report asks whether to open the file in the desktop's viewer (default Yes).
void ReportCommand(QWidget *parent, ReportRequest request);
void PrintCommand(QWidget *parent, ReportRequest request);

// Where Report suggests saving: ReportFolder= in the [Desk] section of venulux.conf, else the
// "Venulux" folder in the user's documents folder. Made (0700) when missing.
QString reportsFolder();

// Opens a written report in the desktop's viewer (xdg-open); false when nothing could be
// started. Tests put a stand-in here.
std::function<bool(const QString &)> &reportViewer();

// Puts a Report and a Print button (ReportButton, PrintButton) on a panel at the given place,
// once: a later call for the same panel does nothing. request() says, at the click, what to
// report.
void attachReportButtons(QWidget *panel, QPoint at, std::function<ReportRequest()> request);

} // namespace report
