// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the vxmeasure command-line tool: one JSON object per picture, clear failures.
#include "analysis/SyntheticLoops.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code;
    QStringList lines;
    QString err;
};

ToolRun vxmeasure(const QStringList &args)
{
    const testsupport::ToolRun run = testsupport::runTool(QStringLiteral(VXMEASURE_PATH), args);
    return {run.code, run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), run.err};
}

} // namespace

TEST(VxMeasure, OneObjectPerPictureAndAClearFailure)
{
    QTemporaryDir dir;
    analysis::SyntheticOptions o;
    o.seed = 21;
    o.umPerPixel = 2;
    const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
    const QString good = dir.filePath("client %1 picture.jpg");  // a name arg() would mangle
    ASSERT_TRUE(pic.image.save(good, "JPEG", 85));
    const QString bad = dir.filePath("not-a-picture.jpg");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();

    const ToolRun run = vxmeasure({"--um-per-pixel", "2", good, bad, good});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("cannot read the picture " + bad)) << run.err.toStdString();
    ASSERT_EQ(run.lines.size(), 2);
    QJsonParseError error;
    const QJsonObject obj = QJsonDocument::fromJson(run.lines[0].toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.lines[0].toStdString();
    EXPECT_EQ(obj.value("file").toString(), good);
    EXPECT_EQ(obj.value("loops").toInt(), pic.countedDistalLoops);
    EXPECT_NEAR(obj.value("density_per_mm").toDouble(), pic.countedDistalLoops / pic.foldLineLength_mm, 0.5);
    EXPECT_NEAR(obj.value("mean_limb_width_um").toDouble(), 2 * pic.meanLimbWidth_px, 0.2 * pic.meanLimbWidth_px);
    EXPECT_GT(obj.value("mean_loop_width_um").toDouble(), obj.value("mean_limb_width_um").toDouble());
    EXPECT_EQ(obj.value("um_per_pixel").toDouble(), 2.0);
    EXPECT_EQ(run.lines[0], run.lines[1]);
}

TEST(VxMeasure, WrongUsage)
{
    static const QStringList cases[] = {{}, {"--um-per-pixel", "0", "x.jpg"}, {"--um-per-pixel", "abc", "x.jpg"}, {"--fast", "x.jpg"}};
    for (const QStringList &args : cases) {
        const ToolRun run = vxmeasure(args);
        EXPECT_EQ(run.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_TRUE(run.lines.isEmpty());
    }
}

// A picture with nothing to measure gives nulls for the widths, not a made-up zero.
TEST(VxMeasure, NoLoopsGivesNullWidths)
{
    QTemporaryDir dir;
    QImage skin(320, 240, QImage::Format_RGB888);
    skin.fill(QColor(220, 170, 150));
    const QString file = dir.filePath("skin.png");
    ASSERT_TRUE(skin.save(file));
    const ToolRun run = vxmeasure({file});
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 1);
    const QJsonObject obj = QJsonDocument::fromJson(run.lines[0].toUtf8()).object();
    EXPECT_EQ(obj.value("loops").toInt(), 0);
    EXPECT_TRUE(obj.value("mean_limb_width_um").isNull());
    EXPECT_TRUE(obj.value("mean_loop_width_um").isNull());
}
