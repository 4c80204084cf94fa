// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's desk: the menu button, the daily keys, the status line, the restore question.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/BackupFlow.h"
#include "texts/DeskTexts.h"
#include "records/BackupContainer.h"
#include "VenuluxVersion.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolButton>

namespace {

QStringList actionNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            names << a->objectName();
    return names;
}

} // namespace

class DeskTest : public MainWindowTest
{
protected:
    // The whole line (the label itself may be cut to its width).
    QString statusText() const { return w->StatusLine->toolTip(); }
};

// Every command of the hidden pop-up menus is on a button anybody sees, in the window.
TEST_F(DeskTest, MenuButtonOffersEveryCommand)
{
    start("enu");
    w->show();
    auto *button = find<QToolButton>("MenuButton");
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(w->rect().contains(QRect(button->mapTo(w, QPoint()), button->size())));
    EXPECT_EQ(w->childAt(button->mapTo(w, button->rect().center())), button);
    EXPECT_FALSE(button->accessibleName().isEmpty());
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Backup")));

    EXPECT_EQ(actionNames(w->DeskMenu),
              (QStringList{"N1", "N2", "CameraSettings1", "Undo1", "Language1", "Report1", "About1"}));
    const QAction *language = find<QAction>("Language1");
    ASSERT_NE(language->menu(), nullptr);
    EXPECT_EQ(actionNames(language->menu()), (QStringList{"gb", "tw", "English1"}));

    // About names the version; a language says when it takes effect.
    find<QAction>("About1")->trigger();
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_TRUE(ui::TestScript::boxes().back().text.contains(QStringLiteral(VENULUX_VERSION)));
    find<QAction>("tw")->trigger();
    EXPECT_EQ(ui::TestScript::boxes().back().text, DisplayText(sLanguageNextStart));
    EXPECT_EQ(ReadLanguageCode(), "cht");
    EXPECT_TRUE(find<QAction>("tw")->isChecked());
}

// Tab goes round the controls in sight in the desk's order: the client fields from the strip,
// the search fields into the results, the comparison's two day lists. The order is the order the
// window's chapters make their controls in.
TEST_F(DeskTest, TabGoesRoundInTheDesksOrder)
{
    start("enu");
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto tabs = [this](int count) {
        QStringList names;
        for (int n = 0; n < count; ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        return names.join(QLatin1Char(' ')).toStdString();
    };
    w->Panel1->setFocus();
    EXPECT_EQ(tabs(5), "Edit1 Edit2 Edit3 Edit4 Panel1");

    w->JvTransparentButton5Click(); // the search overlay
    ASSERT_TRUE(w->Edit5->hasFocus());
    EXPECT_EQ(tabs(3), "Edit6 JvDBUltimGrid1 Edit5");
    w->JvTransparentButton10Click();

    // A stored client with two days, so that the comparison opens.
    TDm &dm = *station_->dm;
    dm.SaveClient({0, QStringLiteral("T1"), QStringLiteral("Tab"), {}, {}});
    for (const QDate &day : {QDate(2024, 1, 2), QDate(2024, 1, 3)})
        dm.StoreDayPictures(dm.CurId(), day, {{1, QImage(8, 8, QImage::Format_RGB32), true, {}}});
    w->JvTransparentButton12Click();
    ASSERT_TRUE(w->Panel5->isVisible());
    w->JvComboBox1->setFocus();
    EXPECT_EQ(tabs(4), "JvComboBox2 CheckBox1 CheckBox7 ReportButton");
}

// The daily commands answer their keys as their buttons do, and not while an overlay covers them.
TEST_F(DeskTest, KeysDoWhatTheButtonsDo)
{
    start("enu");
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    static const struct {
        const char *button;
        const char *keys;
    } tips[] = {
        {"JvTransparentButton7", "Ctrl+S"}, {"JvTransparentButton5", "Ctrl+F"},
        {"JvTransparentButton4", "Ctrl+N"}, {"JvTransparentButton6", "Ctrl+H"},
        {"JvTransparentButton12", "Ctrl+K"},
    };
    for (const auto &t : tips)
        EXPECT_TRUE(find<QWidget>(t.button)->toolTip().endsWith(QStringLiteral("(%1)").arg(t.keys)))
            << t.button;

    // Save with empty fields asks for the number and name, as the button does.
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes().back().text, DisplayText(sNeedIdAndName));

    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w->Panel3->isVisible());
    EXPECT_TRUE(w->Edit5->hasFocus());
    // The strip is blocked under the search: its keys do nothing.
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(w->Panel3->isVisible());

    // Every field and button has a name a screen reader can say.
    for (QWidget *control : w->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(control) || qobject_cast<TJvTransparentButton *>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }
    EXPECT_EQ(w->Edit2->accessibleName(), QStringLiteral("Name"));
}

// The status line tells the last save and how old the last backup is, with a reminder once it is
// as old as the setting says.
TEST_F(DeskTest, StatusLineTellsTheLastSaveAndBackup)
{
    start("enu");
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusNothingSaved)));
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusNoBackup) + QLatin1Char(' ') +
                                      DisplayText(sStatusBackupDue)));
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusStoreLocal)));
    EXPECT_TRUE(waitForLivePicture());
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusCameraLive)));

    w->Edit1->setText(QStringLiteral("A-17"));
    w->Edit2->setText(QStringLiteral("Lin"));
    ui::TestScript::queueAnswer(ui::Answer::Yes); // save without pictures
    click("JvTransparentButton7");
    EXPECT_TRUE(statusText().contains(
        DisplayText(sStatusSaved)
            .arg(QStringLiteral("A-17 Lin"), QTime::currentTime().toString(QStringLiteral("HH:mm")))))
        << statusText().toStdString();

    w->noteBackupMade();
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusBackupToday)));
    EXPECT_FALSE(statusText().contains(DisplayText(sStatusBackupDue)));

    static const struct {
        int daysAgo;
        const char *setting; // BackupReminderDays=, nullptr: none
        bool due;
    } cases[] = {
        {6, nullptr, false}, {7, nullptr, true}, {12, "14", false}, {14, "14", true}, {3, "x", false},
    };
    const QString key = QStringLiteral("software\\tavo\\vx\\Backup");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.daysAgo << " days, setting " << (c.setting ? c.setting : "none"));
        {
            QSettings conf(prog_->folder() + QStringLiteral("venulux.conf"), QSettings::IniFormat);
            if (c.setting)
                conf.setValue(QStringLiteral("Desk/BackupReminderDays"), QString::fromLatin1(c.setting));
            else
                conf.remove(QStringLiteral("Desk"));
        }
        registry::writeString(key, QDir::cleanPath(Dm->DataFolder()),
                              QDateTime::currentDateTime().addDays(-c.daysAgo).toString(Qt::ISODate));
        w->updateStatusLine();
        EXPECT_TRUE(statusText().contains(DisplayText(sStatusBackupDays).arg(c.daysAgo)));
        EXPECT_EQ(statusText().contains(DisplayText(sStatusBackupDue)), c.due);
    }
}

// A backup from the menu closes the tables and reopens them: the line says so at once, not a
// minute later.
TEST_F(DeskTest, StatusLineFollowsTheTablesThroughABackup)
{
    start("enu");
    ui::TestScript::queueFileName(prog_->folder() + QStringLiteral("desk.backup"));
    find<QAction>("N1")->trigger();
    ASSERT_TRUE(QFileInfo::exists(prog_->folder() + QStringLiteral("desk.backup")));
    EXPECT_TRUE(Dm->TablesOpen());
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusBackupToday))) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(DisplayText(sStatusStoreLocal))) << statusText().toStdString();
}

// The restore question keeps its text and adds what a restore really does, with the number of
// pictures the backup does not hold.
TEST_F(DeskTest, RestoreQuestionTellsWhatStaysInTheFolder)
{
    start("enu");
    const QString data = prog_->dataFolder();
    ASSERT_TRUE(QDir().mkpath(data + "pics/1"));
    ASSERT_TRUE(testsupport::writeFile(data + "pics/1/20240102_1.jpg", "old"));
    const QString backup = prog_->folder() + "old.backup";
    Dm->CloseAllTables();
    records::PackFolder(data, records::Subfolders::Include, backup);
    Dm->ReopenTables();
    ASSERT_TRUE(QDir().mkpath(data + "pics/2"));
    ASSERT_TRUE(testsupport::writeFile(data + "pics/1/20240103_1.jpg", "new"));
    ASSERT_TRUE(testsupport::writeFile(data + "pics/2/20240103_4.jpg", "new"));
    EXPECT_EQ(PicturesNotInBackup(backup, data), 2);
    EXPECT_EQ(PicturesNotInBackup(prog_->folder() + "missing.backup", data), -1);

    ui::TestScript::queueFileName(backup);
    ui::TestScript::queueAnswer(ui::Answer::No);
    find<QAction>("N2")->trigger();
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    const QString question = ui::TestScript::boxes().back().text;
    EXPECT_TRUE(question.startsWith(DisplayText(sRestoreDirExists)));
    EXPECT_TRUE(question.endsWith(DisplayText(sRestoreWhatHappens).arg(2)));
    EXPECT_TRUE(QFile::exists(data + "pics/2/20240103_4.jpg")) << "No changes nothing";
}
