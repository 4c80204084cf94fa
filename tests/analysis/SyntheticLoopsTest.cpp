// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the synthetic nail-fold pictures: their truth must match what they show.
#include "analysis/SyntheticLoops.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using analysis::SyntheticLoop;
using analysis::SyntheticOptions;
using analysis::SyntheticPicture;
using analysis::makeSyntheticPicture;

namespace {

// Toward the fold, in picture axes (y down).
QPointF towardFold(double deg)
{
    // Turns degrees into a unit vector in picture axes, turning clockwise on screen: 0° gives (0,
    // -1), straight up the picture, and 90° gives (1, 0), to the right.
    const double r = deg * M_PI / 180;
    return {std::sin(r), -std::cos(r)};
}

int green(const QImage &img, QPointF p)
{
    // Rounds to the nearest pixel and clamps it into the picture, so a point past an edge reads
    // the border pixel instead of failing.
    const int x = std::clamp(int(std::lround(p.x())), 0, img.width() - 1);
    const int y = std::clamp(int(std::lround(p.y())), 0, img.height() - 1);
    return qGreen(img.pixel(x, y));
}

bool inside(const QImage &img, QPointF p)
{
    // Bounds run from 0 to the last pixel centre, so a point exactly on the last row or column
    // still counts as inside.
    return p.x() >= 0 && p.y() >= 0 && p.x() <= img.width() - 1 && p.y() <= img.height() - 1;
}

double margin(const QImage &img, QPointF p)
{
    // Signed distance to the nearest border, negative once the point is outside: in a 640-wide
    // picture x = 5 gives 5 and x = -3 gives -3.
    return std::min({p.x(), p.y(), img.width() - 1 - p.x(), img.height() - 1 - p.y()});
}

double medianGreen(const QImage &img)
{
    std::vector<int> g;
    // Samples every third pixel in both axes; the median of these greens is the skin level that
    // the colour thresholds below are scaled from.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            g.push_back(qGreen(img.pixel(x, y)));
    // nth_element puts only the middle value in place, and that is all the median needs; for an
    // even count it takes the upper of the two middle values.
    std::nth_element(g.begin(), g.begin() + std::ptrdiff_t(g.size() / 2), g.end());
    return g[g.size() / 2];
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// Turns on every optional feature with nonzero shares, so a single set of options exercises all
// drawing paths at once.
SyntheticOptions everything(unsigned seed)
{
    SyntheticOptions o;
    o.seed = seed;
    o.rotation_deg = 200;
    o.foldBend_um = 40;
    o.gradient = 0.3;
    o.vignette = 0.2;
    o.hotSpot = 0.2;
    o.tortuousShare = o.crossingShare = o.branchedShare = 0.2;
    o.dilatedShare = o.giantShare = 0.1;
    o.rows = 3;
    o.plexus = true;
    o.avascularGap = true;
    o.haemorrhages = 2;
    o.keratin = true;
    o.glareSpots = 5;
    o.blurSigma_px = 1.2;
    o.noiseSigma = 5;
    o.jpegQuality = 75;
    return o;
}

} // namespace

TEST(SyntheticLoops, SameOptionsSameBits)
{
    // Checks both the default options and the all-features options: the same options must
    // reproduce the same image bits and the same apexes.
    for (const SyntheticOptions &o : {SyntheticOptions{}, everything(9)}) {
        const SyntheticPicture a = makeSyntheticPicture(o);
        const SyntheticPicture b = makeSyntheticPicture(o);
        EXPECT_EQ(a.image, b.image);
        ASSERT_EQ(a.loops.size(), b.loops.size());
        for (std::size_t i = 0; i < a.loops.size(); ++i)
            EXPECT_EQ(a.loops[i].apex, b.loops[i].apex);
        SyntheticOptions other = o;
        // A one-step change of seed alone must already change the picture.
        other.seed += 1;
        EXPECT_NE(makeSyntheticPicture(other).image, a.image);
    }
}

// The same seed at another magnification is the same skin: positions from the centre and
// widths in pixels scale with 1 / umPerPixel.
TEST(SyntheticLoops, MagnificationScalesTheGeometry)
{
    for (double angle : {0.0, 30.0, 270.0}) {
        SyntheticOptions o;
        o.seed = 17;
        o.rotation_deg = angle;
        o.foldBend_um = 30;
        o.crossingShare = 0.3;
        o.umPerPixel = 1.0;
        const SyntheticPicture near = makeSyntheticPicture(o);
        o.umPerPixel = 2.0;
        const SyntheticPicture far = makeSyntheticPicture(o);
        // (639/2, 479/2), the middle of a 640 x 480 pixel grid, which is the point the scaling is
        // taken about.
        const QPointF c(319.5, 239.5);
        int matched = 0;
        for (const SyntheticLoop &f : far.loops) {
            // At 2 µm per pixel an offset from the centre spans half as many pixels, so doubling
            // it gives the 1 µm/px position: a far apex at (329.5, 239.5) is expected at (339.5,
            // 239.5).
            const QPointF expect = c + 2 * (f.apex - c);
            for (const SyntheticLoop &n : near.loops)
                if (std::hypot(n.apex.x() - expect.x(), n.apex.y() - expect.y()) < 1e-6) {
                    ++matched;
                    EXPECT_NEAR(n.leftWidth_px, 2 * f.leftWidth_px, 1e-9);
                    EXPECT_NEAR(n.rightWidth_px, 2 * f.rightWidth_px, 1e-9);
                    EXPECT_NEAR(n.loopWidth_px, 2 * f.loopWidth_px, 1e-9);
                    EXPECT_EQ(n.shape, f.shape);
                }
        }
        EXPECT_GE(matched, 3) << angle;
    }
}

// Counted apexes sit on dark green, and beyond the fold line the skin holds no vessel; the
// dark vessel mass lies behind the apexes, on the side away from the fold.
TEST(SyntheticLoops, ApexesOnVesselsAndCuticleBeyondTheFold)
{
    // The axis-aligned angles, one off-axis angle, and folds bent both ways.
    const struct {
        double angle, bend;
    } cases[] = {{0, 0}, {90, 0}, {180, 0}, {270, 0}, {37, 0}, {0, 50}, {135, -40}};
    for (const auto &c : cases) {
        for (unsigned seed : {3u, 4u, 5u}) {
            SyntheticOptions o;
            o.seed = seed;
            o.rotation_deg = c.angle;
            o.foldBend_um = c.bend;
            const SyntheticPicture pic = makeSyntheticPicture(o);
            const QImage &img = pic.image;
            const QPointF n = towardFold(c.angle);
            // Pixels per micron; multiplying a length in µm by it gives pixels.
            const double um = 1 / o.umPerPixel;
            const double skin = medianGreen(img);
            SCOPED_TRACE(testing::Message() << "angle " << c.angle << " bend " << c.bend << " seed " << seed);
            EXPECT_DOUBLE_EQ(pic.rotation_deg, c.angle);
            // Must hold before the mean at 157, which divides by this count.
            ASSERT_GE(pic.countedDistalLoops, 3);
            QPointF apexMean;
            for (const SyntheticLoop &l : pic.loops)
                if (l.counted) {
                    EXPECT_LT(green(img, l.apex), 0.85 * skin) << l.apex.x() << "," << l.apex.y();
                    // Builds the mean of the counted apexes by adding each apex already divided by
                    // the count.
                    apexMean += l.apex / pic.countedDistalLoops;
                }
            ASSERT_GE(pic.foldLine.size(), 2u);
            int beyond = 0;
            for (const QPointF &f : pic.foldLine)
                for (double d = 50; d <= 90; d += 10) {
                    const QPointF p = f + n * d * um;
                    if (!inside(img, p))
                        continue;
                    ++beyond;
                    // Beyond the fold the skin must stay within 10 % of the median level, with no
                    // dark vessel.
                    EXPECT_GT(green(img, p), 0.9 * skin) << p.x() << "," << p.y();
                }
            // At least 11 probes must land in the picture, so the check above can't pass with
            // nothing tested.
            EXPECT_GT(beyond, 10);
            QPointF dark;
            int darkCount = 0;
            for (int y = 0; y < img.height(); y += 2)
                for (int x = 0; x < img.width(); x += 2)
                    if (qGreen(img.pixel(x, y)) < 0.8 * skin) {
                        dark += QPointF(x, y);
                        ++darkCount;
                    }
            ASSERT_GT(darkCount, 0);
            // The centroid must lie more than 30 µm behind the apex mean along the fold direction;
            // at 1.5 µm per pixel the bound is -20 px.
            EXPECT_LT(dot(dark / darkCount - apexMean, n), -30 * um);
        }
    }
}

TEST(SyntheticLoops, NoDistalApexIsBorderline)
{
    int pictures = 0;
    // 5 angles × 3 scales × 6 seeds gives the 90 pictures checked at 212.
    for (double angle : {0.0, 45.0, 90.0, 180.0, 300.0})
        for (double scale : {1.0, 1.5, 2.2})
            for (unsigned seed = 1; seed <= 6; ++seed) {
                SyntheticOptions o;
                o.seed = seed;
                o.rotation_deg = angle;
                o.umPerPixel = scale;
                // Odd seeds get a fold bent by 35 µm, even seeds a straight one.
                o.foldBend_um = seed % 2 ? 35 : 0;
                o.jpegQuality = 0;
                const SyntheticPicture pic = makeSyntheticPicture(o);
                int counted = 0;
                for (const SyntheticLoop &l : pic.loops) {
                    const double m = margin(pic.image, l.apex);
                    // Back-row loops never count, wherever they lie.
                    if (l.row > 0) {
                        EXPECT_FALSE(l.counted);
                        continue;
                    }
                    // A distal apex is either clearly inside (at least kCountMargin_px from every
                    // border) or clearly outside (at least kDropOutside_px beyond one); none falls
                    // in the band between.
                    EXPECT_TRUE(m >= analysis::kCountMargin_px || m <= -analysis::kDropOutside_px) << m;
                    // Counted exactly when the apex is clearly inside.
                    EXPECT_EQ(l.counted, m >= analysis::kCountMargin_px);
                    counted += l.counted ? 1 : 0;
                }
                EXPECT_EQ(pic.countedDistalLoops, counted);
                EXPECT_GE(counted, 3) << "angle " << angle << " scale " << scale << " seed " << seed;
                ++pictures;
            }
    EXPECT_EQ(pictures, 90);
}

// The drawn widths stay in the ranges each kind of loop is defined by.
TEST(SyntheticLoops, WidthsOfEachKindOfLoop)
{
    const struct {
        const char *name;
        void (*set)(SyntheticOptions &);
        // Each case's set edits default options; the limb range is in µm, except for merged limbs,
        // whose range is in pixels.
        double limbMin, limbMax;  // µm, or px when inPx
        bool inPx;
        double holeMin, holeMax;  // hole between the limbs in mean limb widths
    } cases[] = {
        {"healthy", [](SyntheticOptions &) {}, 6, 15, false, 0.2, 2},
        {"dilated", [](SyntheticOptions &o) { o.dilatedShare = 1; }, 20, 50, false, 0.2, 1.1},
        {"giant", [](SyntheticOptions &o) { o.giantShare = 1; }, 50, 70, false, 0.2, 0.8},
        {"merged", [](SyntheticOptions &o) { o.mergedLimbs = true; }, 4, 11, true, 0, 1},
    };
    for (const auto &c : cases) {
        SyntheticOptions o;
        o.seed = 8;
        o.jpegQuality = 0;
        c.set(o);
        const SyntheticPicture pic = makeSyntheticPicture(o);
        ASSERT_GE(pic.countedDistalLoops, 2) << c.name;
        // Factor from pixels to the unit of the case's limb range.
        const double f = c.inPx ? 1 : o.umPerPixel;
        for (const SyntheticLoop &l : pic.loops) {
            if (l.row)
                continue;
            for (double w : {l.leftWidth_px, l.rightWidth_px}) {
                EXPECT_GE(w * f, c.limbMin - 1e-9) << c.name;
                EXPECT_LE(w * f, c.limbMax + 1e-9) << c.name;
            }
            // The wider limb may be at most 1.25 times the narrower.
            EXPECT_LE(std::max(l.leftWidth_px, l.rightWidth_px) / std::min(l.leftWidth_px, l.rightWidth_px), 1.25 + 1e-9);
            const double mean = (l.leftWidth_px + l.rightWidth_px) / 2;
            // The gap between limbs in mean limb widths, with loopWidth_px as the outer width:
            // limbs of 10 and 10 px with an outer width of 30 give (30 - 20) / 10 = 1.
            const double hole = (l.loopWidth_px - 2 * mean) / mean;
            EXPECT_GE(hole, c.holeMin - 1e-9) << c.name;
            EXPECT_LE(hole, c.holeMax + 1e-9) << c.name;
            // The giant and dilated flags are set only in their own case; healthy and merged loops
            // carry neither.
            EXPECT_EQ(l.giant, std::string(c.name) == "giant");
            EXPECT_EQ(l.dilated, std::string(c.name) == "dilated");
        }
    }
}

// A healthy row: about 6 to 11 loops per mm, apexes near the fold line.
TEST(SyntheticLoops, HealthyRowPitch)
{
    for (double angle : {0.0, 90.0})
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SyntheticOptions o;
            o.seed = seed;
            o.rotation_deg = angle;
            o.jpegQuality = 0;
            const SyntheticPicture pic = makeSyntheticPicture(o);
            const QPointF n = towardFold(angle);
            // Compares each counted loop with the previous counted one in list order, which takes
            // the list as running along the fold.
            const SyntheticLoop *prev = nullptr;
            for (const SyntheticLoop &l : pic.loops) {
                if (!l.counted)
                    continue;
                if (prev) {
                    // Offset between neighbouring apexes in µm.
                    const QPointF d = (l.apex - prev->apex) * o.umPerPixel;
                    // Cross product with the unit fold direction, giving the spacing along the
                    // fold: 90 to 160 µm is 1000/160 ≈ 6.3 to 1000/90 ≈ 11.1 loops per mm.
                    const double along = std::abs(d.x() * n.y() - d.y() * n.x());
                    EXPECT_GE(along, 90 - 1e-6) << "seed " << seed << " angle " << angle;
                    EXPECT_LE(along, 160 + 1e-6) << "seed " << seed << " angle " << angle;
                    // Neighbouring apexes differ in depth by at most 50 µm.
                    EXPECT_LE(std::abs(dot(d, n)), 50 + 1e-6);
                }
                prev = &l;
            }
        }
}

TEST(SyntheticLoops, BackRowsLieDeeperAndDoNotCount)
{
    SyntheticOptions o;
    o.seed = 12;
    o.rows = 3;
    o.umPerPixel = 2.5;  // room for the deep rows
    const SyntheticPicture pic = makeSyntheticPicture(o);
    const QPointF n = towardFold(0);
    // The smallest projection onto the fold direction among distal apexes, i.e. the distal apex
    // farthest from the fold.
    double distalDeepest = 1e9;
    int back = 0;
    for (const SyntheticLoop &l : pic.loops)
        if (l.row == 0)
            distalDeepest = std::min(distalDeepest, dot(l.apex, n));
    for (const SyntheticLoop &l : pic.loops)
        if (l.row > 0) {
            ++back;
            EXPECT_FALSE(l.counted);
            // Each back-row apex must lie at least 180 µm deeper than that one; at 2.5 µm per
            // pixel this is 72 px.
            EXPECT_LE(dot(l.apex, n), distalDeepest - 180 / o.umPerPixel);
        }
    EXPECT_GT(back, 3);
}

TEST(SyntheticLoops, AvascularGapHasNoLoop)
{
    for (unsigned seed : {2u, 6u}) {
        SyntheticOptions o;
        o.seed = seed;
        o.umPerPixel = 2;
        o.avascularGap = true;
        const SyntheticPicture pic = makeSyntheticPicture(o);
        // Exactly one gap is drawn when avascularGap is set.
        ASSERT_EQ(pic.avascularGaps.size(), 1u);
        const analysis::SyntheticGap &g = pic.avascularGaps.front();
        EXPECT_GT(g.length_um, 500);
        const QPointF along = g.end - g.start;
        const double len = std::hypot(along.x(), along.y());
        // The chord between the gap ends in µm must nearly reach the gap's length, as it does
        // along a straight fold.
        EXPECT_GT(len * o.umPerPixel, 480);  // a chord of a straight fold
        for (const SyntheticLoop &l : pic.loops)
            if (l.row == 0) {
                // Position of the apex's projection along start to end, from 0 at start to 1 at
                // end: with len = 300 px, an apex projecting 150 px along gives t = 0.5 and fails.
                const double t = dot(l.apex - g.start, along) / (len * len);
                // Apexes at the very ends are tolerated; none may fall inside the gap.
                EXPECT_FALSE(t > 0.01 && t < 0.99) << l.apex.x() << "," << l.apex.y();
            }
    }
}

// Glare clips to white; a deposit is darker and browner than a vessel (more red kept over
// green, blue below green where a vessel's blue stays above its green).
TEST(SyntheticLoops, GlareSaturatesAndHaemorrhagesAreBrown)
{
    SyntheticOptions o;
    o.seed = 14;
    o.jpegQuality = 85;
    // Counts only fully white pixels.
    auto saturated = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        return n;
    };
    // Without glare spots no pixel clips, even at JPEG quality 85.
    EXPECT_EQ(saturated(makeSyntheticPicture(o).image), 0);
    o.glareSpots = 4;
    // Four spots must clip more than 40 pixels in all, on average more than ten per spot.
    EXPECT_GT(saturated(makeSyntheticPicture(o).image), 4 * 10);

    o.glareSpots = 0;
    o.haemorrhages = 2;
    o.jpegQuality = 0;
    // Sets the vessel absorption the colour comparison below is made at.
    o.vesselAbsorption = 0.55;
    const SyntheticPicture pic = makeSyntheticPicture(o);
    ASSERT_EQ(pic.haemorrhages.size(), 2u);
    auto ratio = [&](QPointF p) {
        const QRgb c = pic.image.pixel(p.toPoint());
        // Red over green at a pixel; a higher ratio means browner.
        return double(qRed(c)) / qGreen(c);
    };
    const SyntheticLoop *vessel = nullptr;
    // Keeps the last counted loop in list order as the vessel to compare with.
    for (const SyntheticLoop &l : pic.loops)
        if (l.counted)
            vessel = &l;
    ASSERT_TRUE(vessel);
    const QRgb v = pic.image.pixel(vessel->apex.toPoint());
    // A vessel keeps its blue above its green.
    EXPECT_GT(qBlue(v), qGreen(v));
    for (const QPointF &h : pic.haemorrhages) {
        const QRgb c = pic.image.pixel(h.toPoint());
        // Each deposit is browner than the vessel, with blue below green and greener light
        // absorbed more than at the vessel apex.
        EXPECT_GT(ratio(h), ratio(vessel->apex)) << h.x() << "," << h.y();
        EXPECT_LT(qBlue(c), qGreen(c));
        EXPECT_LT(qGreen(c), qGreen(v));
    }
}

// Not a check: writes a sample of each condition to /tmp/gen-samples/ for the eye, and the time
// per picture. Run with --gtest_also_run_disabled_tests --gtest_filter='*Samples*'.
TEST(SyntheticLoops, DISABLED_WriteSamples)
{
    const struct {
        const char *name;
        void (*set)(SyntheticOptions &);
    } cases[] = {
        {"default", [](SyntheticOptions &) {}},
        {"scale-1.0", [](SyntheticOptions &o) { o.umPerPixel = 1.0; }},
        {"scale-2.0", [](SyntheticOptions &o) { o.umPerPixel = 2.0; }},
        {"angle-90-bend", [](SyntheticOptions &o) { o.rotation_deg = 90; o.foldBend_um = 50; }},
        {"angle-180", [](SyntheticOptions &o) { o.rotation_deg = 180; }},
        {"angle-235-bend", [](SyntheticOptions &o) { o.rotation_deg = 235; o.foldBend_um = -40; }},
        {"merged-thin", [](SyntheticOptions &o) { o.mergedLimbs = true; }},
        {"contrast-3pct", [](SyntheticOptions &o) { o.vesselAbsorption = 0.03; }},
        {"contrast-10pct", [](SyntheticOptions &o) { o.vesselAbsorption = 0.10; }},
        {"keratin-glare", [](SyntheticOptions &o) { o.keratin = true; o.glareSpots = 6; }},
        {"tortuous", [](SyntheticOptions &o) { o.tortuousShare = 1; }},
        {"crossing", [](SyntheticOptions &o) { o.crossingShare = 1; }},
        {"branched", [](SyntheticOptions &o) { o.branchedShare = 1; }},
        {"giant", [](SyntheticOptions &o) { o.giantShare = 0.4; o.umPerPixel = 2; }},
        {"dilated", [](SyntheticOptions &o) { o.dilatedShare = 0.6; }},
        {"haemorrhages", [](SyntheticOptions &o) { o.haemorrhages = 3; }},
        {"rows-3-plexus", [](SyntheticOptions &o) { o.rows = 3; o.plexus = true; o.umPerPixel = 2.5; }},
        {"avascular-gap", [](SyntheticOptions &o) { o.avascularGap = true; o.umPerPixel = 2; }},
        {"camera", [](SyntheticOptions &o) { o.blurSigma_px = 2; o.noiseSigma = 8; o.jpegQuality = 70; o.gradient = 0.4; o.vignette = 0.3; o.hotSpot = 0.3; o.skinRed = 170; o.skinGreen = 120; o.skinBlue = 100; }},
        {"everything", [](SyntheticOptions &o) { o = everything(o.seed); }},
    };
    // mkpath also creates missing parents and succeeds if the folder exists.
    QDir().mkpath("/tmp/gen-samples");
    for (const auto &c : cases) {
        SyntheticOptions o;
        o.seed = 5;
        c.set(o);
        QElapsedTimer timer;
        timer.start();
        // Draws each case five times to average the time; the last picture is the one saved.
        const int rounds = 5;
        SyntheticPicture pic;
        for (int i = 0; i < rounds; ++i)
            pic = makeSyntheticPicture(o);
        // Nanoseconds to milliseconds, per picture.
        const double ms = double(timer.nsecsElapsed()) / 1e6 / rounds;
        const QString path = QStringLiteral("/tmp/gen-samples/%1.png").arg(c.name);
        EXPECT_TRUE(pic.image.save(path));
        std::printf("%-16s %6.1f ms  %d counted, %zu drawn  %s\n", c.name, ms, pic.countedDistalLoops, pic.loops.size(),
                    qPrintable(path));
    }
}
