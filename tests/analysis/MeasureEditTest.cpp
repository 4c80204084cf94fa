// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's corrections: figures made again from corrected marks, undo and redo, and the
// document a measurement is stored as.
#include "analysis/MeasureEdit.h"
#include "analysis/MeasurementDocument.h"
#include "analysis/SyntheticLoops.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using analysis::Measurement;

// A healthy fold with a dilated loop or two and a deposit, measured as the engine sees it.
const Measurement &engineMeasurement()
{
    static const Measurement m = [] {
        analysis::SyntheticOptions o;
        o.seed = 7;
        o.dilatedShare = 0.25;
        o.haemorrhages = 1;
        const analysis::SyntheticPicture pic = analysis::makeSyntheticPicture(o);
        return analysis::measureLoops(pic.image, o.umPerPixel);
    }();
    return m;
}

void expectSameFigures(const Measurement &a, const Measurement &b)
{
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.distalCount, b.distalCount);
    EXPECT_DOUBLE_EQ(a.densityPerMm, b.densityPerMm);
    EXPECT_EQ(a.hasLimbWidth, b.hasLimbWidth);
    EXPECT_DOUBLE_EQ(a.meanLimbWidthUm, b.meanLimbWidthUm);
    EXPECT_EQ(a.hasLoopWidth, b.hasLoopWidth);
    EXPECT_DOUBLE_EQ(a.meanLoopWidthUm, b.meanLoopWidthUm);
    ASSERT_EQ(a.findings.size(), b.findings.size());
    for (std::size_t i = 0; i < a.findings.size(); ++i) {
        EXPECT_EQ(a.findings[i].kind, b.findings[i].kind) << i;
        EXPECT_NEAR(a.findings[i].position.x(), b.findings[i].position.x(), 1e-9) << i;
        EXPECT_NEAR(a.findings[i].size_um, b.findings[i].size_um, 1e-9) << i;
        EXPECT_EQ(a.findings[i].byHand, b.findings[i].byHand) << i;
    }
}

std::size_t countKind(const Measurement &m, analysis::FindingKind kind)
{
    return std::size_t(std::count_if(m.findings.begin(), m.findings.end(),
                                     [kind](const analysis::Finding &f) { return f.kind == kind; }));
}

// The middle distal loop: away from the picture's edges.
std::size_t middleDistal(const Measurement &m)
{
    std::vector<std::size_t> distal;
    for (std::size_t i = 0; i < m.loops.size(); ++i)
        if (m.loops[i].distal)
            distal.push_back(i);
    return distal.at(distal.size() / 2);
}

} // namespace

// The fixture the other tests stand on: the engine measured it, with something to correct.
TEST(MeasureEdit, FixtureHasLoopsAndFindings)
{
    const Measurement &m = engineMeasurement();
    ASSERT_TRUE(m.measurable) << analysis::refusalKey(m.refusal);
    EXPECT_GE(m.distalCount, 5);
    EXPECT_GE(countKind(m, analysis::FindingKind::DilatedLoop), 1u);
    // Made again from the engine's own marks, the figures are the engine's.
    Measurement again = m;
    analysis::recomputeFigures(again);
    expectSameFigures(again, m);
}

// A true loop removed drops out of every figure; clicked again at its apex it comes back with
// its limbs, and the figures are the engine's. Undo and redo walk the same steps.
TEST(MeasureEdit, RemoveATrueLoopAndAddItBack)
{
    const Measurement &engine = engineMeasurement();
    analysis::MeasureEditor edit(engine);
    const std::size_t i = middleDistal(engine);
    const QPointF apex = engine.loops[i].apex;

    ASSERT_TRUE(edit.removeAt(apex + QPointF(2, 1), 8, analysis::MeasureEditor::Marks::Apexes));
    EXPECT_EQ(edit.current().distalCount, engine.distalCount - 1);
    EXPECT_EQ(edit.current().count, engine.count - 1);
    EXPECT_NEAR(edit.current().densityPerMm, (engine.distalCount - 1) / engine.countedLineLength_mm, 1e-9);
    EXPECT_EQ(edit.current().removedLoops.size(), 1u);
    EXPECT_TRUE(edit.changed());

    ASSERT_TRUE(edit.addApex(apex + QPointF(-1, 2)));
    expectSameFigures(edit.current(), engine);
    EXPECT_TRUE(edit.current().removedLoops.empty());
    EXPECT_FALSE(edit.current().loops[i].byHand);
    EXPECT_EQ(edit.current().loops[i].apex, apex);

    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(edit.current().distalCount, engine.distalCount - 1);
    ASSERT_TRUE(edit.undo());
    expectSameFigures(edit.current(), engine);
    EXPECT_FALSE(edit.changed());
    EXPECT_FALSE(edit.undo());
    ASSERT_TRUE(edit.redo());
    EXPECT_EQ(edit.current().distalCount, engine.distalCount - 1);
    // A new correction drops what could have been redone.
    ASSERT_TRUE(edit.addApex(QPointF(5, 5)));
    EXPECT_FALSE(edit.canRedo());
}

// An apex the engine missed: by hand, of the distal row when near the fold line, counted in the
// density; far behind it, counted in the loops alone. A refused picture takes no marks.
TEST(MeasureEdit, ApexByHand)
{
    const Measurement &engine = engineMeasurement();
    const QPointF onFold = engine.foldLine[engine.foldLine.size() / 2];
    const QPointF behind = onFold + QPointF(0, 200);  // the fold lies at the top

    analysis::MeasureEditor edit(engine);
    ASSERT_TRUE(edit.addApex(onFold));
    EXPECT_EQ(edit.current().distalCount, engine.distalCount + 1);
    ASSERT_TRUE(edit.addApex(behind));
    EXPECT_EQ(edit.current().distalCount, engine.distalCount + 1);
    EXPECT_EQ(edit.current().count, engine.count + 2);
    // Loops without limbs leave the mean widths as they were.
    EXPECT_DOUBLE_EQ(edit.current().meanLimbWidthUm, engine.meanLimbWidthUm);
    const auto byHand = std::count_if(edit.current().loops.begin(), edit.current().loops.end(),
                                      [](const analysis::Loop &l) { return l.byHand; });
    EXPECT_EQ(byHand, 2);
    // A hand loop removed is gone, not kept aside.
    ASSERT_TRUE(edit.removeAt(behind, 8));
    EXPECT_TRUE(edit.current().removedLoops.empty());

    Measurement refused;
    refused.refusal = analysis::Refusal::Blurred;
    analysis::MeasureEditor none(refused);
    EXPECT_FALSE(none.addApex({100, 100}));
    EXPECT_FALSE(none.addFinding(analysis::FindingKind::GiantLoop, {100, 100}));
    EXPECT_FALSE(none.canUndo());
}

// A caliper of a known length gives that width: across a limb it replaces the limb's width
// (and a wide one makes the loop dilated), across the loop the loop's; removed, the engine's
// width comes back.
TEST(MeasureEdit, CaliperOfAKnownWidth)
{
    const Measurement &engine = engineMeasurement();
    const std::size_t i = middleDistal(engine);
    const analysis::Loop &loop = engine.loops[i];
    ASSERT_FALSE(loop.left.centreLine.empty());
    const QPointF on = loop.left.centreLine[loop.left.centreLine.size() / 2];

    static const struct {
        analysis::CaliperAcross across;
        double length_px;
    } cases[] = {
        {analysis::CaliperAcross::LeftLimb, 20},  // 30 µm: dilated
        {analysis::CaliperAcross::Loop, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.across));
        analysis::MeasureEditor edit(engine);
        const QPointF a = on - QPointF(c.length_px / 2, 0), b = on + QPointF(c.length_px / 2, 0);
        const auto ref = analysis::caliperTarget(engine, a, b, c.across);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->loop, i);
        EXPECT_EQ(ref->across, c.across);
        ASSERT_TRUE(edit.setCaliper(*ref, a, b));
        const analysis::Loop &l = edit.current().loops[i];
        const double um = engine.umPerPixel;
        double limbSum = 0, loopSum = 0;
        int limbs = 0, loops = 0;
        for (const analysis::Loop &d : edit.current().loops) {
            if (!d.distal)
                continue;
            for (const analysis::Limb *limb : {&d.left, &d.right})
                if (limb->measured)
                    limbSum += limb->width_px, ++limbs;
            if (d.loopMeasured)
                loopSum += d.loopWidth_px, ++loops;
        }
        if (c.across == analysis::CaliperAcross::Loop) {
            EXPECT_TRUE(l.loopByHand);
            EXPECT_DOUBLE_EQ(l.loopWidth_px * um, c.length_px * um);
            EXPECT_NEAR(edit.current().meanLoopWidthUm, loopSum / loops * um, 1e-9);
        } else {
            EXPECT_TRUE(l.left.byHand);
            EXPECT_DOUBLE_EQ(l.left.width_px * um, 30.0);
            EXPECT_NEAR(edit.current().meanLimbWidthUm, limbSum / limbs * um, 1e-9);
            EXPECT_NE(edit.current().meanLimbWidthUm, engine.meanLimbWidthUm);
            const bool dilatedHere = std::any_of(edit.current().findings.begin(), edit.current().findings.end(),
                                                 [&](const analysis::Finding &f) {
                                                     return f.kind == analysis::FindingKind::DilatedLoop
                                                            && f.position == l.apex && std::abs(f.size_um - 30) < 1e-9;
                                                 });
            EXPECT_TRUE(dilatedHere);
        }
        // Its end is found to drag, and a click on it takes it away.
        const auto end = analysis::caliperEndAt(edit.current(), b + QPointF(1, 1), 4);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->ref, *ref);
        EXPECT_EQ(end->end, 1);
        ASSERT_TRUE(edit.removeAt((a + b) / 2 + QPointF(0, 1), 3, analysis::MeasureEditor::Marks::Calipers));
        expectSameFigures(edit.current(), engine);
    }
    // No loop near the caliper: nothing to measure.
    EXPECT_FALSE(analysis::caliperTarget(engine, {-500, -500}, {-480, -500}, analysis::CaliperAcross::LeftLimb));
}

// A finding the engine made and the operator dismissed stays away through later corrections;
// one marked by hand counts and carries its mark.
TEST(MeasureEdit, FindingsDismissedAndByHand)
{
    const Measurement &engine = engineMeasurement();
    const auto dilated = std::find_if(engine.findings.begin(), engine.findings.end(), [](const analysis::Finding &f) {
        return f.kind == analysis::FindingKind::DilatedLoop;
    });
    ASSERT_NE(dilated, engine.findings.end());
    analysis::MeasureEditor edit(engine);
    ASSERT_TRUE(edit.removeAt(dilated->position, 8, analysis::MeasureEditor::Marks::Findings));
    EXPECT_EQ(edit.current().findings.size(), engine.findings.size() - 1);
    // The loop stays: only the finding went.
    EXPECT_EQ(edit.current().count, engine.count);
    ASSERT_TRUE(edit.addApex(engine.foldLine[engine.foldLine.size() / 3]));
    EXPECT_EQ(edit.current().findings.size(), engine.findings.size() - 1);

    ASSERT_TRUE(edit.addFinding(analysis::FindingKind::Microhaemorrhage, {300, 100}));
    EXPECT_EQ(countKind(edit.current(), analysis::FindingKind::Microhaemorrhage),
              countKind(engine, analysis::FindingKind::Microhaemorrhage) + 1);
    EXPECT_TRUE(edit.current().findings.back().byHand);
    ASSERT_TRUE(edit.removeAt({301, 101}, 8, analysis::MeasureEditor::Marks::Findings));
    EXPECT_EQ(edit.current().dismissedFindings.size(), 1u);  // a hand finding is not kept aside
}

// The stored document: a corrected measurement comes back whole, marks and figures; a refused
// one with its reason; text that is no such document is refused, not half read.
TEST(MeasurementDocument, RoundTrip)
{
    const Measurement &engine = engineMeasurement();
    analysis::MeasureEditor edit(engine);
    const std::size_t i = middleDistal(engine);
    ASSERT_TRUE(edit.removeAt(engine.loops[i].apex, 8, analysis::MeasureEditor::Marks::Apexes));
    ASSERT_TRUE(edit.addApex(engine.foldLine[engine.foldLine.size() / 4]));
    const QPointF on = engine.loops[0].apex + QPointF(0, 30);
    const auto ref = analysis::caliperTarget(edit.current(), on - QPointF(7, 0), on + QPointF(7, 0),
                                             analysis::CaliperAcross::LeftLimb);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(edit.setCaliper(*ref, on - QPointF(7, 0), on + QPointF(7, 0)));
    ASSERT_TRUE(edit.addFinding(analysis::FindingKind::AvascularGap, {200, 80}));
    const Measurement &corrected = edit.current();

    const QByteArray doc = analysis::measurementDocument(corrected);
    const auto back = analysis::measurementFromDocument(doc);
    ASSERT_TRUE(back);
    expectSameFigures(*back, corrected);
    ASSERT_EQ(back->loops.size(), corrected.loops.size());
    for (std::size_t k = 0; k < back->loops.size(); ++k) {
        EXPECT_EQ(back->loops[k].byHand, corrected.loops[k].byHand) << k;
        EXPECT_EQ(back->loops[k].right.byHand, corrected.loops[k].right.byHand) << k;
        EXPECT_EQ(back->loops[k].left.centreLine.size(), corrected.loops[k].left.centreLine.size()) << k;
    }
    const auto ends = analysis::caliperEnds(*back, *ref);
    ASSERT_TRUE(ends);
    EXPECT_NEAR(ends->second.x(), on.x() + 7, 0.05);  // kept to a tenth of a pixel
    EXPECT_NEAR(ends->second.y(), on.y(), 0.05);
    EXPECT_EQ(back->removedLoops.size(), 1u);
    EXPECT_EQ(back->umPerPixel, engine.umPerPixel);
    EXPECT_EQ(back->foldLine.size(), engine.foldLine.size());
    EXPECT_EQ(analysis::measurementDocument(*back), doc);
    const QJsonObject json = QJsonDocument::fromJson(doc).object();
    EXPECT_EQ(json.value("engine").toString(), QLatin1String(analysis::kLoopEngineVersion));
    EXPECT_EQ(json.value("distal_loops").toInt(), corrected.distalCount);

    Measurement refused;
    refused.umPerPixel = 1.5;
    refused.pictureWidth = 640;
    refused.pictureHeight = 480;
    refused.refusal = analysis::Refusal::Glare;
    const auto refusedBack = analysis::measurementFromDocument(analysis::measurementDocument(refused));
    ASSERT_TRUE(refusedBack);
    EXPECT_FALSE(refusedBack->measurable);
    EXPECT_EQ(refusedBack->refusal, analysis::Refusal::Glare);

    QByteArray unknownKind = doc;
    unknownKind.replace("\"kind\":\"avascular_gap\"", "\"kind\":\"bruise\"");
    ASSERT_NE(unknownKind, doc);
    const QByteArray cases[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"measurable":true,"um_per_pixel":1.5})",  // no marks
        R"({"measurable":true,"um_per_pixel":0,"marks":{}})",
        unknownKind,
    };
    for (const QByteArray &c : cases)
        EXPECT_FALSE(analysis::measurementFromDocument(c)) << c.left(80).constData();
}
