// SPDX-License-Identifier: GPL-2.0-or-later
// The client strip: saving with its checks, the search overlay, loading and deleting a client.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "platform/shell/Trash.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The fixture adds row counts read straight from the database and helpers that type or store a
// client through the strip's buttons.
class ClientsTest : public MainWindowTest
{
protected:
    int countRows(const QString &sql)
    {
        // count(*) always returns one row, so the helper reads cell 0,0 as the answer.
        TQuery q(Dm->Database1);
        q.SetSQL({sql});
        q.Open();
        const int n = q.RowValue(0, 0).toInt();
        q.Close();
        return n;
    }
    // cust holds one row per client, and vx holds one row per stored picture.
    int clientRows() { return countRows(QStringLiteral("select count(*) from cust")); }
    int pictureRows() { return countRows(QStringLiteral("select count(*) from vx")); }

    // All four edits are set every time, so the empty defaults clear any address or phone left
    // over from an earlier client.
    void typeClient(const QString &no, const QString &name, const QString &addr = QString(),
                    const QString &tel = QString())
    {
        w->Edit1->setText(no);
        w->Edit2->setText(name);
        w->Edit3->setText(addr);
        w->Edit4->setText(tel);
    }

    // Stores a client without pictures (the question answered Yes).
    int storeClient(const QString &no, const QString &name)
    {
        click("JvTransparentButton4");
        typeClient(no, name);
        // The answer is queued before the click, because saving without pictures asks a question
        // that the script must answer.
        ui::TestScript::queueAnswer(ui::Answer::Yes);
        click("JvTransparentButton7");
        // After the save, CurId is the id the new row received.
        return Dm->CurId();
    }
};

TEST_F(ClientsTest, NewClientWithPicturesInSlotsOneAndFiveIsStored)
{
    start();
    takePicture(1);
    takePicture(5);
    typeClient(QStringLiteral("M-0001"), QStringLiteral("王小明"), QStringLiteral("台北市"),
               QStringLiteral("02-1234"));
    click("JvTransparentButton7");

    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Saving successfully")});
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Information);
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_GT(Dm->CurId(), 0);
    EXPECT_EQ(Dm->CurrentClient().name, QStringLiteral("王小明"));
    EXPECT_EQ(w->Label9->text(), QStringLiteral("Old Client"));
    EXPECT_TRUE(w->JvTransparentButton4->isEnabled());
    EXPECT_EQ(clientRows(), 1);
    // Two filled slots give two picture rows.
    EXPECT_EQ(pictureRows(), 2);

    const QDate today = QDate::currentDate();
    // Every slot is checked, so a picture in a slot other than 1 or 5 would fail the test as well.
    for (int n = 1; n <= TFm_main::kSlotCount; ++n) {
        const bool filled = n == 1 || n == 5;
        EXPECT_EQ(QFile::exists(Dm->PicturePath(Dm->CurId(), today, n)), filled) << n;
        // The refresh shows the stored pictures again, decoded from their files.
        EXPECT_EQ(w->JvSpecialImage[n]->hasPicture(), filled) << n;
    }
    EXPECT_EQ(records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), today, 5)).size(), QSize(640, 480));

    // A second save the same day keeps one row per slot and rewrites the files.
    ui::TestScript::clear();
    click("JvTransparentButton7");
    EXPECT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_EQ(pictureRows(), 2);
    EXPECT_EQ(clientRows(), 1);
}

TEST_F(ClientsTest, RefreshShowsTheGoodPicturesAndReportsADamagedOne)
{
    start();
    takePicture(2);
    takePicture(4);
    typeClient(QStringLiteral("D-1"), QStringLiteral("Damaged"));
    click("JvTransparentButton7");
    ASSERT_FALSE(Dm->IsNewClient());
    // Slot 2's stored file is overwritten with bytes that do not decode as a JPEG.
    ASSERT_TRUE(testsupport::writeFile(Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 2),
                                       QByteArray("not a jpeg")));
    takePicture(5); // unsaved: the refresh drops it
    ui::TestScript::clear();

    // The refresh reloads from storage. Slot 4 decodes, slot 2 fails and is reported once, and
    // slot 5 is emptied because nothing stored backs it.
    w->RefreshClientView();
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[5]->hasPicture());
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    // Led by a text of the operator's language, then the file concerned.
    EXPECT_TRUE(ui::TestScript::boxes()[0].text.startsWith(DisplayText(sPicturesUnreadable)));
    EXPECT_TRUE(ui::TestScript::boxes()[0].text.contains(
        QFileInfo(Dm->PicturePath(Dm->CurId(), QDate::currentDate(), 2)).fileName()));
}

TEST_F(ClientsTest, SaveRefusalsStoreNothing)
{
    start();
    // An existing client numbered TAKEN is needed for the number-in-use case.
    const int existing = storeClient(QStringLiteral("TAKEN"), QStringLiteral("First"));
    ASSERT_GT(existing, 0);
    click("JvTransparentButton4"); // a new client again

    static const struct {
        const char *what;
        const char *no;
        const char *name;
        bool picture;
        const char *expectedBox;
    } cases[] = {
        {"no member number", "", "Lin", true, "Please input a client's ID and name"},
        {"no name", "N-1", "", true, "Please input a client's ID and name"},
        {"number in use", "TAKEN", "Second", true, "ID is exist, Please input another ID."},
        {"no pictures, answered No", "N-2", "Wu", false,
         "You don't have any images. Are you sure to save client's data."},
    };
    // A single picture is taken before the loop. Only the last case clears the slots, so the cases
    // that need a picture must come before it.
    takePicture(4);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui::TestScript::clear();
        if (!c.picture)
            w->ClearSlots();
        typeClient(QString::fromUtf8(c.no), QString::fromUtf8(c.name));
        // No is queued in every round, but only the case with no pictures asks a question.
        ui::TestScript::queueAnswer(ui::Answer::No);
        click("JvTransparentButton7");
        EXPECT_EQ(boxTexts(), std::vector<QString>{QString::fromUtf8(c.expectedBox)});
        EXPECT_TRUE(Dm->IsNewClient());
        // The only client stays the TAKEN one, and because it was stored without pictures, vx
        // stays empty.
        EXPECT_EQ(clientRows(), 1);
        EXPECT_EQ(pictureRows(), 0);
        EXPECT_EQ(w->Edit1->text(), QString::fromUtf8(c.no)); // the edits stay as typed
    }
}

TEST_F(ClientsTest, SearchListsAllOrMatchingNamesAndDoubleClickLoads)
{
    start();
    // The clients are stored out of member-number order, so the listing below shows that the
    // search sorts them.
    storeClient(QStringLiteral("B2"), QStringLiteral("Chen Mei"));
    storeClient(QStringLiteral("A1"), QStringLiteral("Lin Hao"));
    const int chenLi = storeClient(QStringLiteral("C3"), QStringLiteral("Chen Li"));
    click("JvTransparentButton4");

    // The search overlay opens at 24,186 and disables the strip until a client is loaded.
    click("JvTransparentButton5");
    EXPECT_FALSE(w->Panel3->isHidden());
    EXPECT_EQ(w->Panel3->pos(), QPoint(24, 186));
    EXPECT_FALSE(w->Panel1->isEnabled());
    EXPECT_EQ(w->JvDBUltimGrid1->rowCount(), 0);

    // A double click before any search loads nothing.
    w->JvDBUltimGrid1DblClick();
    EXPECT_TRUE(Dm->IsNewClient());
    EXPECT_FALSE(w->Panel3->isHidden());

    // Sorted by member number, the rows are A1, B2, C3, so row 2 holds Chen Li.
    click("JvTransparentButton9"); // both fields empty: everyone, by member number
    ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 3);
    EXPECT_EQ(w->JvDBUltimGrid1->cellText(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(w->JvDBUltimGrid1->cellText(2, 1), QStringLiteral("Chen Li"));

    // "Chen" matches B2 and C3; row 1 is therefore C3, Chen Li.
    w->Edit6->setText(QStringLiteral("Chen"));
    click("JvTransparentButton9");
    ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 2);
    EXPECT_EQ(w->JvDBUltimGrid1->cellText(0, 0), QStringLiteral("B2"));

    w->JvDBUltimGrid1->setCurrentCell(1, 0);
    // Emitting the grid's signal takes the same path as a real double click: the overlay closes,
    // the strip is enabled again and the client is loaded.
    Q_EMIT w->JvDBUltimGrid1->cellDoubleClicked(1, 0);
    EXPECT_TRUE(w->Panel3->isHidden());
    EXPECT_TRUE(w->Panel1->isEnabled());
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_EQ(Dm->CurId(), chenLi);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("C3"));
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("Chen Li"));
    EXPECT_EQ(w->Label9->text(), QStringLiteral("Old Client"));
    EXPECT_TRUE(w->JvTransparentButton4->isEnabled());
}

// Save writes the pictures before their rows: a failure on the way leaves at worst a file without
// its row, never a row without its file.
TEST_F(ClientsTest, AFailedSaveLeavesNoPictureRowWithoutItsFile)
{
    start();
    const QDate today = QDate::currentDate();
    // The order of the cases matters. The first installs a trigger, and the second removes it so
    // that only the folder fails.
    static const struct {
        const char *what;
        std::function<void(int id)> spoil;
        bool fileWritten;
    } cases[] = {
        {"picture rows refused",
         [](int) {
             // The trigger aborts every insert into vx, so the save fails after the picture file
             // is already written.
             Dm->Database1->exec(QStringLiteral(
                 "CREATE TRIGGER vx.refuse BEFORE INSERT ON vx BEGIN SELECT RAISE(ABORT, 'refused'); END"));
         },
         true},
        {"picture folder cannot be made",
         [](int id) {
             Dm->Database1->exec(QStringLiteral("DROP TRIGGER IF EXISTS vx.refuse"));
             // The client's folder is deleted and a plain file is put at its path, minus the
             // path's last character, so the folder cannot be made and no picture is written.
             QDir(Dm->ClientPictureFolder(id)).removeRecursively();
             testsupport::writeFile(Dm->ClientPictureFolder(id).chopped(1), QByteArray("in the way"));
         },
         false},
    };
    // The client is stored once without pictures; both failing saves then update that same id.
    const int id = storeClient(QStringLiteral("F-1"), QStringLiteral("Failing"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(id);
        takePicture(3);
        ui::TestScript::clear();
        click("JvTransparentButton7");
        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
        EXPECT_EQ(countBoxes(sSaveOk), 0);
        // Neither failure leaves a picture row, and a file is left behind only when the rows were
        // the part that failed.
        EXPECT_EQ(pictureRows(), 0);
        EXPECT_EQ(QFile::exists(Dm->PicturePath(id, today, 3)), c.fileWritten);
    }
}

// The search grid lists the query's rows as the operator scrolls to them, a page at a time, and
// a row far down still loads its own client.
TEST_F(ClientsTest, SearchGridReadsFurtherRowsAsItIsScrolled)
{
    start();
    {
        // The 130 clients are inserted straight into the database in one transaction with a cached
        // statement. reset lets the same statement be bound and stepped again.
        records::SqlCipherDb &db = *Dm->Database1;
        records::Transaction t(db);
        records::Statement &st =
            db.cached(QStringLiteral("insert into cust (C_No, C_Name) values (?1, ?2)"));
        for (int i = 0; i < 130; ++i) {
            // Zero-padded numbers, S000 to S129, sort by member number in the same order they were
            // inserted.
            st.bind(1, QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')));
            st.bind(2, QStringLiteral("Client %1").arg(i));
            st.step();
            st.reset();
        }
        t.commit();
    }
    click("JvTransparentButton5");
    click("JvTransparentButton9");
    TJvDBUltimGrid *grid = w->JvDBUltimGrid1;
    const int firstPage = grid->rowCount();
    // The first page holds more than 16 rows but fewer than 130, so reaching the rest needs
    // fetchMore.
    EXPECT_GT(firstPage, 16); // at least a screen
    EXPECT_LT(firstPage, 130);
    EXPECT_EQ(grid->currentRow(), 0);
    while (grid->model()->canFetchMore(QModelIndex()))
        grid->model()->fetchMore(QModelIndex()); // what scrolling to the end does
    ASSERT_EQ(grid->rowCount(), 130);
    EXPECT_EQ(grid->cellText(129, 0), QStringLiteral("S129"));
    EXPECT_EQ(grid->cellText(129, 1), QStringLiteral("Client 129"));

    // Row 120 exists only after the fetches above, and it must load S120, not a row from the first
    // page.
    grid->setCurrentCell(120, 0);
    Q_EMIT grid->cellDoubleClicked(120, 0);
    EXPECT_EQ(Dm->CurrentClient().no, QStringLiteral("S120"));
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("Client 120"));
}

TEST_F(ClientsTest, DeletingAStoredClientTrashesPicturesAndRowsOnlyTheirs)
{
    start();
    takePicture(2);
    typeClient(QStringLiteral("KEEP"), QStringLiteral("Keeper"));
    click("JvTransparentButton7");
    const int keeper = Dm->CurId();

    click("JvTransparentButton4");
    takePicture(6);
    typeClient(QStringLiteral("GONE"), QStringLiteral("Leaver"));
    click("JvTransparentButton7");
    const int leaver = Dm->CurId();
    ASSERT_EQ(pictureRows(), 2);
    // A client's pictures live in PictureFolder followed by the client's id.
    const QString folder = Dm->PictureFolder() + QString::number(leaver);
    ASSERT_TRUE(QDir(folder).exists());

    ui::TestScript::clear();
    // Answering No to the confirmation must leave both clients in place.
    ui::TestScript::queueAnswer(ui::Answer::No);
    click("JvTransparentButton8");
    EXPECT_EQ(boxTexts(), std::vector<QString>{
                              QStringLiteral("Are you sure to delete a client's information?")});
    EXPECT_EQ(clientRows(), 2); // No: nothing deleted

    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton8");
    EXPECT_EQ(clientRows(), 1);
    EXPECT_EQ(pictureRows(), 1);
    EXPECT_FALSE(QDir(folder).exists());
    // The deleted folder is found in the home trash, under files, named by id, member number and
    // name.
    EXPECT_TRUE(QDir(shell::homeTrashFolder() + QStringLiteral("/files/") +
                     QString::number(leaver) + QStringLiteral(" GONE Leaver"))
                    .exists());
    EXPECT_TRUE(QFile::exists(Dm->PicturePath(keeper, QDate::currentDate(), 2)));
    // After the delete the strip is reset to an empty new client with no slot pictures.
    EXPECT_TRUE(Dm->IsNewClient());
    EXPECT_TRUE(w->ClientFieldsEmpty());
    EXPECT_TRUE(w->NoSlotPictures());
    EXPECT_EQ(w->Label9->text(), QStringLiteral("New Client"));
}

TEST_F(ClientsTest, BackupAndRestoreFromThePanelMenuShowTheFirstClientAfterwards)
{
    start();
    takePicture(1);
    typeClient(QStringLiteral("R-1"), QStringLiteral("Restored"));
    click("JvTransparentButton7");
    const int stored = Dm->CurId();
    const QString backup = testsupport::homeFolder() + QStringLiteral("/station.backup");

    ui::TestScript::clear();
    // The queued file name answers the file dialog that the N1 backup item opens.
    ui::TestScript::queueFileName(backup);
    w->N1->trigger();
    EXPECT_EQ(countBoxes(sBackupOk), 1);
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_TRUE(Dm->TablesOpen());

    click("JvTransparentButton4"); // the screen shows a new client until the restore
    ui::TestScript::clear();
    ui::TestScript::queueFileName(backup);
    // The restore asks whether to overwrite the existing data folder; this Yes answers that
    // question.
    ui::TestScript::queueAnswer(ui::Answer::Yes); // the data folder exists
    w->N2->trigger();
    EXPECT_EQ(countBoxes(sRestoreOk), 1);
    EXPECT_TRUE(Dm->TablesOpen());
    // After the restore the first client is shown, which here is the only one stored, together
    // with its slot 1 picture.
    EXPECT_EQ(Dm->CurId(), stored);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("R-1"));
    EXPECT_EQ(w->Label9->text(), QStringLiteral("Old Client"));
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
}

} // namespace
