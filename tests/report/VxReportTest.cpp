// SPDX-License-Identifier: GPL-2.0-or-later
// vxreport and the report it writes, read back with poppler's tools.
#include "analysis/MeasureEdit.h"
#include "analysis/MeasurementDocument.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "tests/report/ReportFixture.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

using testsupport::ToolRun;

// Runs the built vxreport program with the given arguments. Each test reads the exit code and the
// error text from the returned ToolRun instead of calling report code directly.
ToolRun vxreport(const QStringList &args)
{
    return testsupport::runTool(QStringLiteral(VXREPORT_PATH), args, 120000);
}

class VxReportTest : public ::testing::Test
{
protected:
    // The first list given to addDay is the day's picture rows and the second is the files that
    // exist, so 2024/04/01 has a row 2 with no file. M-0099 gets no days at all, so the refusal
    // cases below can ask it for any day.
    void SetUp() override
    {
        data_ = prog_.dataFolder();
        // The client's numeric id is kept because addDay and the pictures folder (pics/<id>/) are
        // keyed by it, while vxreport is asked by the number M-0042.
        id_ = addClient(data_, QStringLiteral("M-0042"), QStringLiteral("王小明 Wang"));
        addDay(data_, id_, QDate(2024, 1, 31), {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
        addDay(data_, id_, QDate(2024, 3, 2), {1, 4}, {1, 4});
        // A day with rows whose files are gone, and a client without any days.
        addDay(data_, id_, QDate(2024, 4, 1), {2}, {});
        addClient(data_, QStringLiteral("M-0099"), QStringLiteral("Chen"));
    }
    // Reports go to the program folder, beside the data folder rather than inside it.
    QString out(const char *name) const { return prog_.folder() + QLatin1String(name); }

    testsupport::ProgramFolder prog_;
    QString data_;
    int id_ = 0;
};

} // namespace

TEST_F(VxReportTest, DayReportHoldsClientDayPicturesAndChineseText)
{
    const QString pdf = out("day.pdf");
    // With --language cht, the headings and the before/after captions checked below come out in
    // Traditional Chinese.
    const ToolRun run = vxreport({"--data", data_, "--client", "M-0042", "--day", "20240131", "--language", "cht", "--out", pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString text = pdfText(pdf);
    for (const char *expected : {"王小明 Wang", "M-0042", "2024/01/31", "檢測報告", "微循環檢測系統", "使用前 1", "使用後 3", "管徑"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Slots 1 to 6 of 2024/01/31 give six pictures, each expected unscaled at 640x480.
    EXPECT_EQ(pdfPictureSizes(pdf), QStringList(6, "640x480")) << "every picture at its full size";
    EXPECT_TRUE(allFontsEmbedded(pdf)) << "fonts embedded, so Chinese renders anywhere";
    EXPECT_EQ(pdfPages(pdf), 1);
}

TEST_F(VxReportTest, ComparisonAddsTheDayAndTheChangeOfEachFigure)
{
    const QString pdf = out("compare.pdf");
    // 2024/03/02 has pictures in slots 1 and 4, which gives the two extra pictures and the pair
    // counted below.
    const ToolRun run = vxreport({"--data", data_, "--client", "M-0042", "--day", "20240131", "--compare", "20240302", "--out", pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString text = pdfText(pdf);
    for (const char *expected : {"Compared with: 2024/03/02", "Change", "2024/01/31 Before 1", "2024/03/02 Before 1", "Limb width"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_EQ(pdfPages(pdf), 3);
    // Six pictures of the day, two of the compared day, the pair side by side.
    EXPECT_EQ(pdfPictureSizes(pdf).size(), 6 + 2 + 2);
}

TEST_F(VxReportTest, RefusalsAreClearAndWriteNothing)
{
    // Each case must exit with code 1, name the reason on standard error, and leave the existing
    // output file byte for byte as it was.
    static const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"--client", "M-7777", "--day", "20240131"}, "no client with the number \"M-7777\""},
        {{"--client", "M-0042", "--day", "20240201"}, "no inspection on 2024/02/01"},
        {{"--client", "M-0042", "--day", "20240131", "--compare", "20230101"}, "no inspection on 2023/01/01"},
        {{"--client", "M-0042", "--day", "20240401"}, "no pictures to report"},
        {{"--client", "M-0099", "--day", "20240131"}, "no inspection on 2024/01/31"},
    };
    const QString pdf = out("kept.pdf");
    // The file already exists, so a refusal that wrote or truncated it would fail the check at the
    // end of the loop.
    ASSERT_TRUE(testsupport::writeFile(pdf, "an older report"));
    for (const auto &c : cases) {
        const ToolRun run = vxreport(QStringList{"--data", data_, "--out", pdf} + c.args);
        EXPECT_EQ(run.code, 1) << c.message;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_EQ(testsupport::readFile(pdf), "an older report");
    }
    // Wrong usage and tables that do not open.
    EXPECT_EQ(vxreport({"--data", data_, "--client", "M-0042", "--day", "2024-01-31", "--out", pdf}).code, 2);
    EXPECT_EQ(vxreport({"--data", data_, "--client", "M-0042"}).code, 2);
    // A data folder that does not exist is a refusal (code 1) with its own message, not a usage
    // error.
    const ToolRun noTables = vxreport({"--data", prog_.folder() + "nowhere", "--client", "M-0042", "--day", "20240131", "--out", pdf});
    EXPECT_EQ(noTables.code, 1);
    EXPECT_TRUE(noTables.err.contains("cannot open the tables")) << noTables.err.toStdString();
}

// vxreport reads the measurements kept with the pictures as the station's report does: a
// confirmed one stands and says so; the other pictures are measured now.
TEST_F(VxReportTest, ConfirmedFiguresKeptWithAPictureStand)
{
    const QDate day(2024, 3, 2);
    const QImage picture(data_ + QStringLiteral("pics/%1/20240302_1.jpg").arg(id_));
    // The picture is measured at 1.5 micrometres per pixel, the same scale stored in
    // kept.umPerPixel below.
    const analysis::Measurement engine = analysis::measureLoops(picture, 1.5);
    ASSERT_TRUE(engine.measurable);
    analysis::MeasureEditor edit(engine);
    ASSERT_TRUE(edit.removeAt(engine.loops.at(0).apex, 4, analysis::MeasureEditor::Marks::Apexes));
    ASSERT_TRUE(edit.removeAt(engine.loops.at(1).apex, 4, analysis::MeasureEditor::Marks::Apexes));
    {
        // The store lives in its own block, so it is destroyed before vxreport opens the same
        // tables.
        records::SqlCipherStore store(records::StationFolders{data_, data_, data_ + QStringLiteral("pics/")},
                                      records::defaultTablePassword());
        store.open();
        records::StoredMeasurement kept;
        // Slot 1 of the day is reported as "Before 1", and confirmed = true makes the report label
        // it "(confirmed)".
        kept.clientId = id_, kept.day = day, kept.slot = 1, kept.confirmed = true;
        kept.engineVersion = QLatin1String(analysis::kLoopEngineVersion);
        kept.when = QDateTime::currentDateTimeUtc();
        kept.umPerPixel = 1.5;
        kept.document = analysis::measurementDocument(edit.current());
        store.storeMeasurement(kept);
    }
    const QString pdf = out("kept.pdf");
    const ToolRun run = vxreport({"--data", data_, "--client", "M-0042", "--day", "20240302", "--language", "enu", "--out", pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // simplified() joins the line breaks and runs of spaces in the extracted text, so a phrase
    // still matches when the PDF splits it across lines.
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains("Before 1 (confirmed)")) << text.toStdString();
    // The other picture of the day has no kept measurement, so it is measured when the report is
    // made and labelled automatic.
    EXPECT_TRUE(text.contains("After 1 (automatic)")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Loops: %1 ").arg(engine.count - 2))) << text.toStdString();
    EXPECT_TRUE(text.contains("The figures are estimates from the picture, not a diagnosis.")) << text.toStdString();
}
