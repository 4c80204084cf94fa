// SPDX-License-Identifier: GPL-2.0-or-later
// Accuracy of the measuring engine on synthetic nail folds whose loops are known, one condition
// of real pictures at a time and all together. The engine was tuned on seeds from 1000 up; these
// seeds (from 500000 up) it never saw.
#include "analysis/LoopMeasure.h"
#include "analysis/SyntheticLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using analysis::SyntheticOptions;

namespace {

using Draw = std::function<void(SyntheticOptions &, std::mt19937 &)>;

double uni(std::mt19937 &rng, double a, double b)
{
    return std::uniform_real_distribution<double>(a, b)(rng);
}

struct Condition {
    const char *name;
    Draw draw;
    double exactGoal;    // share of measured pictures with the distal row's exact count
    double widthGoal;    // share of pictures with a limb width whose mean is within 10 %
    double refusedLimit; // share of pictures the gate may refuse
};

const Condition kConditions[] = {
    {"healthy, upright", [](SyntheticOptions &, std::mt19937 &) {}, 0.90, 0.90, 0.05},
    {"thin merged limbs", [](SyntheticOptions &o, std::mt19937 &) { o.mergedLimbs = true; }, 0.90, 0.80, 0.05},
    {"fold at any angle", [](SyntheticOptions &o, std::mt19937 &r) { o.rotation_deg = uni(r, 0, 360); }, 0.90, 0.90, 0.05},
    {"curved fold", [](SyntheticOptions &o, std::mt19937 &r) { o.foldBend_um = uni(r, -120, 120); o.rotation_deg = uni(r, -20, 20); }, 0.90, 0.90, 0.05},
    {"contrast 8-12 %", [](SyntheticOptions &o, std::mt19937 &r) { o.vesselAbsorption = uni(r, 0.08, 0.12); }, 0.90, 0.90, 0.05},
    // Below about 8 % the gate refuses: the count is no longer exact often enough.
    {"contrast 3-8 %", [](SyntheticOptions &o, std::mt19937 &r) { o.vesselAbsorption = uni(r, 0.03, 0.08); }, 0.90, 0.0, 1.00},
    {"cuticle, keratin", [](SyntheticOptions &o, std::mt19937 &) { o.keratin = true; }, 0.90, 0.90, 0.15},
    {"glare", [](SyntheticOptions &o, std::mt19937 &r) { o.glareSpots = int(uni(r, 2, 6)); }, 0.90, 0.90, 0.05},
    {"tortuous loops", [](SyntheticOptions &o, std::mt19937 &) { o.tortuousShare = 0.5; }, 0.90, 0.90, 0.05},
    {"crossing loops", [](SyntheticOptions &o, std::mt19937 &) { o.crossingShare = 0.5; }, 0.90, 0.85, 0.05},
    {"branched loops", [](SyntheticOptions &o, std::mt19937 &) { o.branchedShare = 0.5; }, 0.90, 0.90, 0.05},
    // A giant loop whose hole the mask closes gets no width, and the picture's mean leans to its
    // narrower loops: held to what it reaches.
    {"giant, dilated loops", [](SyntheticOptions &o, std::mt19937 &) { o.giantShare = 0.3; o.dilatedShare = 0.3; }, 0.90, 0.70, 0.05},
    {"haemorrhages", [](SyntheticOptions &o, std::mt19937 &) { o.haemorrhages = 2; }, 0.90, 0.90, 0.05},
    {"several rows, plexus", [](SyntheticOptions &o, std::mt19937 &r) { o.rows = int(uni(r, 2, 3.99)); o.plexus = true; }, 0.90, 0.90, 0.10},
    {"blur sigma 0-2 px", [](SyntheticOptions &o, std::mt19937 &r) { o.blurSigma_px = uni(r, 0, 2); }, 0.90, 0.85, 0.05},
    {"JPEG quality 70-95", [](SyntheticOptions &o, std::mt19937 &r) { o.jpegQuality = int(uni(r, 70, 95)); }, 0.90, 0.90, 0.05},
    {"uneven lamp", [](SyntheticOptions &o, std::mt19937 &r) { o.gradient = uni(r, 0.2, 0.5); o.vignette = uni(r, 0.1, 0.4); o.hotSpot = uni(r, 0, 0.3); }, 0.90, 0.90, 0.05},
    // The distal row as skin shows it: apexes up to 70 µm either side of the line, loops leaning
    // 12°, some seen short where they dive into the skin.
    {"staggered, leaning row", [](SyntheticOptions &o, std::mt19937 &r) { o.apexSpread_um = uni(r, 40, 70); o.maxTilt_deg = 12; o.minLength_um = 80; }, 0.90, 0.90, 0.05},
    {"avascular gap", [](SyntheticOptions &o, std::mt19937 &) { o.avascularGap = true; }, 0.90, 0.85, 0.25},
    // Every difficulty at once; the widths are held to what they reach, so that a change for the
    // worse shows.
    {"all combined", [](SyntheticOptions &o, std::mt19937 &r) {
         o.mergedLimbs = uni(r, 0, 1) < 0.3;
         o.vesselAbsorption = uni(r, 0, 1) < 0.3 ? uni(r, 0.05, 0.1) : 0;
         o.rotation_deg = uni(r, 0, 360);
         o.foldBend_um = uni(r, -80, 80);
         o.keratin = true;
         o.glareSpots = int(uni(r, 0, 3));
         o.tortuousShare = 0.15;
         o.crossingShare = 0.1;
         o.branchedShare = 0.1;
         o.giantShare = 0.05;
         o.dilatedShare = 0.1;
         o.haemorrhages = int(uni(r, 0, 2));
         o.rows = int(uni(r, 1, 3.99));
         o.blurSigma_px = uni(r, 0, 2);
         o.jpegQuality = int(uni(r, 70, 95));
         o.gradient = uni(r, 0, 0.4);
         o.vignette = uni(r, 0, 0.3);
         o.noiseSigma = uni(r, 0, 4);
         o.apexSpread_um = uni(r, 25, 60);
         o.maxTilt_deg = 8;
         o.minLength_um = 100;
     }, 0.85, 0.45, 0.40},
};

constexpr int kPicturesPerCondition = 30;
constexpr unsigned kHeldOutSeeds = 500000;

} // namespace

// Prints the table the accuracy is reported with; each row holds its own goals.
TEST(Accuracy, HeldOutSyntheticNailFolds)
{
    // "limb +-10%" holds each picture's mean limb width against the drawn mean of its counted
    // loops; "each limb" holds every measured limb against the limb drawn, and "measured" says
    // how many of the counted loops' limbs got a width.
    std::printf("%-22s %4s %8s %9s %11s %9s %9s %7s %10s %9s\n", "condition", "pics", "refused", "exact", "limb +-10%",
                "limb err", "density", "bias", "each limb", "measured");
    double biasSum = 0;
    int biasCount = 0;
    for (const Condition &c : kConditions) {
        int measured = 0, exact = 0, limbWithin = 0, withWidth = 0;
        int limbsDrawn = 0, limbsMeasured = 0, limbsWithin = 0;
        double limbErrSum = 0, densityErrSum = 0, densityBias = 0;
        for (int i = 0; i < kPicturesPerCondition; ++i) {
            const unsigned seed = kHeldOutSeeds + unsigned(i) * 7919u;
            std::mt19937 rng(seed);
            SyntheticOptions o;
            c.draw(o, rng);
            o.seed = seed;
            const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
            const analysis::Measurement m = analysis::measureLoops(pic.image, pic.umPerPixel);
            if (!m.measurable) {
                EXPECT_EQ(m.count, 0) << c.name << " seed " << seed;
                EXPECT_FALSE(m.hasLimbWidth);
                continue;
            }
            ++measured;
            if (m.distalCount == pic.countedDistalLoops)
                ++exact;
            else
                std::printf("  %s, seed %u: %d distal loops for %d\n", c.name, seed, m.distalCount, pic.countedDistalLoops);
            const double truth = pic.countedDistalLoops / pic.countedLineLength_mm;
            densityErrSum += std::abs(m.densityPerMm - truth);
            densityBias += m.densityPerMm / truth - 1;
            // Each measured limb of a counted loop against the limb drawn (the loop found within
            // 15 µm of the drawn apex; its narrower limb against the narrower one drawn).
            for (const analysis::SyntheticLoop &truth : pic.loops) {
                if (!truth.counted)
                    continue;
                limbsDrawn += 2;
                const analysis::Loop *found = nullptr;
                for (const analysis::Loop &l : m.loops)
                    if (std::hypot(l.apex.x() - truth.apex.x(), l.apex.y() - truth.apex.y()) * pic.umPerPixel < 15)
                        found = &l;
                if (!found)
                    continue;
                const double drawn[2] = {std::min(truth.leftWidth_px, truth.rightWidth_px),
                                         std::max(truth.leftWidth_px, truth.rightWidth_px)};
                const analysis::Limb *a = &found->left, *b = &found->right;
                if (a->measured && b->measured && a->width_px > b->width_px)
                    std::swap(a, b);
                int k = 0;
                for (const analysis::Limb *limb : {a, b}) {
                    const double want = a->measured && b->measured ? drawn[k++]
                        : (std::abs(limb->width_px - drawn[0]) < std::abs(limb->width_px - drawn[1]) ? drawn[0] : drawn[1]);
                    if (!limb->measured)
                        continue;
                    ++limbsMeasured;
                    limbsWithin += std::abs(limb->width_px / want - 1) <= 0.10;
                }
            }
            if (m.hasLimbWidth) {
                const double err = std::abs(m.meanLimbWidthUm / pic.umPerPixel / pic.meanLimbWidth_px - 1);
                limbErrSum += err;
                ++withWidth;
                limbWithin += err <= 0.10;
            }
        }
        const double refused = 1.0 - double(measured) / kPicturesPerCondition;
        const double exactShare = measured ? double(exact) / measured : 1.0;
        const double widthShare = measured ? double(limbWithin) / measured : 1.0;
        const double perLimb = limbsMeasured ? double(limbsWithin) / limbsMeasured : 1.0;
        std::printf("%-22s %4d %7.0f%% %8.0f%% %10.0f%% %8.1f%% %6.2f/mm %+6.1f%% %9.0f%% %8.0f%%\n", c.name,
                    kPicturesPerCondition, 100 * refused, 100 * exactShare, 100 * widthShare,
                    withWidth ? 100 * limbErrSum / withWidth : 0.0, measured ? densityErrSum / measured : 0.0,
                    measured ? 100 * densityBias / measured : 0.0, 100 * perLimb,
                    limbsDrawn ? 100.0 * limbsMeasured / limbsDrawn : 0.0);
        biasSum += densityBias;
        biasCount += measured;
        EXPECT_GE(exactShare, c.exactGoal) << c.name;
        EXPECT_GE(widthShare, c.widthGoal) << c.name;
        // A limb that is measured is measured right, in every condition.
        EXPECT_GE(perLimb, 0.90) << c.name;
        EXPECT_LE(refused, c.refusedLimit) << c.name;
    }
    // A density read low or high on every picture (a margin counted in the line but not in the
    // loops, a row cut short) tells every client the same wrong thing.
    ASSERT_GT(biasCount, 0);
    EXPECT_LT(std::abs(biasSum / biasCount), 0.03) << "mean density error " << 100 * biasSum / biasCount << " %";
}

// Apexes are found where the loops are, and the fold line where it was drawn, at any angle.
TEST(Accuracy, ApexesAndFoldLineLieWhereDrawn)
{
    for (double angle : {0.0, 30.0, 135.0, 200.0, 290.0}) {
        SCOPED_TRACE(testing::Message() << "fold at " << angle << " deg");
        SyntheticOptions o;
        o.seed = 77;
        o.rotation_deg = angle;
        const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
        const analysis::Measurement m = analysis::measureLoops(pic.image, pic.umPerPixel);
        ASSERT_TRUE(m.measurable) << analysis::refusalKey(m.refusal);
        const double turn = std::remainder(m.rotation_deg - pic.rotation_deg, 360.0);
        EXPECT_LT(std::abs(turn), 8.0) << m.rotation_deg << " for " << pic.rotation_deg;
        EXPECT_NEAR(m.foldLineLength_mm, pic.foldLineLength_mm, 0.1 * pic.foldLineLength_mm);
        for (const analysis::SyntheticLoop &truth : pic.loops) {
            if (!truth.counted)
                continue;
            double nearest = 1e9;
            for (const analysis::Loop &l : m.loops)
                if (l.distal)
                    nearest = std::min(nearest, std::hypot(l.apex.x() - truth.apex.x(), l.apex.y() - truth.apex.y()));
            EXPECT_LT(nearest * pic.umPerPixel, 15.0) << "apex at " << truth.apex.x() << "," << truth.apex.y();
        }
    }
}

// The widths do not move with focus: the same limbs, sharp and blurred, within 10 % of what
// was drawn; a blur the limbs cannot be told from gives no width rather than a wrong one.
TEST(Accuracy, LimbWidthsDoNotMoveWithFocus)
{
    for (double width : {4.0, 6.0, 8.0, 12.0})
        for (double blur : {0.0, 1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << width << " px limbs, blur " << blur << " px");
            int answered = 0;
            for (unsigned seed : {3u, 14u, 15u, 92u}) {
                SyntheticOptions o;
                o.seed = kHeldOutSeeds + seed;
                o.limbWidth_px = width;
                o.blurSigma_px = blur;
                const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
                const analysis::Measurement m = analysis::measureLoops(pic.image, pic.umPerPixel);
                if (!m.measurable || !m.hasLimbWidth)
                    continue;
                ++answered;
                EXPECT_NEAR(m.meanLimbWidthUm / pic.umPerPixel, pic.meanLimbWidth_px, 0.10 * pic.meanLimbWidth_px)
                    << "seed " << o.seed;
            }
            if (width >= 6 || blur < 2) {
                EXPECT_GE(answered, 3);
            }
        }
}
