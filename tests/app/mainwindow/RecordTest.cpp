// SPDX-License-Identifier: GPL-2.0-or-later
// Record: a clip of the live picture into the selected slot, its picture, Save, stop and discard.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/screens/ClipPlayer.h"
#include "app/screens/MeasureText.h"
#include "app/screens/uFm_ShowImg.h"
#include "app/CaptureSetup.h"
#include "capture/ClipRecorder.h"
#include "records/CaptureSettings.h"
#include "records/JpegFiles.h"
#include "platform/clip/ClipReader.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QSettings>

namespace {

using testsupport::waitUntil;

class RecordTest : public MainWindowTest
{
protected:
    void setRecordSeconds(const QString &seconds)
    {
        QSettings conf(prog_->folder() + QStringLiteral("venulux.conf"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("Record/Seconds"), seconds);
    }
    bool waitRecorded(int slot, int ms = 15000)
    {
        return waitUntil([&] { return !w->ClipRecorder1->recording() && !w->pendingClip(slot).isEmpty(); }, ms);
    }
    QStringList stagedClips() const
    {
        return QDir(Dm->Folders().pictures).entryList({QStringLiteral(".*.mkv.*")}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(RecordTest, RecordsTheSetTimeIntoTheSelectedSlotAndSaveStoresItInTheDay)
{
    setRecordSeconds(QStringLiteral("1"));
    start();
    ASSERT_TRUE(waitForLivePicture());
    EXPECT_EQ(w->JvTransparentButton16->text(), QStringLiteral("Record"));
    EXPECT_EQ(w->JvTransparentButton16->toolTip(), QStringLiteral("Record a clip of the live picture (F6)"));

    w->SelectSlot(3);
    w->Panel1->setFocus();
    pressKey(Qt::Key_F6);
    ASSERT_TRUE(w->ClipRecorder1->recording());
    EXPECT_EQ(w->JvTransparentButton16->text(), QStringLiteral("Stop 1 s"));
    EXPECT_FALSE(w->JvTransparentButton2->isEnabled()); // no freeze meanwhile
    ASSERT_TRUE(waitRecorded(3));
    EXPECT_TRUE(ui::TestScript::boxes().empty()) << boxTexts().front().toStdString();
    EXPECT_EQ(w->JvTransparentButton16->text(), QStringLiteral("Record"));
    EXPECT_TRUE(w->JvTransparentButton2->isEnabled());

    // The slot's picture is a frame of the clip, waiting for Save like an entered frame, and
    // says what the camera was set to as a frozen frame does.
    EXPECT_EQ(w->JvSpecialImage[3]->picture().size(), QSize(640, 480));
    const std::optional<records::CaptureSettings> settings = records::captureSettingsOf(w->JvSpecialImage[3]->picture());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->width, 640);
    EXPECT_EQ(*settings, camerasettings::current(w->VideoCapture1, 640, 480));
    EXPECT_TRUE(w->HasUnsavedPictures());
    EXPECT_EQ(stagedClips().size(), 1);
    EXPECT_FALSE(w->ClipMark[3]->isHidden());

    w->Edit1->setText(QStringLiteral("R-1"));
    w->Edit2->setText(QStringLiteral("Recorded"));
    click("JvTransparentButton7");
    const QString clip = Dm->ClipPath(Dm->CurId(), QDate::currentDate(), 3);
    EXPECT_TRUE(clip.endsWith(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_3.mkv")));
    ASSERT_TRUE(QFile::exists(clip));
    EXPECT_TRUE(QFile::exists(Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 3)));
    EXPECT_EQ(records::captureSettingsOf(records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 3))), settings);
    EXPECT_TRUE(stagedClips().isEmpty());
    EXPECT_TRUE(w->pendingClip(3).isEmpty());

    // One second of the virtual machine's 30 frames per second.
    venulux::clip::ClipReader reader;
    ASSERT_TRUE(reader.open(clip.toStdString()));
    EXPECT_NEAR(reader.framesPerSecond(), 30.0, 0.5);
    venulux::clip::ClipFrame frame;
    int frames = 0;
    double last = 0;
    while (reader.next(frame)) {
        EXPECT_EQ(frame.width, 640);
        ++frames;
        last = frame.seconds;
    }
    EXPECT_EQ(reader.error(), "");
    // Every frame the machine sent in that second is in the clip (a busy test machine may make
    // the virtual one send fewer than 30).
    EXPECT_EQ(frames, w->ClipRecorder1->frames());
    EXPECT_EQ(w->ClipRecorder1->droppedFrames(), 0);
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 31);
    EXPECT_LT(last, 1.0);

    // The slot carries the clip's mark; its menu's Delete takes the clip to the trash with the
    // picture, and Undo brings both back.
    EXPECT_FALSE(w->ClipMark[3]->isHidden());
    EXPECT_TRUE(w->ClipMark[2]->isHidden());
    w->PopupMenu1Popup(w->JvSpecialImage[3]);
    w->Delete1Click();
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_FALSE(QFile::exists(Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 3)));
    EXPECT_TRUE(w->ClipMark[3]->isHidden());
    w->Undo1Click();
    EXPECT_TRUE(QFile::exists(clip));
    EXPECT_FALSE(w->ClipMark[3]->isHidden());
}

// The virtual machine's drawn flow, recorded by the station and measured in the viewer the slot
// opens: the velocity drawn (120 px/s at 1.5 µm/px, 180 µm/s) within a tenth.
TEST_F(RecordTest, AClipOfTheDrawnFlowMeasuresInTheViewerAsDrawn)
{
    setRecordSeconds(QStringLiteral("3"));
    start();
    ASSERT_TRUE(waitForLivePicture());
    w->SelectSlot(2);
    click("JvTransparentButton16");
    ASSERT_TRUE(waitRecorded(2));

    std::optional<analysis::FlowMeasurement> measured;
    QString shown;
    bool opened = false;
    QTimer::singleShot(100, w, [&] {
        auto *viewer = qobject_cast<TFm_ShowImg *>(QApplication::activeModalWidget());
        if (!viewer)
            return;
        opened = true;
        if (auto *button = viewer->clipPlayer() ? viewer->clipPlayer()->findChild<QPushButton *>(QStringLiteral("FlowButton")) : nullptr) {
            button->click();
            waitUntil([&] { return !viewer->flowMeasuring(); }, 30000);
            measured = viewer->flowMeasurement();
            shown = viewer->flowText();
        }
        viewer->close();
    });
    Q_EMIT w->JvSpecialImage[2]->doubleClicked(w->JvSpecialImage[2]);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(measured.has_value());
    ASSERT_TRUE(measured->measurable) << shown.toStdString();
    EXPECT_EQ(measured->umPerPixel, 1.5);
    EXPECT_NEAR(measured->medianVelocity_um_s, 180.0, 18.0);
    EXPECT_GE(measured->measuredLoops, 3);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Flow velocity: ") + VelocityText(measured->medianVelocity_um_s))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("Loop [0-9]+: arterial [0-9.]+ \u00b5m/s \\(confidence 0\\.[0-9]+")))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Scale: 1.50 \u00b5m/pixel"))) << shown.toStdString();
}

TEST_F(RecordTest, StopsEarlyOnTheSecondPressAndAnUnsavedClipGoesWithItsSlot)
{
    setRecordSeconds(QStringLiteral("30"));
    start();
    ASSERT_TRUE(waitForLivePicture());

    // Without a slot it asks for one, like Enter.
    click("JvTransparentButton16");
    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Please select a position.")});
    EXPECT_FALSE(w->ClipRecorder1->recording());
    ui::TestScript::clear();

    w->SelectSlot(5);
    QElapsedTimer clock;
    clock.start();
    click("JvTransparentButton16");
    ASSERT_TRUE(w->ClipRecorder1->recording());
    waitUntil([] { return false; }, 500);
    click("JvTransparentButton16");
    ASSERT_TRUE(waitRecorded(5));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GT(w->ClipRecorder1->frames(), 0);
    EXPECT_LT(w->ClipRecorder1->frames(), 300);
    const QString staged = w->pendingClip(5);
    ASSERT_TRUE(QFile::exists(staged));

    // A frozen frame entered into the slot replaces its picture: the clip goes.
    takePicture(5);
    EXPECT_TRUE(w->pendingClip(5).isEmpty());
    EXPECT_FALSE(QFile::exists(staged));

    // Recorded again, then dropped with the slots (New client, the question answered Yes).
    setRecordSeconds(QStringLiteral("0.3"));
    click("JvTransparentButton16");
    ASSERT_TRUE(waitRecorded(5));
    ASSERT_EQ(stagedClips().size(), 1);
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    w->ClearSlots();
    EXPECT_TRUE(stagedClips().isEmpty());
}

// A frame entered into a saved slot that has a clip: the slot no longer shows the clip's mark,
// Save sends the old picture and its clip to the trash, and Undo brings both back (the new
// picture making room). A slot without a clip is replaced in place as before.
TEST_F(RecordTest, AFrameThatReplacesASavedSlotWithAClipSendsBothToTheTrash)
{
    setRecordSeconds(QStringLiteral("0.5"));
    start();
    ASSERT_TRUE(waitForLivePicture());
    takePicture(1);
    w->SelectSlot(4);
    click("JvTransparentButton16");
    ASSERT_TRUE(waitRecorded(4));
    w->Edit1->setText(QStringLiteral("R-2"));
    w->Edit2->setText(QStringLiteral("Replaced"));
    click("JvTransparentButton7");
    const QDate today = QDate::currentDate();
    const QString clip = Dm->ClipPath(Dm->CurId(), today, 4);
    const QString picture = Dm->PicturePath(Dm->CurId(), today, 4);
    ASSERT_TRUE(QFile::exists(clip));
    const QByteArray oldPicture = testsupport::readFile(picture);
    const QByteArray oldClip = testsupport::readFile(clip);
    ASSERT_FALSE(w->ClipMark[4]->isHidden());
    w->updateUndo();
    EXPECT_FALSE(w->Undo1->isEnabled());

    takePicture(1); // no clip there: replaced in place, nothing to undo
    takePicture(4);
    EXPECT_TRUE(w->ClipMark[4]->isHidden());
    EXPECT_TRUE(QFile::exists(clip)); // stored nowhere until Save
    click("JvTransparentButton7");
    EXPECT_FALSE(QFile::exists(clip));
    ASSERT_TRUE(QFile::exists(picture));
    EXPECT_NE(testsupport::readFile(picture), oldPicture);
    EXPECT_TRUE(w->ClipMark[4]->isHidden());
    EXPECT_TRUE(w->Undo1->isEnabled());
    ASSERT_TRUE(Dm->LastDelete().has_value());
    EXPECT_EQ(Dm->LastDelete()->trashed.size(), 2u);

    ui::TestScript::clear();
    w->Undo1Click();
    EXPECT_TRUE(ui::TestScript::boxes().empty()) << boxTexts().front().toStdString();
    EXPECT_EQ(testsupport::readFile(clip), oldClip);
    EXPECT_EQ(testsupport::readFile(picture), oldPicture);
    EXPECT_FALSE(w->ClipMark[4]->isHidden());
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
}

TEST_F(RecordTest, TheSetTimeIsBetweenAFractionAndThirtySeconds)
{
    static const struct
    {
        const char *setting;
        double seconds;
    } cases[] = {{nullptr, 5}, {"12", 12}, {"30", 30}, {"31", 5}, {"0", 5}, {"-2", 5}, {"five", 5}, {"0.5", 0.5}};
    start();
    for (const auto &c : cases) {
        if (c.setting)
            setRecordSeconds(QString::fromLatin1(c.setting));
        EXPECT_EQ(w->recordSeconds(), c.seconds) << (c.setting ? c.setting : "(none)");
    }
}

// A recording that waited for Save when the station crashed is gone at the next start; other
// files of the picture folder stay.
TEST_F(RecordTest, AStartRemovesRecordingsACrashLeftUnsaved)
{
    const QString pictures = prog_->dataFolder() + QStringLiteral("pics/");
    ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("7")));
    ASSERT_TRUE(testsupport::writeFile(pictures + QStringLiteral(".20240102_2.mkv.k2j4.tmp"), "unsaved"));
    ASSERT_TRUE(testsupport::writeFile(pictures + QStringLiteral("7/20240102_2.mkv"), "saved"));
    start();
    EXPECT_FALSE(QFile::exists(pictures + QStringLiteral(".20240102_2.mkv.k2j4.tmp")));
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("7/20240102_2.mkv")));
}

} // namespace
