// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the vxmeasure command-line tool: one JSON object per picture, clear failures.
#include "analysis/LoopMeasure.h"
#include "analysis/MeasurementDocument.h"
#include "analysis/SyntheticClip.h"
#include "analysis/SyntheticLoops.h"
#include "platform/clip/ClipWriter.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Holds what one run of the tool gave back: the exit code, standard output as JSON lines, and
// standard error as it was written.
struct ToolRun {
    int code;
    QStringList lines;
    QString err;
};

// Runs the binary at VXMEASURE_PATH through testsupport::runTool and splits standard output on
// newlines, dropping empty pieces. A trailing newline therefore adds no line, and lines.size() is
// the number of objects printed.
ToolRun vxmeasure(const QStringList &args)
{
    const testsupport::ToolRun run = testsupport::runTool(QStringLiteral(VXMEASURE_PATH), args);
    return {run.code, run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), run.err};
}

} // namespace

// The good picture is named before and after the unreadable file. Exit code 1 reports the failure,
// yet both good pictures still get a line each, so one bad file neither stops the run nor prints
// an object of its own.
TEST(VxMeasure, OneObjectPerPictureAndAClearFailure)
{
    QTemporaryDir dir;
    analysis::SyntheticOptions o;
    o.seed = 21;
    o.umPerPixel = 2;
    const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
    // The "%1" in the name would be replaced by a QString::arg call, and "file" must come back
    // exactly as given.
    const QString good = dir.filePath("client %1 picture.jpg");  // a name arg() would mangle
    ASSERT_TRUE(pic.image.save(good, "JPEG", 85));
    const QString bad = dir.filePath("not-a-picture.jpg");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Plain text under a .jpg name, so the extension alone cannot make it readable.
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
    // Density is compared with the drawn loop count over the drawn line length; widths are in µm,
    // so at 2 µm per pixel they are twice the pixel widths, within 20 %.
    EXPECT_NEAR(obj.value("density_per_mm").toDouble(), pic.countedDistalLoops / pic.countedLineLength_mm, 0.5);
    EXPECT_NEAR(obj.value("mean_limb_width_um").toDouble(), 2 * pic.meanLimbWidth_px, 0.2 * pic.meanLimbWidth_px);
    EXPECT_GT(obj.value("mean_loop_width_um").toDouble(), obj.value("mean_limb_width_um").toDouble());
    EXPECT_EQ(obj.value("um_per_pixel").toDouble(), 2.0);
    // Identical input must give byte-identical lines, so nothing in the output depends on run
    // order.
    EXPECT_EQ(run.lines[0], run.lines[1]);

    EXPECT_TRUE(obj.value("measurable").toBool());
    EXPECT_TRUE(obj.value("reason").isNull());
    EXPECT_EQ(obj.value("distal_loops").toInt(), obj.value("loops").toInt());
    // std::remainder folds the angle into [-180, 180], so 359.9 becomes -0.1 and passes. The
    // default -1000 for a missing key folds to 80 and fails.
    EXPECT_NEAR(std::remainder(obj.value("rotation_deg").toDouble(-1000), 360.0), 0, 15);  // 359.9 is upright too
    const double foldMm = obj.value("fold_line_mm").toDouble();
    // The bound is half of a 640-pixel width at 2 µm per pixel, 0.64 mm.
    EXPECT_GT(foldMm, 0.5 * 640 * 2 / 1000.0);
    // Both are printed to two decimals: the line's rounding alone moves the quotient by up to 1 %.
    const double quotient = obj.value("distal_loops").toInt() / foldMm;
    // The added 0.01 keeps a small quotient from getting a near-zero tolerance. For example, 10
    // loops over 1.25 mm give 8.0 with a tolerance of 0.09.
    EXPECT_NEAR(obj.value("density_per_mm").toDouble(), quotient, 0.01 * quotient + 0.01)
        << "density per mm of the fold line";
    EXPECT_TRUE(obj.value("findings").isArray());
}

// Every wrong command line must exit with code 2, write a message on standard error and print no
// line.
TEST(VxMeasure, WrongUsage)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("o.png");
    // Covers no arguments, a zero or non-numeric calibration, an unknown option, and --overlay
    // with no file after it, besides the overlay conflicts noted below.
    const QStringList cases[] = {
        {},
        {"--um-per-pixel", "0", "x.jpg"},
        {"--um-per-pixel", "abc", "x.jpg"},
        {"--fast", "x.jpg"},
        {"x.jpg", "--overlay"},
        {"--overlay", dir.filePath("o.jpg"), "x.jpg"},          // a PNG under another name
        {"--overlay", png, "x.jpg", "y.jpg"},                   // one file for two pictures
        {"--overlay", png, "--overlay-dir", dir.path(), "x.jpg"},
        {"--overlay-dir", dir.filePath("missing"), "x.jpg"},
        {"--overlay-dir", dir.path(), "a/x.jpg", "b/x.png"},     // both would be x.overlay.png
    };
    for (const QStringList &args : cases) {
        const ToolRun run = vxmeasure(args);
        EXPECT_EQ(run.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_TRUE(run.lines.isEmpty());
    }
    // Only regular files are listed, so an overlay written before the usage was rejected would
    // show here.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "nothing written";
}

// A picture with nothing to measure gives nulls for the widths, not a made-up zero: refused
// with a reason, or measured with no loops.
TEST(VxMeasure, NoLoopsGivesNullWidths)
{
    // A uniform skin colour has no loops. The tool may refuse it or measure zero loops, and the
    // test accepts either.
    QTemporaryDir dir;
    QImage skin(320, 240, QImage::Format_RGB888);
    skin.fill(QColor(220, 170, 150));
    const QString file = dir.filePath("skin.png");
    ASSERT_TRUE(skin.save(file));
    const ToolRun run = vxmeasure({file});
    // Refusing a picture is not a failure: the exit code stays 0, unlike an unreadable file (1) or
    // wrong usage (2).
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 1);
    const QJsonObject obj = QJsonDocument::fromJson(run.lines[0].toUtf8()).object();
    if (obj.value("measurable").toBool())
        EXPECT_EQ(obj.value("loops").toInt(), 0);
    else
        EXPECT_FALSE(obj.value("reason").toString().isEmpty());
    EXPECT_TRUE(obj.value("mean_limb_width_um").isNull());
    EXPECT_TRUE(obj.value("mean_loop_width_um").isNull());
}

// A picture too small to hold a loop is refused: the reason's key, and every figure null.
TEST(VxMeasure, RefusedPictureHasAReasonAndNullFigures)
{
    QTemporaryDir dir;
    QImage speck(6, 4, QImage::Format_RGB32);
    speck.fill(Qt::gray);
    const QString file = dir.filePath("speck.png");
    ASSERT_TRUE(speck.save(file));
    const QString overlay = dir.filePath("speck-marked.png");
    const ToolRun run = vxmeasure({"--overlay", overlay, file});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    QJsonParseError error;
    const QJsonObject obj = QJsonDocument::fromJson(run.lines[0].toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.lines[0].toStdString();
    // The default true makes a missing key fail the check, as an explicit false is required.
    EXPECT_FALSE(obj.value("measurable").toBool(true));
    EXPECT_EQ(obj.value("reason").toString(), "no_picture");
    for (const char *key : {"loops", "distal_loops", "density_per_mm", "mean_limb_width_um", "mean_loop_width_um",
                            "rotation_deg", "fold_line_mm", "findings"})
        EXPECT_TRUE(obj.value(key).isNull()) << key;
    EXPECT_TRUE(obj.value("um_per_pixel").isDouble()) << "the calibration is no figure of the picture";
    // The overlay exists even for a refused picture and keeps the picture's 6 by 4 size.
    EXPECT_EQ(QImage(overlay).size(), speck.size()) << "a refused picture still gets its overlay";
}

// The overlays: a PNG of the picture's size with marks on it, one per picture in a folder,
// named after the picture; no temporary file is left beside them.
TEST(VxMeasure, OverlaysShowTheMarks)
{
    QTemporaryDir dir;
    analysis::SyntheticOptions o;
    o.seed = 5;
    // One image is stored both as JPEG and as PNG, so the folder case below gets two inputs with
    // different extensions.
    const QImage picture = analysis::makeSyntheticPicture(o).image;
    const QString first = dir.filePath("first.jpg");
    const QString second = dir.filePath("second.png");
    ASSERT_TRUE(picture.save(first, "JPEG", 95));
    ASSERT_TRUE(picture.save(second));

    const QString out = dir.filePath("one.png");
    ToolRun run = vxmeasure({"--overlay", out, first});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.lines.size(), 1);
    const QImage marked(out);
    ASSERT_EQ(marked.size(), picture.size());
    const QImage stored(first);
    int differing = 0;
    // Every second pixel in each direction is sampled. The comparison is with the JPEG read back
    // from disk, so compression loss alone does not count as a mark.
    for (int y = 0; y < marked.height(); y += 2)
        for (int x = 0; x < marked.width(); x += 2)
            differing += marked.pixelColor(x, y) != stored.pixelColor(x, y);
    EXPECT_GT(differing, 200) << "marks drawn over the picture";

    QTemporaryDir outDir;
    run = vxmeasure({"--overlay-dir", outDir.path(), first, second});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.lines.size(), 2);
    // QDir::Hidden is included so a leftover hidden temporary file would break the equality; the
    // list is sorted by name.
    EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"first.overlay.png", "second.overlay.png"}));
    EXPECT_EQ(QImage(outDir.filePath("second.overlay.png")).size(), picture.size());
}

// A clip of flowing cells as the station records it (the frames as JPEG in Matroska): one
// object with the flow, near the drawn speed; a file that is not a clip fails clearly.
TEST(VxMeasure, FlowOfAClipAndAClearFailure)
{
    // A clip is written with ClipWriter as JPEG frames at 640 by 480 and 30 frames per second,
    // then measured with --flow next to a text file under a .mkv name.
    QTemporaryDir dir;
    analysis::SyntheticClipOptions o;
    o.picture.seed = 22;
    o.picture.noiseSigma = 3;
    o.seconds = 2;
    o.velocity_um_s = 600;
    const analysis::SyntheticClip clip(o);
    const QString good = dir.filePath("day %1 clip.mkv");
    venulux::clip::ClipWriter writer;
    ASSERT_TRUE(writer.open(good.toStdString(), 640, 480, 30)) << writer.error();
    for (int i = 0; i < clip.frameCount(); ++i) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(clip.frame(i).save(&buffer, "JPEG", 90));
        // Timestamps are given in microseconds: frameTime's seconds times 1e6.
        ASSERT_TRUE(writer.writeFrame(reinterpret_cast<const std::uint8_t *>(jpeg.constData()), std::size_t(jpeg.size()),
                                      std::int64_t(clip.frameTime(i) * 1e6)))
            << writer.error();
    }
    // finish completes the file; its result is checked before the tool reads the clip.
    ASSERT_TRUE(writer.finish()) << writer.error();
    const QString bad = dir.filePath("not-a-clip.mkv");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();

    const ToolRun run = vxmeasure({"--um-per-pixel", "1.5", "--flow", good, bad});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("cannot read the clip " + bad)) << run.err.toStdString();
    // The bad clip prints no line, so exactly one object is expected despite two inputs.
    ASSERT_EQ(run.lines.size(), 1) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.lines[0].toUtf8()).object();
    EXPECT_EQ(json["file"].toString(), good);
    ASSERT_TRUE(json["measurable"].toBool()) << run.lines[0].toStdString();
    EXPECT_TRUE(json["reason"].isNull());
    EXPECT_EQ(json["frames"].toInt(), clip.frameCount());
    EXPECT_NEAR(json["fps"].toDouble(), 30, 0.5);
    EXPECT_LT(json["motion_px"].toDouble(), 2);
    // For each loop of row 0, the expected speed is the mean of its arterial and venous speeds.
    std::vector<double> drawn;
    for (const analysis::SyntheticFlowLoop &l : clip.loops())
        if (l.row == 0)
            drawn.push_back((l.arterial_um_s + l.venous_um_s) / 2);
    std::sort(drawn.begin(), drawn.end());
    const double median = json["median_velocity_um_s"].toDouble();
    // The sorted element at size/2 is the upper middle for an even count. For example, 500, 580,
    // 620 and 700 µm/s give 620, with a tolerance of 93.
    EXPECT_NEAR(median, drawn[drawn.size() / 2], 0.15 * drawn[drawn.size() / 2]);
    const QJsonArray loops = json["loops"].toArray();
    // At least three loops are required, and the listed keys are checked on the first loop only.
    ASSERT_GE(loops.size(), 3);
    for (const char *key : {"x", "y", "arterial_um_s", "arterial_confidence", "venous_um_s", "venous_confidence",
                            "direction_known", "arterial_side"})
        EXPECT_TRUE(loops[0].toObject().contains(key)) << key;
}

// The document stored with a picture carries the figures under the keys and with the values of
// vxmeasure's line, so a clinic's statistics read either alike.
TEST(VxMeasure, StoredDocumentHasTheLinesFigures)
{
    // The tool's line is compared with the document built in process by measureLoops from the same
    // JPEG file at the same 1.5 µm per pixel.
    QTemporaryDir dir;
    analysis::SyntheticOptions o;
    o.seed = 7;
    o.dilatedShare = 0.25;
    // A dilated share and one haemorrhage give the picture findings, which the assertion below
    // requires to be non-empty.
    o.haemorrhages = 1;
    const QString file = dir.filePath("picture.jpg");
    ASSERT_TRUE(analysis::makeSyntheticPicture(o).image.save(file, "JPEG", 85));
    const ToolRun run = vxmeasure({"--um-per-pixel", "1.5", file});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    const QJsonObject line = QJsonDocument::fromJson(run.lines[0].toUtf8()).object();
    const QJsonObject doc = QJsonDocument::fromJson(
        analysis::measurementDocument(analysis::measureLoops(QImage(file), 1.5))).object();
    ASSERT_TRUE(line.value("measurable").toBool());
    ASSERT_FALSE(line.value("findings").toArray().isEmpty());
    for (const QString &key : line.keys()) {
        // The input path appears only in the tool's line, so it is left out of the comparison.
        if (key == "file")
            continue;
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(doc.contains(key));
        // Every other key must match as a whole JSON value. Findings are compared element by
        // element on kind, position and size only, so their other fields may differ.
        if (key != "findings") {
            EXPECT_EQ(doc.value(key), line.value(key));
            continue;
        }
        const QJsonArray a = line.value(key).toArray(), b = doc.value(key).toArray();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            for (const char *k : {"kind", "x", "y", "size_um"})
                EXPECT_EQ(a[i].toObject().value(k), b[i].toObject().value(k)) << i << " " << k;
    }
}
