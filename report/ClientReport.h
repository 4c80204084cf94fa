// SPDX-License-Identifier: GPL-2.0-or-later
// The client report: what it holds, gathered from a record source, and its pages drawn as PDF.
#pragma once

#include "analysis/FlowMeasure.h"
#include "analysis/LoopMeasure.h"
#include "report/RecordSource.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

class QPagedPaintDevice;

namespace report {

// One picture of the report: a day's slot.
struct PictureRef {
    QDate day;
    int slot = 0;  // 1 to 6
};

// What the operator or the command line asks for. With a compared day the report adds that
// day's pictures and a comparison: the chosen pair side by side, or without a choice the first
// slot both days have.
struct ReportRequest {
    int clientId = 0;         // the client by id (the station) ...
    QString clientNumber;     // ... or, when the id is 0, by member number (vxreport)
    QDate day;
    QDate comparedDay;        // invalid: no comparison
    std::optional<std::pair<PictureRef, PictureRef>> pair;
    QString stationTitle;
    double umPerPixel = 0;
    // Told before each clip is measured (about 1.6 s each) and once at the end: clips done, of all.
    std::function<void(int done, int total)> progress;
};

// Why a report was not made. The station shows its own text for each kind; text() is English,
// for the command line and the log.
class ReportError : public std::runtime_error
{
public:
    enum class Kind { UnknownClient, UnknownDay, NoPictures, Store, Write };
    ReportError(Kind kind, const QString &text) : std::runtime_error(text.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
};

struct SlotContent {
    int slot = 0;
    QByteArray jpeg;       // empty: no picture in this slot
    QImage picture;        // decoded, full size
    // The confirmed measurement kept with the picture (confirmed true), else the engine's now.
    analysis::Measurement figures;
    bool confirmed = false;
    QString clip;                                   // the slot's clip file, empty: none
    std::optional<analysis::FlowMeasurement> flow;  // its flow, measured when there is one
};

struct DayContent {
    QDate day;
    std::array<SlotContent, 6> slots;
    bool empty() const;
};

struct ReportContent {
    QString stationTitle;
    Client client;
    DayContent day;
    std::optional<DayContent> compared;
    std::optional<std::pair<PictureRef, PictureRef>> pair;  // present when compared is
    double umPerPixel = 0;

    const SlotContent *slot(const PictureRef &ref) const;
};

// Reads and measures everything the report shows: the pictures, and the clips of the days
// shown (no other day's). Throws ReportError: UnknownClient, UnknownDay
// (a day without picture rows), NoPictures (neither day has a readable picture), Store.
ReportContent gatherReport(RecordSource &source, const ReportRequest &request);

// Draws the report on A4 pages of the device (a PDF writer or a printer), in the language of
// the text slots. Fonts are embedded by the PDF writer; pictures go in at full size.
void paintReport(QPagedPaintDevice &device, const ReportContent &content);

// The report as PDF file bytes.
QByteArray reportPdf(const ReportContent &content);

// Writes the PDF to path whole or not at all, readable by the operator alone (mode 0600, also
// when it replaces a file others could read). Throws ReportError (Write).
void writeReportFile(const ReportContent &content, const QString &path);

// The station title of the installation in programFolder: the caption vx.ini keeps for the main
// title, else the station's own.
QString stationTitle(const QString &programFolder);

} // namespace report
