// SPDX-License-Identifier: GPL-2.0-or-later
// Live view, freeze, the keys, the six slots and the slot menu.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "capture/FocusIndicator.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

namespace {

TEST_F(MainWindowTest, EnterFreezesAndF5GoesLiveOnlyWhileTheStripIsUsable)
{
    start();
    ASSERT_TRUE(waitForLivePicture());

    pressKey(Qt::Key_F5); // live already: nothing
    EXPECT_FALSE(w->isFrozen());

    // Enter outside the client fields freezes (in a field it moves on: DataSafetyTest).
    w->Panel1->setFocus();
    pressKey(Qt::Key_Return);
    waitForFreeze();
    EXPECT_TRUE(w->isFrozen());
    EXPECT_FALSE(w->Panel2->isHidden());
    EXPECT_TRUE(w->VideoCapture1->isHidden());
    EXPECT_FALSE(w->VideoCapture1->Previewing());
    EXPECT_EQ(w->JvTransparentButton2->text(), QStringLiteral("Live"));
    EXPECT_EQ(w->JvTransparentButton2->toolTip(), QStringLiteral("Back to the live picture (F5)"));
    EXPECT_TRUE(w->JvTransparentButton3->isEnabled());
    EXPECT_EQ(w->FrameBuffer.size(), QSize(640, 480));

    pressKey(Qt::Key_Return); // frozen already: nothing
    EXPECT_TRUE(w->isFrozen());

    pressKey(Qt::Key_F5);
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->Panel2->isHidden());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    EXPECT_EQ(w->JvTransparentButton2->text(), QStringLiteral("Freeze"));
    EXPECT_EQ(w->JvTransparentButton2->toolTip(), QStringLiteral("Freeze the live picture (Enter)"));
    EXPECT_FALSE(w->JvTransparentButton3->isEnabled());

    // With the search panel open the keys do nothing.
    click("JvTransparentButton5");
    EXPECT_FALSE(w->Panel1->isEnabled());
    pressKey(Qt::Key_Return);
    waitForFreeze();
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
}

TEST_F(MainWindowTest, EnterWithoutSelectedSlotAsksForAPositionAndStaysFrozen)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    clickFreeze();
    ASSERT_TRUE(w->isFrozen());
    click("JvTransparentButton3");
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, QStringLiteral("Please select a position."));
    EXPECT_TRUE(w->isFrozen());
    EXPECT_TRUE(w->JvTransparentButton3->isEnabled());
    EXPECT_TRUE(w->NoSlotPictures());
}

TEST_F(MainWindowTest, EnteredFrameGoesIntoTheSelectedSlotAndOverwritesIt)
{
    start();
    takePicture(2);
    const QImage first = w->JvSpecialImage[2]->picture();
    EXPECT_EQ(first, w->FrameBuffer);
    EXPECT_EQ(first.size(), QSize(640, 480));
    EXPECT_EQ(w->SelectedImage, w->JvSpecialImage[2]);
    EXPECT_EQ(w->JvPanel[2]->borderColor(), QColor(0, 0, 255));
    EXPECT_EQ(w->JvPanel[1]->borderColor(), QColor(128, 255, 255));
    EXPECT_TRUE(w->VideoCapture1->Previewing());

    // The virtual machine's picture moves, so a later frame differs; no question is asked. It
    // counts its frames from each preview start, so under load the next freeze can still meet
    // the same picture: freeze again, each time after a longer look at the live picture, until
    // the picture has moved on.
    for (int tries = 0; tries < 20 && w->JvSpecialImage[2]->picture() == first; ++tries) {
        testsupport::waitUntil([] { return false; }, 100 * (tries + 1)); // let the picture move on
        takePicture(2);
    }
    EXPECT_NE(w->JvSpecialImage[2]->picture(), first);
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    for (int n : {1, 3, 4, 5, 6})
        EXPECT_FALSE(w->JvSpecialImage[n]->hasPicture()) << n;
}

TEST_F(MainWindowTest, FreezeWithoutRunningPreviewIsRefusedAndStaysLive)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    w->VideoCapture1->StopPreview();
    clickFreeze();
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->Panel2->isHidden());
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
}

TEST_F(MainWindowTest, FreezeWaitIsBoundedAndNotStartedTwice)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    // Frames keep coming but none reaches the window: the wait must end on its own.
    w->VideoCapture1->OnBitmapGrabbed = [](const TCapturedBitmap &) {};
    w->frameWait_ms = 300;
    int secondClicks = 0;
    QTimer::singleShot(50, w, [&] {
        ++secondClicks;
        w->JvTransparentButton2->click(); // a second Freeze during the wait
    });
    clickFreeze();
    EXPECT_EQ(secondClicks, 1);
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->Panel2->isHidden());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u); // one "nothing captured", not two
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
}

TEST_F(MainWindowTest, DoubleClickOnEmptySlotWhileFrozenGoesLive)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    clickFreeze();
    ASSERT_TRUE(w->isFrozen());
    Q_EMIT w->JvSpecialImage[4]->doubleClicked(w->JvSpecialImage[4]);
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    EXPECT_TRUE(w->Panel2->isHidden());
    EXPECT_TRUE(w->NoSlotPictures());
}

TEST_F(MainWindowTest, DoubleClickOnFilledSlotOpensTheViewerThenGoesLive)
{
    start();
    takePicture(2);
    clickFreeze(); // frozen, then the double click drops that frame
    bool viewerOpened = false;
    QTimer::singleShot(100, w, [&] {
        if (QWidget *viewer = QApplication::activeModalWidget()) {
            viewerOpened = true;
            viewer->close();
        }
    });
    Q_EMIT w->JvSpecialImage[2]->doubleClicked(w->JvSpecialImage[2]);
    EXPECT_TRUE(viewerOpened);
    EXPECT_FALSE(w->isFrozen());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    EXPECT_TRUE(w->JvSpecialImage[2]->hasPicture());
}

TEST_F(MainWindowTest, SlotMenuDeletesOnlyTheShownDaysFile)
{
    start();
    takePicture(3);
    w->Edit1->setText(QStringLiteral("A-1"));
    w->Edit2->setText(QStringLiteral("Chen"));
    click("JvTransparentButton7");
    ASSERT_FALSE(Dm->IsNewClient());
    const QString today = Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 3);
    const QString otherDay = Dm->PicturePath(Dm->CurId(), QDate::currentDate().addDays(-3), 3);
    ASSERT_TRUE(QFile::exists(today));
    ASSERT_TRUE(QFile::copy(today, otherDay));

    // An empty slot offers nothing to delete.
    w->PopupMenu1Popup(w->JvSpecialImage[1]);
    EXPECT_FALSE(w->Delete1->isEnabled());

    w->PopupMenu1Popup(w->JvSpecialImage[3]);
    ASSERT_TRUE(w->Delete1->isEnabled());
    w->Delete1->trigger();
    EXPECT_FALSE(w->JvSpecialImage[3]->hasPicture());
    EXPECT_FALSE(QFile::exists(today));
    EXPECT_TRUE(QFile::exists(otherDay));
}

TEST_F(MainWindowTest, SlotMenuOnNewClientTouchesNoFile)
{
    start();
    takePicture(1);
    const QString stray = Dm->PicturePath(0, QDate::currentDate(), 1);
    QDir().mkpath(Dm->ClientPictureFolder(0));
    ASSERT_TRUE(testsupport::writeFile(stray, "x"));
    w->PopupMenu1Popup(w->JvSpecialImage[1]);
    w->Delete1->trigger();
    EXPECT_FALSE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_TRUE(QFile::exists(stray));
}

TEST_F(MainWindowTest, LostMachineIsToldInEnglishInEveryLanguage)
{
    start("cht");
    ASSERT_TRUE(waitForLivePicture());
    w->VideoCapture1DeviceLost();
    EXPECT_FALSE(w->VideoCapture1->Previewing());
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Plain);
    EXPECT_EQ(ui::TestScript::boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(ui::TestScript::boxes()[0].text,
              QStringLiteral("Tavo Capture machine is lost! Please plug it in again."));
    EXPECT_FALSE(w->isFrozen());
}

// A machine that stays plugged in but sends nothing: the live area says so instead of showing
// the last frame as if it were live, and comes back by itself.
TEST_F(MainWindowTest, SilentMachineShowsItsPanelAndAGreyFocusHintUntilFramesReturn)
{
    start("cht");
    ASSERT_TRUE(waitForLivePicture());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w->FocusIndicator1->isHidden(); }));
    testsupport::LogCounter log;

    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilResumed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w->LabelAway->isHidden(); }, 6000));
    EXPECT_EQ(w->LabelAway->text(), DisplayText(sNoPictureFromMachine));
    EXPECT_NE(w->LabelAway->text(), QString::fromLatin1(sNoPictureFromMachine.ascii));
    EXPECT_FALSE(w->FocusIndicator1->isHidden());
    EXPECT_TRUE(w->FocusIndicator1->greyed());
    EXPECT_EQ(w->FocusIndicator1->dotColour(), QColor(128, 128, 128));
    EXPECT_TRUE(ui::TestScript::boxes().empty()); // the panel tells it, no box

    // Freeze answers at once: no wait for a frame that will not come, nothing into a slot.
    w->SelectSlot(1);
    click("JvTransparentButton2");
    EXPECT_FALSE(w->WaitingForFrame());
    EXPECT_FALSE(w->isFrozen());
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sNothingCaptured)});
    EXPECT_FALSE(w->JvTransparentButton3->isEnabled());
    EXPECT_TRUE(w->NoSlotPictures());

    dshow::virtualcam::setStall(dshow::virtualcam::Stall::None);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w->LabelAway->isHidden(); }, 15000));
    EXPECT_FALSE(w->FocusIndicator1->greyed());
    EXPECT_FALSE(w->FocusIndicator1->isHidden());
    EXPECT_TRUE(w->VideoCapture1->Previewing());
    // Once for the stall, whatever the restarts in it, and once for its end.
    EXPECT_EQ(log.count("venulux.dshow", QtWarningMsg, QStringLiteral("stalled")), 1);
    EXPECT_EQ(log.count("venulux.dshow", QtInfoMsg, QStringLiteral("frames again")), 1);
    clickFreeze();
    EXPECT_TRUE(w->isFrozen());
}

TEST_F(MainWindowTest, AFreezeWaitingWhenTheMachineFallsSilentIsAnsweredThen)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    // Frames keep coming but none reaches the window, and the wait would be long.
    w->VideoCapture1->OnBitmapGrabbed = [](const TCapturedBitmap &) {};
    w->frameWait_ms = 120000;
    click("JvTransparentButton2");
    ASSERT_TRUE(w->WaitingForFrame());
    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilResumed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w->WaitingForFrame(); }, 30000));
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sNothingCaptured)});
    EXPECT_FALSE(w->isFrozen());
    EXPECT_FALSE(w->LabelAway->isHidden());
}

} // namespace
