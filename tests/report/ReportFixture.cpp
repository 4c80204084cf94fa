// SPDX-License-Identifier: GPL-2.0-or-later
// A data folder with clients, days and pictures for the report tests, and reading a PDF back.
#include "tests/report/ReportFixture.h"

#include "analysis/SyntheticLoops.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace reporttest {

int addClient(const QString &dataFolder, const QString &number, const QString &name)
{
    // The tables are created before the insert so that a fresh data folder can take a client.
    records::createEmptyTables(dataFolder);
    records::SqlCipherDb db;
    // The database is opened with the default table password, the same one addDay uses.
    db.open(dataFolder, records::defaultTablePassword());
    records::Statement insert(db.handle(), QStringLiteral("insert into cust (C_No, C_Name) values (?, ?)"));
    insert.bind(1, number);
    insert.bind(2, name);
    insert.step();
    // The new row's id is the client id that addDay and the tests use afterwards.
    return int(db.lastInsertRowId());
}

void addDay(const QString &dataFolder, int clientId, const QDate &day, const std::vector<int> &rows,
            const std::vector<int> &files)
{
    records::SqlCipherDb db;
    db.open(dataFolder, records::defaultTablePassword());
    for (int slot : rows) {
        // One statement is prepared per row, each inserting the client id, the day and the slot.
        records::Statement insert(db.handle(), QStringLiteral("insert into vx (M_custid, M_Date, M_Pics) values (?, ?, ?)"));
        insert.bind(1, clientId);
        insert.bind(2, day);
        insert.bind(3, slot);
        insert.step();
    }
    // dataFolder is joined with no separator, so it must end in one; client 3 gets the folder
    // "pics/3/".
    const QString folder = dataFolder + QStringLiteral("pics/%1/").arg(clientId);
    QDir().mkpath(folder);
    for (int slot : files) {
        analysis::SyntheticOptions o;
        // The seed is the Julian day times 10 plus the slot, so slot 3 on Julian day J gets 10J +
        // 3; slots 0 to 9 of one day all differ.
        o.seed = unsigned(day.toJulianDay()) * 10u + unsigned(slot);
        // Files are named yyyyMMdd_slot.jpg, for example 20240131_2.jpg, and saved at JPEG quality
        // 85.
        const QString path = folder + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_%1.jpg").arg(slot);
        EXPECT_TRUE(analysis::makeSyntheticPicture(o).image.save(path, "JPEG", 85)) << path.toStdString();
    }
}

QString popplerTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    // The run counts as good only if the tool finishes within 60 seconds, exits normally and
    // returns code 0; its output is returned either way, and may be empty.
    const bool ran = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    EXPECT_TRUE(ran) << tool.toStdString() << " could not run (poppler-utils is installed by scripts/install-deps.sh): "
                     << p.errorString().toStdString() << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString &pdf)
{
    // The "-" argument sends the text to standard output, encoded as UTF-8.
    return popplerTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

QStringList pdfPictureSizes(const QString &pdf)
{
    // page num type width height ...
    QStringList sizes;
    const QStringList lines = popplerTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    // mid(2) skips the tool's header line and the ruled line under it.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // Only rows whose type field reads "image" are counted; other image types in the list are
        // left out.
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            sizes << f[3] + QLatin1Char('x') + f[4];
    }
    return sizes;
}

bool allFontsEmbedded(const QString &pdf)
{
    // name type encoding emb sub uni object ID
    const QStringList lines = popplerTool(QStringLiteral("pdffonts"), {pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fewer than three lines means only the header is there, so a PDF without fonts counts as not
    // embedded.
    if (lines.size() < 3)
        return false;
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // From the right: object ID (2 fields), uni, sub, emb.
        if (f.size() < 6 || f[f.size() - 5] != QLatin1String("yes"))
            return false;
    }
    return true;
}

int pdfPages(const QString &pdf)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(popplerTool(QStringLiteral("pdfinfo"), {pdf}));
    // This returns 0 when pdfinfo prints no Pages line.
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace reporttest
