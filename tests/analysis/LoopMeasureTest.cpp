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
    QImage upright;
    dshow::dibToRgb32(header, bits.data(), bits.size(), upright);
    upright = upright.convertToFormat(QImage::Format_RGB888);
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
// limbs 16 to 26 pixels apart; cells flow through them and move from frame to frame. A larger
// frame shows the same skin magnified, so it is measured at a finer calibration.
TEST(VirtualCameraPictures, MeasureAsDrawn)
{
    static const struct {
        int width, height;
        std::uint32_t frame;
    } cases[] = {{640, 480, 0}, {640, 480, 17}, {640, 480, 250}, {1280, 720, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " frame " << c.frame);
        const double scale = c.width / 640.0;
        const double umPerPixel = 1.5 / scale;
        const analysis::Measurement m = analysis::measureLoops(virtualFrame(c.width, c.height, c.frame), umPerPixel);
        EXPECT_EQ(m.count, 14);
        EXPECT_EQ(m.distalCount, 7);
        // The fold runs straight across the picture above the first row.
        EXPECT_NEAR(m.foldLineLength_mm, c.width * umPerPixel / 1000, 0.05 * c.width * umPerPixel / 1000);
        // Loops are not counted within the edge margin, and neither is the line there.
        EXPECT_NEAR(m.countedLineLength_mm, (c.width - 1 - 2 * 18) * umPerPixel / 1000, 0.03 * c.width * umPerPixel / 1000);
        EXPECT_NEAR(m.densityPerMm, 7 / m.countedLineLength_mm, 1e-9);
        ASSERT_TRUE(m.hasLimbWidth);
        EXPECT_NEAR(m.meanLimbWidthUm / umPerPixel, 7 * scale, 0.7 * scale);
        ASSERT_TRUE(m.hasLoopWidth);
        EXPECT_GE(m.meanLoopWidthUm / umPerPixel, (16 + 7) * scale * 0.9);
        EXPECT_LE(m.meanLoopWidthUm / umPerPixel, (26 + 7) * scale * 1.1);
        for (const analysis::Loop &loop : m.loops)
            EXPECT_TRUE(loop.left.measured && loop.right.measured) << "apex " << loop.apex.x() << "," << loop.apex.y();
    }
}

// Nothing to measure is refused with its reason, and carries no figures.
TEST(LoopMeasure, RefusedPicturesSayWhyAndCarryNoFigures)
{
    QImage skin(640, 480, QImage::Format_RGB888);
    skin.fill(QColor(220, 170, 150));
    QImage tiny(8, 8, QImage::Format_RGB888);
    tiny.fill(Qt::red);
    analysis::SyntheticOptions blurred;
    blurred.seed = 21;
    blurred.blurSigma_px = 6;
    analysis::SyntheticOptions glaring;
    glaring.seed = 22;
    glaring.glareSpots = 400;
    static const struct {
        const char *name;
        QImage picture;
        double umPerPixel;
        analysis::Refusal reason;
    } cases[] = {
        {"no picture", QImage(), 1.5, analysis::Refusal::NoPicture},
        {"8 x 8 pixels", tiny, 1.5, analysis::Refusal::NoPicture},
        {"no calibration", skin, 0, analysis::Refusal::NoPicture},
        {"skin without vessels", skin, 1.5, analysis::Refusal::TooFewVessels},
        {"out of focus", analysis::makeSyntheticPicture(blurred).image, 1.5, analysis::Refusal::Blurred},
        {"glare", analysis::makeSyntheticPicture(glaring).image, 1.5, analysis::Refusal::Glare},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const analysis::Measurement m = analysis::measureLoops(c.picture, c.umPerPixel);
        EXPECT_FALSE(m.measurable);
        EXPECT_EQ(m.refusal, c.reason) << analysis::refusalKey(m.refusal);
        EXPECT_STRNE(analysis::refusalText(m.refusal), "");
        EXPECT_EQ(m.count, 0);
        EXPECT_TRUE(m.loops.empty() && m.findings.empty());
        EXPECT_EQ(m.densityPerMm, 0);
        EXPECT_FALSE(m.hasLimbWidth);
        EXPECT_FALSE(m.hasLoopWidth);
    }
}

// A loop whose apex the picture's edge cuts off is not counted; its neighbours are.
TEST(LoopMeasure, LoopCutByTheEdgeIsNotCounted)
{
    analysis::SyntheticOptions o;
    o.seed = 5;
    const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
    const analysis::Measurement whole = analysis::measureLoops(pic.image, pic.umPerPixel);
    ASSERT_TRUE(whole.measurable);
    ASSERT_EQ(whole.distalCount, pic.countedDistalLoops);
    auto first = std::min_element(pic.loops.begin(), pic.loops.end(), [](const auto &a, const auto &b) {
        return a.counted && (!b.counted || a.apex.x() < b.apex.x());
    });
    const int cut = int(first->apex.x()) + 2;  // through the leftmost counted loop's apex
    const QImage right = pic.image.copy(cut, 0, pic.image.width() - cut, pic.image.height());
    const analysis::Measurement m = analysis::measureLoops(right, pic.umPerPixel);
    ASSERT_TRUE(m.measurable) << analysis::refusalKey(m.refusal);
    EXPECT_EQ(m.distalCount, pic.countedDistalLoops - 1);
}

// The same skin at another magnification measures the same in micrometres and per millimetre.
TEST(LoopMeasure, FiguresAreInMicrometresWhateverTheMagnification)
{
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        analysis::Measurement at[2];
        double scales[2] = {0.9, 2.6};
        for (int i = 0; i < 2; ++i) {
            analysis::SyntheticOptions o;
            o.seed = seed;
            o.umPerPixel = scales[i];
            const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
            at[i] = analysis::measureLoops(pic.image, scales[i]);
            ASSERT_TRUE(at[i].measurable) << analysis::refusalKey(at[i].refusal);
            EXPECT_EQ(at[i].distalCount, pic.countedDistalLoops);
            EXPECT_NEAR(at[i].densityPerMm, pic.countedDistalLoops / pic.countedLineLength_mm, 0.8);
        }
        ASSERT_TRUE(at[0].hasLimbWidth && at[1].hasLimbWidth);
        EXPECT_NEAR(at[1].meanLimbWidthUm, at[0].meanLimbWidthUm, 0.12 * at[0].meanLimbWidthUm);
    }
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
    // Every apex carries a mark (which mark where is the overlay's own test).
    const QImage plain = picture.convertToFormat(QImage::Format_RGB32);
    for (const analysis::Loop &loop : m.loops) {
        const QPoint apex = loop.apex.toPoint();
        int changed = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const QPoint q = apex + QPoint(dx, dy);
                if (marked.rect().contains(q))
                    changed += marked.pixel(q) != plain.pixel(q);
            }
        EXPECT_GT(changed, 10) << "apex " << apex.x() << "," << apex.y();
    }
}
