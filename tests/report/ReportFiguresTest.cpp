// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of a report when the engine refused some pictures: the reason instead of figures,
// means over the measured pictures only, findings by name and count.
#include "report/ClientReport.h"
#include "texts/uTavo_const.h"
#include "tests/report/ReportFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

analysis::Measurement measured(int loops, double density, double limbUm)
{
    // This builds a measurable 64x48 result at 1.5 µm per pixel, with the distal count equal to
    // the loop count and a limb width present.
    analysis::Measurement m;
    m.pictureWidth = 64;
    m.pictureHeight = 48;
    m.umPerPixel = 1.5;
    m.measurable = true;
    m.refusal = analysis::Refusal::None;
    m.count = loops;
    m.distalCount = loops;
    m.densityPerMm = density;
    m.meanLimbWidthUm = limbUm;
    m.hasLimbWidth = true;
    return m;
}

analysis::Measurement refused(analysis::Refusal why)
{
    // A refused result has only its reason and scale; its other figures keep their defaults, so
    // the report should print the reason instead of numbers.
    analysis::Measurement m;
    m.umPerPixel = 1.5;
    m.measurable = false;
    m.refusal = why;
    return m;
}

void putSlot(report::DayContent &day, int slot, const analysis::Measurement &m)
{
    // Slots are numbered from 1 but stored from index 0, so slot 1 goes to slots[0] and slot must
    // not be below 1.
    report::SlotContent &s = day.slots[std::size_t(slot - 1)];
    s.slot = slot;
    // The jpeg field gets placeholder bytes, while the picture shown in the report is the plain
    // grey image.
    s.jpeg = "stands for a stored picture";
    s.picture = QImage(64, 48, QImage::Format_RGB32);
    s.picture.fill(Qt::gray);
    s.figures = m;
}

QString reportText(const report::ReportContent &content)
{
    QTemporaryDir dir;
    // The PDF sits in a temporary folder that is removed when this returns, after its text has
    // been read.
    const QString pdf = dir.filePath("r.pdf");
    report::writeReportFile(content, pdf);
    // simplified turns line breaks and runs of spaces into single spaces, so expected phrases
    // match however the page lays them out.
    return pdfText(pdf).simplified();
}

} // namespace

TEST(ReportFigures, RefusedPictureShowsItsReasonAndStaysOutOfTheMeans)
{
    SetTextsEnglish();
    report::ReportContent c;
    c.stationTitle = QStringLiteral("Station");
    c.client.number = QStringLiteral("M-1");
    c.umPerPixel = 1.5;
    c.day.day = QDate(2024, 1, 31);
    analysis::Measurement withFindings = measured(8, 8.0, 12.0);
    // Two dilated loops and one avascular gap must be reported by name and count as "Dilated loop
    // 2, Avascular gap 1".
    withFindings.findings = {{analysis::FindingKind::DilatedLoop, {10, 10}, {10, 10}, 25},
                             {analysis::FindingKind::DilatedLoop, {30, 10}, {30, 10}, 30},
                             {analysis::FindingKind::AvascularGap, {40, 2}, {60, 2}, 600}};
    putSlot(c.day, 1, withFindings);
    putSlot(c.day, 2, refused(analysis::Refusal::Blurred));
    // The compared day has one measured slot and two refused ones, so its means come from one of
    // three pictures.
    c.compared = report::DayContent();
    c.compared->day = QDate(2024, 3, 2);
    putSlot(*c.compared, 1, measured(6, 6.0, 10.0));
    putSlot(*c.compared, 4, refused(analysis::Refusal::Glare));
    putSlot(*c.compared, 5, refused(analysis::Refusal::NoFoldLine));
    // The pair is slot 1 on both days; both of those pictures are measured.
    c.pair = std::make_pair(report::PictureRef{c.day.day, 1}, report::PictureRef{c.compared->day, 1});

    const QString text = reportText(c);
    for (const char *expected : {"Not measurable: out of focus", "Not measurable: too much glare",
                                 "Not measurable: the nail-fold line cannot be found",
                                 "Findings: Dilated loop 2, Avascular gap 1", "Findings: –",
                                 // the day's means: one of two and one of three pictures measured,
                                 // and the refused ones do not pull the density down
                                 "Measured pictures 1 / 2 1 / 3", "Density 8.0 /mm 6.0 /mm -2.0 /mm (-25%)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // A refused slot shows no figures of its own.
    EXPECT_EQ(text.count(QStringLiteral("Limb width:")), 2) << text.toStdString();
}

TEST(ReportFigures, ReasonsSpeakTheLanguageOfTheSlots)
{
    // The traditional texts are switched on before the report is written, so the reason is printed
    // in that language.
    SetTextsTraditional();
    report::ReportContent c;
    c.day.day = QDate(2024, 1, 31);
    c.umPerPixel = 1.5;
    putSlot(c.day, 3, refused(analysis::Refusal::LowContrast));
    const QString text = reportText(c);
    EXPECT_TRUE(text.contains(QString::fromUtf8("無法測量: 血管無法從雜訊中分辨"))) << text.toStdString();
    // English is set back so later tests in the same process read English texts.
    SetTextsEnglish();
}
