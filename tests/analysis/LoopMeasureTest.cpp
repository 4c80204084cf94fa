// SPDX-License-Identifier: GPL-2.0-or-later
// The measuring engine on the virtual capture machine's pictures, its edges, calibration and drawing.
#include "analysis/Calibration.h"
#include "analysis/LoopMeasure.h"
#include "analysis/MeasureOverlay.h"
#include "analysis/SyntheticLoops.h"
#include "platform/dshow/Dib.h"
#include "platform/dshow/VirtualCameraDevice.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A frame of the virtual capture machine as the station stores it: upright, JPEG quality 85.
QImage virtualFrame(int width, int height, std::uint32_t frameNumber)
{
    dshow::VirtualCameraDevice device;
    dshow::CaptureMode mode;
    mode.width = width;
    mode.height = height;
    mode.defaultInterval = 333333;
    EXPECT_EQ(device.start(mode, 0), S_OK);
    std::vector<BYTE> bits;
    device.drawFrame(frameNumber, bits);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    const QImage upright = dshow::dibToImage(header, bits.data(), bits.size());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    EXPECT_TRUE(writer.write(upright));
    return QImage::fromData(jpeg, "JPEG");
}

} // namespace

// Two rows of seven loops drawn with a 7-pixel pen (at 640 pixels wide, scaled with the width),
// limbs 16 to 26 pixels apart; cells flow through them and move from frame to frame.
TEST(VirtualCameraPictures, MeasureAsDrawn)
{
    static const struct {
        int width, height;
        std::uint32_t frame;
    } cases[] = {{640, 480, 0}, {640, 480, 17}, {640, 480, 250}, {1280, 720, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " frame " << c.frame);
        const double scale = c.width / 640.0;
        const analysis::Measurement m = analysis::measureLoops(virtualFrame(c.width, c.height, c.frame), 1.5);
        EXPECT_EQ(m.count, 14);
        EXPECT_EQ(m.distalCount, 7);
        EXPECT_NEAR(m.densityPerMm, 7 / (c.width * 1.5 / 1000), 1e-9);
        ASSERT_TRUE(m.hasLimbWidth);
        EXPECT_NEAR(m.meanLimbWidthUm / 1.5, 7 * scale, 0.7 * scale);
        ASSERT_TRUE(m.hasLoopWidth);
        EXPECT_GE(m.meanLoopWidthUm / 1.5, (16 + 7) * scale * 0.9);
        EXPECT_LE(m.meanLoopWidthUm / 1.5, (26 + 7) * scale * 1.1);
        for (const analysis::Loop &loop : m.loops)
            EXPECT_TRUE(loop.left.measured && loop.right.measured) << "apex " << loop.apex.x() << "," << loop.apex.y();
    }
}

TEST(LoopMeasure, PicturesWithoutLoops)
{
    QImage skin(640, 480, QImage::Format_RGB888);
    skin.fill(QColor(220, 170, 150));
    QImage tiny(8, 8, QImage::Format_RGB888);
    tiny.fill(Qt::red);
    for (const QImage &picture : {QImage(), skin, tiny}) {
        const analysis::Measurement m = analysis::measureLoops(picture, 1.5);
        EXPECT_EQ(m.count, 0);
        EXPECT_EQ(m.densityPerMm, 0);
        EXPECT_FALSE(m.hasLimbWidth);
        EXPECT_FALSE(m.hasLoopWidth);
        EXPECT_EQ(m.umPerPixel, 1.5);
    }
}

// A loop whose top lies outside the picture is not in the field and is not counted.
TEST(LoopMeasure, LoopCutByTheTopEdgeIsNotCounted)
{
    analysis::SyntheticOptions o;
    o.seed = 5;
    const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
    const auto first = std::find_if(pic.loops.begin(), pic.loops.end(), [](const analysis::SyntheticLoop &l) { return l.counted; });
    ASSERT_NE(first, pic.loops.end());
    const int cut = int(first->apex.y()) + 3;  // through the first counted loop's arc
    const QImage lower = pic.image.copy(0, cut, pic.image.width(), pic.image.height() - cut);
    int stillWhole = 0;
    for (const analysis::SyntheticLoop &l : pic.loops)
        stillWhole += l.counted && l.apex.y() - l.loopWidth_px / 2 > cut + 2 ? 1 : 0;
    EXPECT_EQ(analysis::measureLoops(lower, 1).count, stillWhole);
}

// The calibration turns pixels into micrometres and millimetres and nothing else.
TEST(LoopMeasure, CalibrationScalesTheFigures)
{
    analysis::SyntheticOptions o;
    o.seed = 11;
    const QImage picture = analysis::makeSyntheticPicture(o).image;
    const analysis::Measurement a = analysis::measureLoops(picture, 1.0);
    const analysis::Measurement b = analysis::measureLoops(picture, 2.5);
    EXPECT_EQ(a.count, b.count);
    EXPECT_DOUBLE_EQ(b.meanLimbWidthUm, 2.5 * a.meanLimbWidthUm);
    EXPECT_DOUBLE_EQ(b.meanLoopWidthUm, 2.5 * a.meanLoopWidthUm);
    EXPECT_DOUBLE_EQ(b.densityPerMm, a.densityPerMm / 2.5);
}

TEST(Calibration, SettingOfTheInstallation)
{
    static const struct {
        const char *conf;  // nullptr: no file
        double expected;
    } cases[] = {
        {nullptr, analysis::kDefaultUmPerPixel},
        {"[Database]\nTablePassword=1\n", analysis::kDefaultUmPerPixel},
        {"[Measure]\nUmPerPixel=2.25\n", 2.25},
        {"[measure]\numperpixel = 0.8\n", analysis::kDefaultUmPerPixel},  // keys are exact, as written in README
        {"[Measure]\nUmPerPixel=abc\n", analysis::kDefaultUmPerPixel},
        {"[Measure]\nUmPerPixel=0\n", analysis::kDefaultUmPerPixel},
        {"[Measure]\nUmPerPixel=-1.5\n", analysis::kDefaultUmPerPixel},
        {"[Measure]\nUmPerPixel=nan\n", analysis::kDefaultUmPerPixel},
    };
    for (const auto &c : cases) {
        testsupport::ProgramFolder prog;
        if (c.conf) {
            ASSERT_TRUE(testsupport::writeFile(prog.folder() + "venulux.conf", c.conf));
        }
        EXPECT_DOUBLE_EQ(analysis::umPerPixelSetting(prog.folder()), c.expected) << (c.conf ? c.conf : "no file");
    }
}

// The marks go on a copy; the picture handed in keeps its pixels.
TEST(MeasureOverlay, DrawsOnACopy)
{
    analysis::SyntheticOptions o;
    o.seed = 3;
    const QImage picture = analysis::makeSyntheticPicture(o).image;
    const QImage before = picture.copy();
    const analysis::Measurement m = analysis::measureLoops(picture, 1.5);
    ASSERT_GT(m.count, 0);
    const QImage marked = analysis::drawMeasurement(picture, m, {"loops 5", "1.5 um/pixel"});
    EXPECT_EQ(picture, before);
    ASSERT_EQ(marked.size(), picture.size());
    const QPoint apex = m.loops.front().apex.toPoint();
    const QColor cross = marked.pixelColor(apex + QPoint(0, -7));
    EXPECT_TRUE(cross.green() > 200 && cross.red() < 100) << "apex cross";
    EXPECT_NE(marked.pixel(12, 14), picture.pixel(12, 14)) << "text panel";
}
