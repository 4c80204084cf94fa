// SPDX-License-Identifier: GPL-2.0-or-later
// The Report and Print commands of the station's history and comparison screens.
#include "report/ReportCommands.h"

#include "analysis/Calibration.h"
#include "records/Folders.h"
#include "records/uDm.h"
#include "texts/DeskTexts.h"
#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"
#include "platform/shell/Process.h"
#include "platform/ui/PrintDialog.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"
#include "report/ReportLog.h"
#include "report/StoreRecordSource.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>

namespace report {
namespace {

// The content of the report, or nullopt after telling the operator why there is none.
std::optional<ReportContent> gather(QWidget *parent, ReportRequest &request)
{
    // Nothing can be read without the station's open tables, so this is checked before any dialog
    // appears or the store is touched.
    if (!Dm || !Dm->TablesOpen()) {
        ui::messageBox(ui::Kind::Error, AppCaption(), DisplayText(sNoSystemData), ui::Buttons::Ok, parent);
        return std::nullopt;
    }
    // Both fields are set from the installation here, replacing whatever the caller put in them.
    request.stationTitle = stationTitle(Dm->ProgramFolder());
    request.umPerPixel = analysis::umPerPixelSetting(Dm->ProgramFolder());
    // The clips of the days shown take about 1.6 s each: a progress while they are measured.
    QProgressDialog progress(parent);
    progress.setWindowTitle(DisplayText(sReport));
    // Without a cancel button, measuring cannot be interrupted once it has begun.
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    // A zero delay lets the dialog appear at the first progress call instead of after the usual
    // wait.
    progress.setMinimumDuration(0);
    progress.reset(); // hidden until the first clip
    // The callback captures the local dialog by reference, so it may be called only while this
    // function runs; gatherReport calls it synchronously inside the try below.
    request.progress = [&progress](int done, int total) {
        // A total of 0 would give a range of 0 to 0, which the dialog shows as busy, so the
        // maximum is at least 1.
        progress.setMaximum(std::max(total, 1));
        // The label counts the clip about to be measured. With 3 clips, done 0 reads "1 of 3", and
        // the closing call with done 3 reads "3 of 3", not "4 of 3".
        progress.setLabelText(DisplayText(sMeasuringClips).arg(std::min(done + 1, total)).arg(total));
        progress.setValue(done);
        // Measured on this thread: the dialog is drawn now, not when the clips are done.
        if (!progress.isVisible())
            progress.show();
        // User input is excluded so that clicks cannot start a second report while this one is
        // still being gathered.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        // The wait cursor lasts only for the gathering and goes away before any message box opens.
        ui::WaitCursor wait;
        // The source borrows the station's store and lives only inside this try.
        StoreRecordSource source(Dm->Store());
        return gatherReport(source, request);
    } catch (const ReportError &e) {
        // An unknown client, an unknown day and a report without pictures all mean there is
        // nothing to show, so they get the same warning. Any other kind is logged and shown with
        // its English text.
        switch (e.kind()) {
        case ReportError::Kind::UnknownClient:
        case ReportError::Kind::UnknownDay:
        case ReportError::Kind::NoPictures:
            ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sNoPicturesToReport), ui::Buttons::Ok, parent);
            break;
        default:
            qCWarning(lcReport) << "no report of client" << request.clientId << ":" << e.text();
            ui::reportError(DisplayText(sReportFailed) + e.text(), parent);
        }
    }
    // Reached only after a ReportError has been caught and shown. Exceptions of other types pass
    // through to the caller.
    return std::nullopt;
}

// A file name without the characters a folder or the shell would take for something else.
QString suggestedName(const ReportContent &c)
{
    QString number = c.client.number;
    // Every character that is not a word character, a dot or a hyphen becomes an underscore, so
    // "12/34 A" turns into "12_34_A".
    number.replace(QRegularExpression(QStringLiteral("[^\\w.-]")), QStringLiteral("_"));
    // The name has the form "<number>_<yyyyMMdd>.pdf", with "_<yyyyMMdd>" of the compared day
    // added before ".pdf" when there is one.
    return number + QLatin1Char('_') + c.day.day.toString(QStringLiteral("yyyyMMdd"))
           + (c.compared ? QLatin1Char('_') + c.compared->day.toString(QStringLiteral("yyyyMMdd")) : QString())
           + QStringLiteral(".pdf");
}

} // namespace

QString reportsFolder()
{
    // ReportFolder= in [Desk] of venulux.conf: absolute, "~/..." or beside the program.
    const QString program = Dm ? Dm->ProgramFolder() : shell::moduleFolder();
    // The program folder is joined to the file name with no separator, so it is expected to end in
    // one.
    const QSettings conf(program + QStringLiteral("venulux.conf"), QSettings::IniFormat);
    QString folder = conf.value(QStringLiteral("Desk/ReportFolder")).toString().trimmed();
    // "~/x" becomes the home path followed by "/x", because mid(1) keeps the slash.
    if (folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    else if (!folder.isEmpty() && QDir::isRelativePath(folder))
        folder = program + folder;
    // A setting that is missing or only spaces is empty after trimming. The fallback is then the
    // documents folder, or home when the system names none.
    if (folder.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = (documents.isEmpty() ? QDir::homePath() : documents) + QStringLiteral("/Venulux");
    }
    folder = QDir::cleanPath(folder);
    // Only a folder that this call creates is restricted to the owner. A folder that already
    // exists keeps its permissions. When it cannot be made, the failure is logged and the path is
    // still returned for the save dialog to deal with.
    if (!QFileInfo::exists(folder)) {
        // Reports hold client data: the folder is the operator's alone, like the data folder.
        if (QDir().mkpath(folder))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            qCWarning(lcReport) << "the reports folder" << folder << "cannot be made";
    }
    return folder;
}

// The function object is static and returned by reference, so an assignment through this reference
// replaces the viewer for every later call.
std::function<bool(const QString &)> &reportViewer()
{
    // The desktop's own viewer for PDF files, started without a shell.
    static std::function<bool(const QString &)> viewer = [](const QString &path) {
        // The result says only whether the program started, not whether it managed to open the
        // file.
        return shell::startDetached(QStringLiteral("xdg-open"), {path});
    };
    return viewer;
}

// The request is taken by value because gather fills in the station title, the calibration and the
// progress callback.
void ReportCommand(QWidget *parent, ReportRequest request)
{
    const std::optional<ReportContent> content = gather(parent, request);
    if (!content)
        return;
    const QString path = ui::saveFileName(parent, DisplayText(sReport), reportsFolder() + QLatin1Char('/') + suggestedName(*content),
                                          QStringLiteral("*.pdf (*.pdf)"), QStringLiteral("pdf"));
    // An empty path means the operator cancelled the save dialog, so nothing is written.
    if (path.isEmpty())
        return;
    try {
        ui::WaitCursor wait;
        writeReportFile(*content, path);
    } catch (const ReportError &e) {
        qCWarning(lcReport) << "the report" << path << "was not written:" << e.text();
        ui::reportError(DisplayText(sReportFailed) + e.text(), parent);
        return;
    }
    const QString saved = DisplayText(sReportSaved) + QDir::toNativeSeparators(path);
    // Because of the short-circuit, the viewer starts only on Yes. A viewer that fails to start is
    // logged but not shown to the operator.
    if (ui::messageBox(ui::Kind::Question, AppCaption(), saved + QStringLiteral("\n\n") + DisplayText(sReportOpenNow),
                       ui::Buttons::YesNoDefaultYes, parent) == ui::Answer::Yes
        && !reportViewer()(path))
        qCWarning(lcReport) << "no viewer could be started for" << path;
}

void PrintCommand(QWidget *parent, ReportRequest request)
{
    const std::optional<ReportContent> content = gather(parent, request);
    if (!content)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The document name shows in the print queue and is the same name Report would suggest.
    printer.setDocName(suggestedName(*content));
    if (!ui::printDialog(printer, parent))
        return;
    ui::WaitCursor wait;
    paintReport(printer, *content);
    // paintReport returns nothing, so the printer's state is the only sign that printing failed.
    if (printer.printerState() == QPrinter::Error) {
        qCWarning(lcReport) << "printing on" << printer.printerName() << "failed";
        ui::reportError(DisplayText(sReportFailed) + printer.printerName(), parent);
    }
}

void attachReportButtons(QWidget *panel, QPoint at, std::function<ReportRequest()> request)
{
    // A ReportButton among the panel's direct children means the buttons are already there. This
    // check makes repeated calls do nothing.
    if (!panel || panel->findChild<QPushButton *>(QStringLiteral("ReportButton"), Qt::FindDirectChildrenOnly))
        return;
    const QString style = QStringLiteral(
        "QPushButton { color: white; border: none; border-radius: 18px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6f9cf0, stop:0.5 #1f5fd6,"
        " stop:1 #0b3c9e); }"
        "QPushButton:pressed { background: #0b3c9e; }");
    auto make = [&](const char *name, const std::string &text, int dx) {
        auto *button = new QPushButton(DisplayText(text), panel);
        button->setObjectName(QLatin1String(name));
        // Each button is 110 by 40 pixels. Print sits at an offset of 120, which leaves a 10-pixel
        // gap.
        button->setGeometry(at.x() + dx, at.y(), 110, 40);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(style);
        button->show();
        return button;
    };
    QPushButton *reportButton = make("ReportButton", sReport, 0);
    QPushButton *printButton = make("PrintButton", sPrint, 120);
    // With the panel as context, the connections end when the panel is destroyed. Each lambda
    // keeps its own copy of request and calls it at click time, and the dialogs open over the
    // panel's top-level window.
    QObject::connect(reportButton, &QPushButton::clicked, panel, [panel, request] { ReportCommand(panel->window(), request()); });
    QObject::connect(printButton, &QPushButton::clicked, panel, [panel, request] { PrintCommand(panel->window(), request()); });
}

} // namespace report
