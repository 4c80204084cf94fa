// SPDX-License-Identifier: GPL-2.0-or-later
// What the station does before it loses or mixes up a client's pictures, and the keys at the counter.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "platform/shell/Trash.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include <functional>

namespace {

const QDate today = QDate::currentDate();

class DataSafetyTest : public MainWindowTest
{
protected:
    void typeClient(const QString &no, const QString &name)
    {
        w->Edit1->setText(no);
        w->Edit2->setText(name);
    }

    // Saves a new client with a picture in the given slot; returns its id.
    int saveClientWithPicture(const QString &no, const QString &name, int slot = 1)
    {
        if (!Dm->IsNewClient())
            click("JvTransparentButton4");
        takePicture(slot);
        typeClient(no, name);
        click("JvTransparentButton7");
        EXPECT_FALSE(Dm->IsNewClient()) << no.toStdString();
        return Dm->CurId();
    }

    // The boxes shown for a text slot, each with its default answer.
    std::vector<ui::Answer> defaultsOf(const std::string &slot) const
    {
        std::vector<ui::Answer> answers;
        for (const ui::ShownBox &b : ui::TestScript::boxes())
            if (b.text == DisplayText(slot))
                answers.push_back(b.defaultAnswer);
        return answers;
    }

    QString trashed(const QString &name) const
    {
        return shell::homeTrashFolder() + QStringLiteral("/files/") + name;
    }
};

// The flow that gave a new client another client's pictures: back up, save a client, restore the
// older backup (its rows go, its pictures stay), save another client.
TEST_F(DataSafetyTest, ANewClientAfterARestoreNeverTakesAnIdWhosePicturesRemain)
{
    start();
    saveClientWithPicture(QStringLiteral("A-1"), QStringLiteral("Before"));
    const QString backup = testsupport::homeFolder() + QStringLiteral("/ids.backup");
    ui::TestScript::queueFileName(backup);
    w->N1->trigger();
    ASSERT_EQ(countBoxes(sBackupOk), 1);

    const int lost = saveClientWithPicture(QStringLiteral("B-2"), QStringLiteral("After"), 2);
    const QString lostPicture = Dm->PicturePath(lost, today, 2);
    const QByteArray lostBytes = testsupport::readFile(lostPicture);
    ASSERT_FALSE(lostBytes.isEmpty());

    ui::TestScript::queueFileName(backup);
    ui::TestScript::queueAnswer(ui::Answer::Yes); // restore over the data folder
    w->N2->trigger();
    ASSERT_EQ(countBoxes(sRestoreOk), 1);
    ASSERT_TRUE(QDir(Dm->ClientPictureFolder(lost)).exists()); // a restore never deletes

    const int next = saveClientWithPicture(QStringLiteral("C-3"), QStringLiteral("Third"), 1);
    EXPECT_GT(next, lost);
    EXPECT_EQ(testsupport::readFile(lostPicture), lostBytes);
    EXPECT_FALSE(QFile::exists(Dm->PicturePath(next, today, 2)));

    // Its history holds only its own day, slot 1.
    ui::TestScript::clear();
    click("JvTransparentButton6");
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());
    click("JvTransparentButton11");
}

TEST_F(DataSafetyTest, ANewClientsIdLiesAboveEveryPictureFolder)
{
    start();
    // A stray folder and one that came back from the trash under its longer name.
    ASSERT_TRUE(QDir().mkpath(Dm->PictureFolder() + QStringLiteral("7")));
    ASSERT_TRUE(QDir().mkpath(Dm->PictureFolder() + QStringLiteral("12 M-1 Wang")));
    ASSERT_TRUE(QDir().mkpath(Dm->PictureFolder() + QStringLiteral("notes")));
    const int id = saveClientWithPicture(QStringLiteral("N-1"), QStringLiteral("New"));
    EXPECT_EQ(id, 13);
    // Saving the same client again keeps its id.
    click("JvTransparentButton7");
    EXPECT_EQ(Dm->CurId(), 13);
}

TEST_F(DataSafetyTest, ALoadedClientWithEmptiedEditsIsDeletedOnlyOnYes)
{
    start();
    const int id = saveClientWithPicture(QStringLiteral("E-1"), QStringLiteral("Emptied"));
    typeClient(QString(), QString());
    ui::TestScript::clear();

    click("JvTransparentButton8"); // no answer queued: the script answers No
    EXPECT_EQ(defaultsOf(sConfirmDeleteClient), std::vector<ui::Answer>{ui::Answer::No});
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_EQ(Dm->CurId(), id);
    EXPECT_TRUE(QDir(Dm->ClientPictureFolder(id)).exists());

    // The trashed folder carries the member number and the name beside the id.
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton8");
    EXPECT_TRUE(Dm->IsNewClient());
    EXPECT_FALSE(QDir(Dm->ClientPictureFolder(id)).exists());
    EXPECT_TRUE(QDir(trashed(QString::number(id) + QStringLiteral(" E-1 Emptied"))).exists());

    // A new, empty screen is cleared without a question, unless a slot holds an unsaved picture.
    ui::TestScript::clear();
    click("JvTransparentButton8");
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    takePicture(1);
    click("JvTransparentButton8");
    EXPECT_EQ(defaultsOf(sUnsavedPictures), std::vector<ui::Answer>{ui::Answer::No});
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
}

// Every way the slots are emptied or replaced asks before an entered picture that is stored
// nowhere is dropped; No leaves everything as it was.
TEST_F(DataSafetyTest, UnsavedPicturesAreDroppedOnlyOnYes)
{
    start();
    const int stored = saveClientWithPicture(QStringLiteral("S-1"), QStringLiteral("Stored"));
    const QString backup = testsupport::homeFolder() + QStringLiteral("/unsaved.backup");
    ui::TestScript::queueFileName(backup);
    w->N1->trigger();
    ASSERT_TRUE(QFile::exists(backup));

    const auto queueBackupFile = [backup] { ui::TestScript::queueFileName(backup); };
    const struct {
        const char *what;
        std::function<void()> action;
        std::function<void()> queueAfterYes; // the flow's own dialogs
        bool clientChanges;
    } cases[] = {
        {"New client", [this] { click("JvTransparentButton4"); }, {}, true},
        {"History", [this] { click("JvTransparentButton6"); }, {}, false},
        {"load from the search",
         [this] {
             click("JvTransparentButton5");
             click("JvTransparentButton9");
             w->JvDBUltimGrid1->setCurrentCell(0, 0);
             w->JvDBUltimGrid1DblClick();
         },
         {}, false},
        {"Backup", [this] { w->N1->trigger(); }, queueBackupFile, false},
        {"Restore", [this] { w->N2->trigger(); },
         [queueBackupFile] {
             queueBackupFile();
             ui::TestScript::queueAnswer(ui::Answer::Yes);
         },
         false},
        {"Exit", [this] { click("JvTransparentButton1"); }, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The stored client again, with today's picture and one entered but not saved.
        if (w->Panel3->isVisible())
            click("JvTransparentButton10");
        if (w->Panel4->isVisible())
            click("JvTransparentButton11");
        if (Dm->CurId() != stored) {
            ASSERT_TRUE(Dm->LoadClient(stored));
            w->RefreshClientView();
        }
        takePicture(3);
        ui::TestScript::clear();

        ui::TestScript::queueAnswer(ui::Answer::No);
        c.action();
        EXPECT_EQ(defaultsOf(sUnsavedPictures), std::vector<ui::Answer>{ui::Answer::No});
        EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
        EXPECT_TRUE(ui::TestScript::dialogs().empty());
        EXPECT_TRUE(w->JvSpecialImage[3]->hasPicture());
        EXPECT_TRUE(w->HasUnsavedPictures());
        EXPECT_EQ(Dm->CurId(), stored);
        EXPECT_TRUE(w->isVisible());

        if (QByteArray(c.what) == "Exit")
            continue; // Yes would close the window
        ui::TestScript::clear();
        ui::TestScript::queueAnswer(ui::Answer::Yes);
        if (c.queueAfterYes)
            c.queueAfterYes();
        c.action();
        EXPECT_EQ(countBoxes(sUnsavedPictures), 1);
        EXPECT_FALSE(w->HasUnsavedPictures());
        EXPECT_EQ(Dm->IsNewClient(), c.clientChanges);
    }
}

TEST_F(DataSafetyTest, StoredPicturesAndTheComparisonOverlayAskNothing)
{
    start();
    saveClientWithPicture(QStringLiteral("P-1"), QStringLiteral("Pictures"));
    ui::TestScript::clear();
    EXPECT_FALSE(w->HasUnsavedPictures()); // shown again from the file

    // The comparison overlay leaves the slots as they are, an unsaved picture included.
    takePicture(4);
    click("JvTransparentButton12");
    click("JvTransparentButton13");
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
    EXPECT_TRUE(ui::TestScript::boxes().empty());

    // Once saved, a new client drops nothing that is not stored.
    click("JvTransparentButton7");
    ui::TestScript::clear();
    click("JvTransparentButton4");
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(w->NoSlotPictures());
}

TEST_F(DataSafetyTest, TheSlotMenuMovesTheFileToTheTrashUnderTheClientsName)
{
    start();
    const int id = saveClientWithPicture(QStringLiteral("T-1"), QStringLiteral("Trash"), 2);
    const QString path = Dm->PicturePath(id, today, 2);
    const QByteArray bytes = testsupport::readFile(path);

    w->PopupMenu1Popup(w->JvSpecialImage[2]);
    w->Delete1->trigger();
    EXPECT_FALSE(QFile::exists(path));
    const QString name = QStringLiteral("T-1 Trash ") + QFileInfo(path).fileName();
    EXPECT_EQ(testsupport::readFile(trashed(name)), bytes);
    const QByteArray info = testsupport::readFile(shell::homeTrashFolder() + QStringLiteral("/info/") +
                                                  name + QStringLiteral(".trashinfo"));
    // The record names the place it came from, not the name it has in the trash.
    EXPECT_TRUE(info.contains("\nPath=" + shell::trashInfoPath(path) + "\n")) << info.toStdString();

    // The same picture deleted again keeps the first one in the trash.
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    w->RefreshClientView();
    w->PopupMenu1Popup(w->JvSpecialImage[2]);
    w->Delete1->trigger();
    EXPECT_FALSE(QFile::exists(path));
    const QStringList inTrash = QDir(shell::homeTrashFolder() + QStringLiteral("/files"))
                                    .entryList({QStringLiteral("T-1 Trash *")}, QDir::Files);
    EXPECT_EQ(inTrash.size(), 2) << inTrash.join(QLatin1Char(',')).toStdString();
}

TEST_F(DataSafetyTest, EnterSearchesAndLoadsAResult)
{
    start();
    saveClientWithPicture(QStringLiteral("K-1"), QStringLiteral("Keys"));
    click("JvTransparentButton4");

    click("JvTransparentButton5");
    ASSERT_EQ(w->focusWidget(), w->Edit5);
    w->Edit5->setText(QStringLiteral("K-"));
    pressKey(Qt::Key_Return);
    waitForFreeze();
    ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 1);
    EXPECT_TRUE(w->Panel3->isVisible());
    EXPECT_FALSE(w->isFrozen()); // the key froze nothing

    w->JvDBUltimGrid1->setFocus();
    w->JvDBUltimGrid1->setCurrentCell(0, 0);
    pressKey(Qt::Key_Enter);
    EXPECT_FALSE(w->Panel3->isVisible());
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("K-1"));
}

TEST_F(DataSafetyTest, EnterInAClientFieldMovesOnAndFreezesNothing)
{
    start();
    ASSERT_TRUE(waitForLivePicture());
    static const struct {
        const char *from;
        const char *to;
    } order[] = {{"Edit1", "Edit2"}, {"Edit2", "Edit3"}, {"Edit3", "Edit4"}, {"Edit4", "Edit1"}};
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        for (const auto &o : order) {
            SCOPED_TRACE(std::string(o.from) + (key == Qt::Key_Enter ? " Enter" : " Return"));
            auto *from = find<QLineEdit>(o.from);
            from->setFocus();
            from->setText(QStringLiteral("typed"));
            pressKey(key);
            waitForFreeze();
            EXPECT_EQ(w->focusWidget(), find<QLineEdit>(o.to));
            EXPECT_FALSE(w->isFrozen()) << "froze";
            EXPECT_TRUE(w->VideoCapture1->Previewing());
            EXPECT_EQ(from->text(), QStringLiteral("typed"));
            // The next field keeps what it holds: nothing selected for the next key to replace.
            EXPECT_FALSE(find<QLineEdit>(o.to)->hasSelectedText());
        }
    }
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(DataSafetyTest, EscapeLeavesTheOpenOverlay)
{
    start();
    saveClientWithPicture(QStringLiteral("E-1"), QStringLiteral("Escape"));
    static const struct {
        const char *opener;
        const char *overlay;
    } overlays[] = {{"JvTransparentButton5", "Panel3"},   // search
                    {"JvTransparentButton6", "Panel4"},   // history
                    {"JvTransparentButton12", "Panel5"}}; // comparison
    for (const auto &o : overlays) {
        SCOPED_TRACE(o.overlay);
        click(o.opener);
        auto *overlay = find<QWidget>(o.overlay);
        ASSERT_TRUE(overlay->isVisible());
        ASSERT_FALSE(w->Panel1->isEnabled());
        pressKey(Qt::Key_Escape);
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_TRUE(w->Panel1->isEnabled());
        EXPECT_EQ(w->focusWidget(), w->Panel1);
    }
    // The history overlay gave the slots back to today, as its Leave button does.
    EXPECT_EQ(w->slotsDay(), today);
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());

    // With nothing open, Escape changes nothing.
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(w->Panel1->isEnabled());
    EXPECT_FALSE(w->isFrozen());
}

TEST_F(DataSafetyTest, DownGoesFromTheSearchFieldsIntoTheResults)
{
    start();
    saveClientWithPicture(QStringLiteral("D-1"), QStringLiteral("Down one"));
    saveClientWithPicture(QStringLiteral("D-2"), QStringLiteral("Down two"));
    click("JvTransparentButton4");

    for (const char *field : {"Edit5", "Edit6"}) {
        SCOPED_TRACE(field);
        click("JvTransparentButton5");
        auto *edit = find<QLineEdit>(field);
        edit->setFocus();
        // No results yet: the key stays with the field.
        pressKey(Qt::Key_Down);
        EXPECT_EQ(w->focusWidget(), edit);

        w->Edit5->setText(QStringLiteral("D-"));
        click("JvTransparentButton9");
        ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 2);
        edit->setFocus();
        pressKey(Qt::Key_Down);
        EXPECT_EQ(w->focusWidget(), w->JvDBUltimGrid1);
        EXPECT_EQ(w->JvDBUltimGrid1->currentRow(), 0);
        // From there the arrows and Enter work the list.
        pressKey(Qt::Key_Down);
        ASSERT_EQ(w->JvDBUltimGrid1->currentRow(), 1);
        const QString second = w->JvDBUltimGrid1->cellText(1, 0);
        pressKey(Qt::Key_Return);
        EXPECT_FALSE(w->Panel3->isVisible());
        EXPECT_EQ(w->Edit1->text(), second);
        click("JvTransparentButton4");
    }
    EXPECT_FALSE(w->isFrozen());
}

TEST_F(DataSafetyTest, AThumbnailClickLeavesTheSlotSelectionAlone)
{
    start();
    saveClientWithPicture(QStringLiteral("M-1"), QStringLiteral("Moves"), 4);
    w->SelectSlot(4);
    click("JvTransparentButton12");
    Q_EMIT w->JvSpecialImage[11]->clicked(w->JvSpecialImage[11]);
    EXPECT_EQ(w->SelectedImage, w->JvSpecialImage[4]);
    // A slot pane still selects.
    Q_EMIT w->JvSpecialImage[5]->clicked(w->JvSpecialImage[5]);
    EXPECT_EQ(w->SelectedImage, w->JvSpecialImage[5]);
}

// Tables that did not open: the operator is told what to do, in the chosen language.
TEST_F(DataSafetyTest, ClosedTablesTellTheOperatorToRestore)
{
    QFile::remove(prog_->dataFolder() + QStringLiteral("cust.db"));
    start("cht");
    ASSERT_FALSE(Dm->TablesOpen());
    ui::TestScript::clear();
    typeClient(QStringLiteral("X-1"), QStringLiteral("Closed"));
    ui::TestScript::queueAnswer(ui::Answer::Yes); // save without pictures
    testsupport::LogCounter log;
    click("JvTransparentButton7");
    EXPECT_EQ(countBoxes(sTablesClosed), 1);
    EXPECT_TRUE(DisplayText(sTablesClosed).contains(DisplayText(sRestore)));
    // Whoever services the station finds the refusal in the log as well.
    EXPECT_EQ(log.count("venulux.app", QtWarningMsg, QStringLiteral("tables are closed")), 1);
}

} // namespace
