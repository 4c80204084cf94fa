// SPDX-License-Identifier: GPL-2.0-or-later
// vxreport: the client report of a day (and a compared day) as an A4 PDF, from the command line.
#include "analysis/Calibration.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "texts/uTavo_const.h"
#include "report/ClientReport.h"
#include "report/StoreRecordSource.h"
#include "tools/ToolDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Builds one client's report of a day, optionally against a compared day, and writes it as a PDF
// file. main parses and checks the options and picks the text language. It then takes the program
// folder to be the parent of the data folder and reads the station title, the µm-per-pixel setting
// and the table password from there. Next it opens the table store and passes a record source over
// it to gatherReport, then to writeReportFile. Wrong usage exits 2, a failure to open the tables
// or build the report exits 1, and success prints the PDF's absolute path.
const char kDescription[] =
    "Writes the client's report of the day as an A4 PDF, with the compared day and\n"
    "the change of each figure when --compare is given. The table password and the\n"
    "calibration are those of the installation (venulux.conf above DATAFOLDER).\n"
    "Exit status: 0 written (its path on stdout), 1 failed, 2 wrong usage.";

// Only an exact eight-character text is parsed. Anything else, such as "2024131", gives an invalid
// QDate, and so does an impossible date such as "20240231"; main then refuses it as wrong usage.
QDate dayOf(const QString &text)
{
    return text.size() == 8 ? QDate::fromString(text, QStringLiteral("yyyyMMdd")) : QDate();
}

} // namespace

int main(int argc, char **argv)
{
    tools::quietInfoLogs();
    // It draws pages, never windows: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this constructor, which chooses the platform
    // plugin. A value already set in the environment is kept.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The data folder."),
                                        QStringLiteral("DATAFOLDER"));
    const QCommandLineOption clientOption(QStringLiteral("client"),
                                          QStringLiteral("The client's number."),
                                          QStringLiteral("NUMBER"));
    const QCommandLineOption dayOption(QStringLiteral("day"), QStringLiteral("The day reported."),
                                       QStringLiteral("YYYYMMDD"));
    const QCommandLineOption compareOption(QStringLiteral("compare"),
                                           QStringLiteral("The day compared with."),
                                           QStringLiteral("YYYYMMDD"));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("enu (the default), cht or chs."),
                                            QStringLiteral("enu|cht|chs"), QStringLiteral("enu"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("The PDF file."),
                                       QStringLiteral("FILE.pdf"));
    parser.addOptions({dataOption, clientOption, dayOption, compareOption, languageOption, outOption});
    // When the shared helper answers with a value, that value is the exit status and nothing else
    // runs.
    if (const std::optional<int> answered = tools::parseCommandLine(parser, kDescription))
        return *answered;
    if (!parser.positionalArguments().isEmpty())
        return tools::usageError(parser, QStringLiteral("unexpected \"%1\"")
                                             .arg(parser.positionalArguments().first()));
    const QString data = parser.value(dataOption), client = parser.value(clientOption),
                  day = parser.value(dayOption), compare = parser.value(compareOption),
                  out = parser.value(outOption), language = parser.value(languageOption);
    // --compare and --language may be left out; --language then gives "enu".
    if (data.isEmpty() || client.isEmpty() || day.isEmpty() || out.isEmpty())
        return tools::usageError(parser, QStringLiteral("--data, --client, --day and --out are needed"));
    report::ReportRequest request;
    request.clientNumber = client;
    request.day = dayOf(day);
    // An empty --compare leaves comparedDay a null QDate. A --compare that is given but cannot be
    // parsed is caught by the check below.
    request.comparedDay = compare.isEmpty() ? QDate() : dayOf(compare);
    // Exits 2, the wrong-usage status, but prints the expected form directly instead of going
    // through usageError.
    if (!request.day.isValid() || (!compare.isEmpty() && !request.comparedDay.isValid())) {
        std::fprintf(stderr, "vxreport: a day is written YYYYMMDD, for example 20240131\n");
        return 2;
    }
    // The text set is chosen before anything is gathered or drawn. An unknown code exits 2 before
    // the tables are opened.
    if (language == QLatin1String("cht"))
        SetTextsTraditional();
    else if (language == QLatin1String("chs"))
        SetTextsSimplified();
    else if (language == QLatin1String("enu"))
        SetTextsEnglish();
    else
        return tools::usageError(parser, QStringLiteral("--language is enu, cht or chs"));

    // Both folders end in '/'. For example, --data /srv/vx/data gives dataFolder "/srv/vx/data/"
    // and programFolder "/srv/vx/", because cleanPath resolves "data/..".
    const QString dataFolder = QDir(data).absolutePath() + QLatin1Char('/');
    const QString programFolder = QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
    request.stationTitle = report::stationTitle(programFolder);
    request.umPerPixel = analysis::umPerPixelSetting(programFolder);

    // The store receives the program folder, the data folder and the pics/ folder inside it,
    // together with the table password from the program folder's settings.
    records::SqlCipherStore store({programFolder, dataFolder, dataFolder + QStringLiteral("pics/")},
                                  records::tablePassword(programFolder));
    // Opening is wrapped on its own so that its message names the data folder that failed.
    try {
        store.open();
    } catch (const records::DbError &e) {
        std::fprintf(stderr, "vxreport: cannot open the tables in %s: %s\n", qPrintable(dataFolder), e.what());
        return 1;
    }
    try {
        // The source wraps the store opened above. A ReportError thrown by gathering or by writing
        // exits 1.
        report::StoreRecordSource source(store);
        const report::ReportContent content = report::gatherReport(source, request);
        report::writeReportFile(content, QFileInfo(out).absoluteFilePath());
    } catch (const report::ReportError &e) {
        std::fprintf(stderr, "vxreport: %s\n", e.what());
        return 1;
    }
    // The absolute form of --out is printed, so a caller can find the file even when --out was a
    // relative path.
    std::printf("%s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
    return 0;
}
