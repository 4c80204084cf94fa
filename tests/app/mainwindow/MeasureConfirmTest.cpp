// SPDX-License-Identifier: GPL-2.0-or-later
// Confirm in the viewer from the six slots: kept with a waiting picture until Save, stored at once
// for a saved one, dropped with a replaced picture, and the slots' marks.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "analysis/MeasureEdit.h"
#include "analysis/MeasurementDocument.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_ShowImg.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

namespace {

class MeasureConfirmTest : public MainWindowTest
{
protected:
    bool marked(int slot) { return !find<QLabel>(QStringLiteral("MeasureMark%1").arg(slot).toLatin1().constData())->isHidden(); }
    std::optional<analysis::Measurement> stored(int slot)
    {
        const auto s = Dm->Measurement(Dm->CurId(), QDate::currentDate(), slot);
        if (!s)
            return std::nullopt;
        EXPECT_TRUE(s->confirmed);
        EXPECT_EQ(s->engineVersion, QLatin1String(analysis::kLoopEngineVersion));
        return analysis::measurementFromDocument(s->document);
    }
    void save()
    {
        w->Edit1->setText(QStringLiteral("M-1"));
        w->Edit2->setText(QStringLiteral("Measured"));
        click("JvTransparentButton7");
    }
};

// The engine's measurement with its first distal loop removed: a correction to keep.
analysis::Measurement corrected(const QImage &picture)
{
    const analysis::Measurement m = analysis::measureLoops(picture, 1.5);
    EXPECT_TRUE(m.measurable);
    analysis::MeasureEditor edit(m);
    EXPECT_TRUE(edit.removeAt(m.loops.at(0).apex, 4, analysis::MeasureEditor::Marks::Apexes));
    return edit.current();
}

} // namespace

TEST_F(MeasureConfirmTest, AWaitingPictureKeepsItsMeasurementUntilSave)
{
    start();
    takePicture(2);
    takePicture(3);
    KeptMeasurement kept = w->keptMeasurementFor(w->JvSpecialImage[2]);
    EXPECT_FALSE(kept.stored);
    ASSERT_TRUE(kept.confirm);
    EXPECT_FALSE(marked(2));
    const analysis::Measurement mine = corrected(w->JvSpecialImage[2]->picture());
    ASSERT_TRUE(kept.confirm(mine));
    EXPECT_TRUE(marked(2));
    // Opened again before Save: what was confirmed.
    kept = w->keptMeasurementFor(w->JvSpecialImage[2]);
    ASSERT_TRUE(kept.stored);
    EXPECT_TRUE(kept.confirmed);
    EXPECT_EQ(kept.stored->distalCount, mine.distalCount);

    // Slot 3's confirmed measurement goes with its picture when another frame replaces it.
    ASSERT_TRUE(w->keptMeasurementFor(w->JvSpecialImage[3]).confirm(mine));
    EXPECT_TRUE(marked(3));
    takePicture(3);
    EXPECT_FALSE(marked(3));

    save();
    EXPECT_TRUE(ui::TestScript::boxes().size() == 1) << "only the saved notice";
    const auto two = stored(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->distalCount, mine.distalCount);
    EXPECT_EQ(two->removedLoops.size(), 1u);
    EXPECT_FALSE(Dm->Measurement(Dm->CurId(), QDate::currentDate(), 3));
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(3));
}

// A saved picture's measurement is stored at Confirm, through the viewer the slot opens; a new
// frame in the slot removes it at Save.
TEST_F(MeasureConfirmTest, ASavedPictureStoresAtConfirmAndLosesItWithItsPicture)
{
    start();
    takePicture(4);
    save();
    ASSERT_FALSE(stored(4));
    EXPECT_FALSE(marked(4));
    const analysis::Measurement engine = analysis::measureLoops(w->JvSpecialImage[4]->picture(), 1.5);
    ASSERT_TRUE(engine.measurable);

    // The operator opens the slot, measures, removes the first loop with a click and confirms.
    bool opened = false;
    QTimer::singleShot(100, w, [&] {
        auto *viewer = qobject_cast<TFm_ShowImg *>(QApplication::activeModalWidget());
        if (!viewer)
            return;
        opened = true;
        viewer->findChild<QAction *>(QStringLiteral("N3"))->trigger();
        auto *box = viewer->findChild<PictureBox *>(QStringLiteral("JvSpecialImage1"));
        const QPointF apex = engine.loops.at(0).apex;
        const QPointF at((apex.x() + 0.5) * box->width() / 640.0 - 0.5, (apex.y() + 0.5) * box->height() / 480.0 - 0.5);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, box->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(box, &e);
        }
        viewer->findChild<QToolButton *>(QStringLiteral("ConfirmButton"))->click();
        viewer->close();
    });
    Q_EMIT w->JvSpecialImage[4]->doubleClicked(w->JvSpecialImage[4]);
    ASSERT_TRUE(opened);
    const auto four = stored(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->distalCount, engine.distalCount - 1);
    EXPECT_TRUE(marked(4));

    takePicture(4);
    EXPECT_FALSE(marked(4));
    EXPECT_FALSE(w->keptMeasurementFor(w->JvSpecialImage[4]).stored);
    ui::TestScript::clear();
    save();
    EXPECT_FALSE(Dm->Measurement(Dm->CurId(), QDate::currentDate(), 4));
    EXPECT_FALSE(marked(4));
}
