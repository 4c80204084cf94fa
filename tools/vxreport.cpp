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

void usage()
{
    std::fprintf(stderr,
                 "usage: vxreport --data DATAFOLDER --client NUMBER --day YYYYMMDD\n"
                 "                [--compare YYYYMMDD] [--language enu|cht|chs] --out FILE.pdf\n"
                 "Writes the client's report of the day as an A4 PDF, with the compared day and\n"
                 "the change of each figure when --compare is given. The table password and the\n"
                 "calibration are those of the installation (venulux.conf above DATAFOLDER).\n");
}

QDate dayOf(const QString &text)
{
    return text.size() == 8 ? QDate::fromString(text, QStringLiteral("yyyyMMdd")) : QDate();
}

} // namespace

int main(int argc, char **argv)
{
    if (tools::answerVersion(argc, argv))
        return 0;
    tools::quietInfoLogs();
    // It draws pages, never windows: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString data, client, day, compare, out, language = QStringLiteral("enu");
    const std::pair<const char *, QString *> options[] = {{"--data", &data}, {"--client", &client}, {"--day", &day},
                                                          {"--compare", &compare}, {"--out", &out}, {"--language", &language}};
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage();
            return 0;
        }
        QString *target = nullptr;
        for (const auto &[name, value] : options)
            if (a == QLatin1String(name))
                target = value;
        if (!target || args.isEmpty()) {
            usage();
            return 2;
        }
        *target = args.takeFirst();
    }
    if (data.isEmpty() || client.isEmpty() || day.isEmpty() || out.isEmpty()) {
        usage();
        return 2;
    }
    report::ReportRequest request;
    request.clientNumber = client;
    request.day = dayOf(day);
    request.comparedDay = compare.isEmpty() ? QDate() : dayOf(compare);
    if (!request.day.isValid() || (!compare.isEmpty() && !request.comparedDay.isValid())) {
        std::fprintf(stderr, "vxreport: a day is written YYYYMMDD, for example 20240131\n");
        return 2;
    }
    if (language == QLatin1String("cht"))
        SetTextsTraditional();
    else if (language == QLatin1String("chs"))
        SetTextsSimplified();
    else if (language == QLatin1String("enu"))
        SetTextsEnglish();
    else {
        usage();
        return 2;
    }

    const QString dataFolder = QDir(data).absolutePath() + QLatin1Char('/');
    const QString programFolder = QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
    request.stationTitle = report::stationTitle(programFolder);
    request.umPerPixel = analysis::umPerPixelSetting(programFolder);

    records::SqlCipherStore store({programFolder, dataFolder, dataFolder + QStringLiteral("pics/")},
                                  records::tablePassword(programFolder));
    try {
        store.open();
    } catch (const records::DbError &e) {
        std::fprintf(stderr, "vxreport: cannot open the tables in %s: %s\n", qPrintable(dataFolder), e.what());
        return 1;
    }
    try {
        report::StoreRecordSource source(store);
        const report::ReportContent content = report::gatherReport(source, request);
        report::writeReportFile(content, QFileInfo(out).absoluteFilePath());
    } catch (const report::ReportError &e) {
        std::fprintf(stderr, "vxreport: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
    return 0;
}
