// SPDX-License-Identifier: GPL-2.0-or-later
// The report with measurements kept with the pictures: confirmed figures stand, the rest is
// measured now and says so; the findings listed with a picture of each; the note under the figures.
#include "analysis/MeasureEdit.h"
#include "analysis/MeasurementDocument.h"
#include "analysis/SyntheticLoops.h"
#include "texts/uTavo_const.h"
#include "report/ClientReport.h"
#include "tests/report/ReportFixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace reporttest;

namespace {

// The source has this single day only, so the report can only gather this day.
const QDate kDay(2026, 3, 4);

// One client with one day: slot n shows synthetic picture seeds[n], some with a kept measurement.
class KeptSource : public report::RecordSource
{
public:
    std::map<int, QByteArray> pictures;
    // Kept measurements by slot; a slot that has none here is measured afresh by the report.
    std::map<int, report::KeptFigures> kept;

    std::optional<report::Client> clientById(int id) override
    {
        // Only client 7 exists; any other id finds nothing.
        return id == 7 ? std::optional<report::Client>(report::Client{7, "K-7", "Kept"}) : std::nullopt;
    }
    std::optional<report::Client> clientByNumber(const QString &) override { return clientById(7); }
    std::vector<QDate> days(int) override { return {kDay}; }
    QByteArray picture(int, const QDate &day, int slot) override
    {
        // Other days and slots without an entry return empty bytes.
        return day == kDay && pictures.count(slot) ? pictures[slot] : QByteArray();
    }
    std::optional<report::KeptFigures> measurement(int, const QDate &day, int slot) override
    {
        // nullopt means no measurement was kept for that day and slot.
        if (day != kDay || !kept.count(slot))
            return std::nullopt;
        return kept[slot];
    }
};

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

TEST(ReportKeptFigures, ConfirmedFiguresStandAndEachSaysWhoseItIs)
{
    SetTextsEnglish();
    analysis::SyntheticOptions o;
    o.seed = 7;
    o.dilatedShare = 0.25;
    // The picture goes through JPEG once, so the engine measures the same decoded pixels the
    // report later decodes from the stored bytes.
    const QImage picture = QImage::fromData(jpegOf(analysis::makeSyntheticPicture(o).image), "JPEG");
    // The engine measures at 1.5 µm per pixel, matching umPerPixel in the request below.
    const analysis::Measurement engine = analysis::measureLoops(picture, 1.5);
    ASSERT_TRUE(engine.measurable);
    analysis::MeasureEditor edit(engine);
    // One apex is removed, so the edited count is engine.count - 1.
    ASSERT_TRUE(edit.removeAt(engine.loops[1].apex, 4, analysis::MeasureEditor::Marks::Apexes));
    // A finding added by hand should appear as "marked by hand" on the findings page.
    ASSERT_TRUE(edit.addFinding(analysis::FindingKind::Microhaemorrhage, {320, 90}));
    const analysis::Measurement mine = edit.current();

    KeptSource source;
    for (int slot : {1, 2, 3})
        source.pictures[slot] = jpegOf(picture);
    // Slot 1 keeps the edit as confirmed, slot 3 keeps it unconfirmed, and slot 2 has nothing
    // kept.
    source.kept[1] = {analysis::measurementDocument(mine), true};
    source.kept[3] = {analysis::measurementDocument(mine), false};  // not confirmed: measured now
    report::ReportRequest request;
    request.clientId = 7;
    request.day = kDay;
    request.stationTitle = "Station";
    request.umPerPixel = 1.5;
    const report::ReportContent content = report::gatherReport(source, request);
    EXPECT_TRUE(content.day.slots[0].confirmed);
    // Only the confirmed slot uses the kept figures; the unconfirmed one is measured again and
    // gets the engine's count.
    EXPECT_EQ(content.day.slots[0].figures.count, engine.count - 1);
    EXPECT_FALSE(content.day.slots[1].confirmed);
    EXPECT_EQ(content.day.slots[1].figures.count, engine.count);
    EXPECT_FALSE(content.day.slots[2].confirmed);
    EXPECT_EQ(content.day.slots[2].figures.count, engine.count);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("kept.pdf");
    report::writeReportFile(content, pdf);
    const QString text = pdfText(pdf).simplified();
    // One confirmed slot and two automatic ones appear, in slots 1, then 2 and 3.
    EXPECT_EQ(text.count("(confirmed)"), 1) << text.toStdString();
    EXPECT_EQ(text.count("(automatic)"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Loops: %1 ").arg(engine.count - 1))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Loops: %1 ").arg(engine.count))) << text.toStdString();
    EXPECT_TRUE(text.contains("The figures are estimates from the picture, not a diagnosis.")) << text.toStdString();
    // The findings' page: each with its place and whose it is; a crop of the picture for each.
    const std::size_t findings = mine.findings.size() + 2 * engine.findings.size();
    // One page, plus the findings at seven per page rounded up; for example, 9 findings give 1 +
    // 15 / 7 = 3 pages.
    EXPECT_EQ(pdfPages(pdf), 1 + int(findings + 6) / 7);
    EXPECT_TRUE(text.contains("Microhaemorrhage 2026/03/04 Before 1 marked by hand")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dilated loop 2026/03/04 Before 2, %1 \u00b5m automatic")
                                  .arg(engine.findings[0].size_um, 0, 'f', 1))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dilated loop 2026/03/04 Before 1, %1 \u00b5m confirmed")
                                  .arg(mine.findings[0].size_um, 0, 'f', 1))) << text.toStdString();
    // The PDF holds the three slot pictures and one crop per finding.
    EXPECT_EQ(std::size_t(pdfPictureSizes(pdf).size()), 3 + findings);
}
