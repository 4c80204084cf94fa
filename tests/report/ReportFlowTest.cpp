// SPDX-License-Identifier: GPL-2.0-or-later
// The flow in a report: each slot's clip measured for the days shown (no other day), its median
// velocity beside the picture's figures or the reason it has none, and its change between the
// two days.
#include "analysis/SyntheticClip.h"
#include "texts/uTavo_const.h"
#include "platform/clip/ClipWriter.h"
#include "report/ClientReport.h"
#include "tests/report/ReportFixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace reporttest;

namespace {

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A clip of synthetic loops whose blood runs at about this speed; its first frame as picture.
QByteArray writeFlowClip(const QString &path, double um_s, double seconds)
{
    analysis::SyntheticClipOptions o;
    o.velocity_um_s = um_s;
    o.seconds = seconds;
    analysis::SyntheticClip clip(o);
    venulux::clip::ClipWriter writer;
    const QImage first = clip.frame(0);
    EXPECT_TRUE(writer.open(path.toStdString(), first.width(), first.height(), o.framesPerSecond));
    for (int n = 0; n < clip.frameCount(); ++n) {
        const QByteArray jpeg = jpegOf(clip.frame(n));
        EXPECT_TRUE(writer.writeFrame(reinterpret_cast<const std::uint8_t *>(jpeg.constData()), std::size_t(jpeg.size()),
                                      std::int64_t(clip.frameTime(n) * 1e6)));
    }
    EXPECT_TRUE(writer.finish());
    return jpegOf(first);
}

// One client; pictures and clips by day and slot; which days' clips were asked for.
class FakeSource : public report::RecordSource
{
public:
    std::map<std::pair<QDate, int>, QByteArray> pictures;
    std::map<std::pair<QDate, int>, QString> clips;
    std::set<QDate> clipDaysAsked;

    std::optional<report::Client> clientById(int id) override
    {
        return id == 1 ? std::optional<report::Client>(report::Client{1, QStringLiteral("F-1"), QStringLiteral("Flow")}) : std::nullopt;
    }
    std::optional<report::Client> clientByNumber(const QString &) override { return clientById(1); }
    std::vector<QDate> days(int) override
    {
        std::set<QDate> days;
        for (const auto &p : pictures)
            days.insert(p.first.first);
        return {days.rbegin(), days.rend()};
    }
    QByteArray picture(int, const QDate &day, int slot) override
    {
        auto it = pictures.find({day, slot});
        return it == pictures.end() ? QByteArray() : it->second;
    }
    QString clip(int, const QDate &day, int slot) override
    {
        clipDaysAsked.insert(day);
        auto it = clips.find({day, slot});
        return it == clips.end() ? QString() : it->second;
    }
};

TEST(ReportFlow, ClipsOfTheDaysShownAreMeasuredAndTheirChangeReported)
{
    SetTextsEnglish();
    QTemporaryDir dir;
    const QDate first(2026, 3, 2), second(2026, 4, 6), other(2026, 5, 4);
    FakeSource source;
    // Slot 2 of both days has a clip at different speeds; slot 5 of the second day a clip of
    // grey frames (refused); a third day's clip is never looked at.
    source.pictures[{first, 2}] = writeFlowClip(dir.filePath("a.mkv"), 300, 2);
    source.clips[{first, 2}] = dir.filePath("a.mkv");
    source.pictures[{second, 2}] = writeFlowClip(dir.filePath("b.mkv"), 600, 2);
    source.clips[{second, 2}] = dir.filePath("b.mkv");
    QImage grey(640, 480, QImage::Format_RGB888);
    grey.fill(Qt::gray);
    {
        venulux::clip::ClipWriter writer;
        ASSERT_TRUE(writer.open(dir.filePath("grey.mkv").toStdString(), 640, 480, 30));
        const QByteArray jpeg = jpegOf(grey);
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE(writer.writeFrame(reinterpret_cast<const std::uint8_t *>(jpeg.constData()), std::size_t(jpeg.size()), n * 33333));
        ASSERT_TRUE(writer.finish());
    }
    source.pictures[{second, 5}] = jpegOf(grey);
    source.clips[{second, 5}] = dir.filePath("grey.mkv");
    source.pictures[{other, 1}] = jpegOf(grey);
    source.clips[{other, 1}] = dir.filePath("grey.mkv");

    report::ReportRequest request;
    request.clientId = 1;
    request.day = first;
    request.comparedDay = second;
    request.umPerPixel = 1.5;
    std::vector<std::pair<int, int>> progress;
    request.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    const report::ReportContent c = report::gatherReport(source, request);

    EXPECT_EQ(source.clipDaysAsked, (std::set<QDate>{first, second}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    const auto &a = c.day.slots[1].flow;
    const auto &b = c.compared->slots[1].flow;
    ASSERT_TRUE(a && a->measurable);
    ASSERT_TRUE(b && b->measurable);
    EXPECT_NEAR(a->medianVelocity_um_s, 300, 60); // the loops spread around the drawn speed
    EXPECT_NEAR(b->medianVelocity_um_s, 600, 120);
    ASSERT_TRUE(c.compared->slots[4].flow.has_value());
    EXPECT_FALSE(c.compared->slots[4].flow->measurable);
    EXPECT_FALSE(c.day.slots[0].flow.has_value()); // no clip, no flow line

    const QString pdf = dir.filePath("r.pdf");
    report::writeReportFile(c, pdf);
    const QString text = pdfText(pdf).simplified();
    auto v = [](double um_s) { return QString::number(um_s, 'f', 1) + QStringLiteral(" \u00b5m/s"); };
    EXPECT_TRUE(text.contains(QStringLiteral("Flow velocity: ") + v(a->medianVelocity_um_s))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Flow velocity: ") + v(b->medianVelocity_um_s))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Flow velocity: Not measurable: the clip has too few whole frames")))
        << text.toStdString();
    // The pair (slot 2 both days) and the days' means: both velocities and the change.
    const double change = b->medianVelocity_um_s - a->medianVelocity_um_s;
    const QString row = QStringLiteral("Flow velocity ") + v(a->medianVelocity_um_s) + QLatin1Char(' ')
                        + v(b->medianVelocity_um_s) + QStringLiteral(" +") + v(change)
                        + QStringLiteral(" (+%1%)").arg(QString::number(100 * change / a->medianVelocity_um_s, 'f', 0));
    EXPECT_EQ(text.count(row), 2) << row.toStdString() << "\n" << text.toStdString();
}

} // namespace
