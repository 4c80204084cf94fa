// SPDX-License-Identifier: GPL-2.0-or-later
// The current client, the client/picture link and the delete cascade.
#include "DmFixture.h"

namespace {

using DmClient = DmFixture;

TEST_F(DmClient, SaveNewThenSaveAgainUpdatesTheSameRow)
{
    // Id 0 marks a new client, so this save inserts a row.
    dm_->SaveClient({0, QStringLiteral("M-1"), QStringLiteral("陳美麗"), QStringLiteral("Road 1"),
                     QStringLiteral("02-1234")});
    EXPECT_FALSE(dm_->IsNewClient());
    const int id = dm_->CurId();
    EXPECT_GT(id, 0);

    records::Client changed = dm_->CurrentClient();
    changed.name = QStringLiteral("Chen Meili");
    // The id is unchanged, so this save updates that row instead of adding one: the count stays 1.
    dm_->SaveClient(changed);
    EXPECT_EQ(dm_->CurId(), id);
    EXPECT_EQ(dm_->tbCust->RecordCount(), 1);

    // Resetting gives a new, empty client with id 0.
    dm_->ResetCurrentClient();
    EXPECT_TRUE(dm_->IsNewClient());
    EXPECT_EQ(dm_->CurId(), 0);
    const records::Client &reset = dm_->CurrentClient();
    EXPECT_TRUE(reset.no.isEmpty() && reset.name.isEmpty() && reset.addr.isEmpty() && reset.tel.isEmpty());

    // Loading reads back all four fields from the stored row, including the changed name.
    ASSERT_TRUE(dm_->LoadClient(id));
    EXPECT_FALSE(dm_->IsNewClient());
    EXPECT_EQ(dm_->CurId(), id);
    EXPECT_EQ(dm_->CurrentClient().no, QStringLiteral("M-1"));
    EXPECT_EQ(dm_->CurrentClient().name, QStringLiteral("Chen Meili"));
    EXPECT_EQ(dm_->CurrentClient().addr, QStringLiteral("Road 1"));
    EXPECT_EQ(dm_->CurrentClient().tel, QStringLiteral("02-1234"));
}

TEST_F(DmClient, SavingAStoredClientOnAnEmptyTableAddsIt)
{
    // Tables reopened without a client: the current client is not new, and has no row.
    dm_->CloseAllTables();
    dm_->ReopenTables();
    // After reopening, the current client counts as stored even though no row exists; saving must
    // still add one.
    ASSERT_FALSE(dm_->IsNewClient());
    records::Client client = dm_->CurrentClient();
    client.no = QStringLiteral("E1");
    dm_->SaveClient(client);
    EXPECT_EQ(dm_->tbCust->RecordCount(), 1);
    EXPECT_GT(dm_->CurId(), 0);
}

// Picture folders are named by C_Id: a deleted client's number must never come back.
TEST_F(DmClient, ClientIdsAreNeverReused)
{
    dm_->SaveClient({0, QStringLiteral("A"), {}, {}, {}});
    const int first = dm_->CurId();
    dm_->DeleteCurrentClient();
    EXPECT_EQ(dm_->tbCust->RecordCount(), 0);
    dm_->SaveClient({0, QStringLiteral("B"), {}, {}, {}});
    // Greater, not merely different: ids keep rising across deletes.
    EXPECT_GT(dm_->CurId(), first);
}

TEST_F(DmClient, TooLongTextsAreRefusedNotCut)
{
    static const struct {
        // A member pointer lets one loop check each text field against its width.
        QString records::Client::*field;
        // Width counted in characters, not bytes.
        int width;
    } cases[] = {
        {&records::Client::no, 20},
        {&records::Client::name, 30},
        {&records::Client::addr, 60},
        {&records::Client::tel, 30},
    };
    const int id = addClient(QStringLiteral("KEEP"), QStringLiteral("Kept"));
    dm_->LoadClient(id);
    records::Client client = dm_->CurrentClient();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Counted in characters: a full field of Chinese text fits.
        client.*c.field = QString(c.width, QChar(0x9673));
        EXPECT_NO_THROW(dm_->SaveClient(client));
        // One character over the width throws rather than being cut.
        client.*c.field = QString(c.width + 1, QLatin1Char('x'));
        EXPECT_THROW(dm_->SaveClient(client), records::DbError);
        // The refused save leaves the table in Browse, with no edit left open.
        EXPECT_EQ(dm_->tbCust->State(), TDataSetState::Browse);
        client.*c.field = QString();
        // Clears the field and saves it, so the next case starts from a valid client.
        dm_->SaveClient(client);
    }
    // A refused new client adds no row either.
    dm_->ResetCurrentClient();
    // 31 characters is one over the 30 allowed for the name.
    EXPECT_THROW(dm_->SaveClient({0, {}, QString(31, QLatin1Char('n')), {}, {}}), records::DbError);
    EXPECT_TRUE(dm_->IsNewClient());
    EXPECT_EQ(dm_->tbCust->RecordCount(), 1);
    ASSERT_TRUE(dm_->tbCust->Locate(QStringLiteral("c_id"), {id}));
    // The address is empty because the loop cleared and saved each field in turn.
    EXPECT_EQ(dm_->tbCust->FieldByName(QStringLiteral("C_Addr")).AsString(), QString());
}

TEST_F(DmClient, PictureTableFollowsTheClientRow)
{
    const int a = addClient(QStringLiteral("A"), QStringLiteral("Anna"));
    const int b = addClient(QStringLiteral("B"), QStringLiteral("Bert"));
    const int c = addClient(QStringLiteral("C"), QStringLiteral("Cleo"));
    addPicture(a, QDate(2024, 1, 1), 1);
    addPicture(b, QDate(2024, 1, 1), 2);
    addPicture(b, QDate(2024, 1, 2), 3);

    static const struct {
        const int *id;
        QStringList slots;
    } cases[] = {{&a, {"1"}}, {&b, {"2", "3"}}, {&c, {}}};
    for (const auto &k : cases) {
        ASSERT_TRUE(dm_->tbCust->Locate(QStringLiteral("c_id"), {*k.id}));
        // column() gives the M_Pics values of the rows in view, in order, as strings.
        EXPECT_EQ(column(dm_->tbVx, QStringLiteral("M_Pics")), k.slots) << *k.id;
        EXPECT_EQ(dm_->tbVx->RecordCount(), k.slots.size());
    }

    // Moving the client table by First/Next moves the pictures with it.
    dm_->tbCust->First();
    EXPECT_EQ(dm_->tbVx->FieldByName(QStringLiteral("M_custid")).AsInteger(), a);
    dm_->tbCust->Next();
    EXPECT_EQ(dm_->tbVx->FieldByName(QStringLiteral("M_custid")).AsInteger(), b);

    // A new picture row belongs to the current client, and is found by its three key fields.
    dm_->tbVx->Append();
    dm_->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(QDate(2024, 5, 6));
    dm_->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(6);
    dm_->tbVx->Post();
    EXPECT_EQ(dm_->tbVx->FieldByName(QStringLiteral("M_custid")).AsInteger(), b);
    dm_->tbVx->First();
    // The three key fields together locate a single row of this client.
    EXPECT_TRUE(dm_->tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {b, QDate(2024, 5, 6), 6}));
    EXPECT_EQ(dm_->tbVx->FieldByName(QStringLiteral("M_Pics")).AsInteger(), 6);
    // a's row exists in the table but lies outside b's view.
    EXPECT_FALSE(dm_->tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {a, QDate(2024, 1, 1), 1}))
        << "rows of another client are not in view";
    // Two key fields with only one value throws DbError.
    EXPECT_THROW(dm_->tbVx->Locate(QStringLiteral("m_custid;m_date"), {b}), records::DbError);
}

TEST_F(DmClient, DeletingAClientDeletesExactlyItsPictureRows)
{
    const int keep = addClient(QStringLiteral("K"), QStringLiteral("Keep"));
    const int gone = addClient(QStringLiteral("G"), QStringLiteral("Gone"));
    for (int slot = 1; slot <= 6; ++slot)
        addPicture(gone, QDate(2024, 2, slot), slot);
    addPicture(keep, QDate(2024, 2, 1), 1);
    addPicture(keep, QDate(2024, 2, 2), 2);

    ASSERT_TRUE(dm_->LoadClient(gone));
    dm_->DeleteCurrentClient();
    EXPECT_TRUE(dm_->IsNewClient());
    EXPECT_EQ(dm_->CurId(), 0);

    EXPECT_FALSE(dm_->tbCust->Locate(QStringLiteral("c_id"), {gone}));
    EXPECT_TRUE(dm_->OpenHistoryDates(gone));
    EXPECT_FALSE(dm_->OpenHistoryDates(keep));
    ASSERT_TRUE(dm_->tbCust->Locate(QStringLiteral("c_id"), {keep}));
    // keep's two picture rows are untouched by the cascade.
    EXPECT_EQ(dm_->tbVx->RecordCount(), 2);
}

TEST_F(DmClient, AFailedDeleteLeavesClientAndPicturesInPlace)
{
    const int id = addClient(QStringLiteral("F"), QStringLiteral("Fail"));
    for (int slot = 1; slot <= 3; ++slot)
        addPicture(id, QDate(2024, 2, 1), slot);
    ASSERT_TRUE(dm_->LoadClient(id));
    // The cascade runs, then something fails before the client row goes.
    dm_->tbCust->BeforeDelete = [this](TDataSet *ds) {
        dm_->tbCustBeforeDelete(ds);
        throw records::DbError("disk full");
    };
    EXPECT_THROW(dm_->DeleteCurrentClient(), records::DbError);
    EXPECT_TRUE(dm_->tbCust->Locate(QStringLiteral("c_id"), {id}));
    EXPECT_EQ(dm_->tbVx->RecordCount(), 3);
    // The three picture rows the cascade removed are back in their first order.
    EXPECT_EQ(column(dm_->tbVx, QStringLiteral("M_Pics")), (QStringList{"1", "2", "3"}));
}

TEST_F(DmClient, DeleteWithAnotherRowCurrentOnlyResets)
{
    const int a = addClient(QStringLiteral("A"), QStringLiteral("Anna"));
    addClient(QStringLiteral("B"), QStringLiteral("Bert"));
    ASSERT_TRUE(dm_->LoadClient(a));
    // The table stands on Bert, not on the loaded Anna, so nothing is deleted and the current
    // client is only reset.
    dm_->tbCust->Last();  // tbCust stands on Bert
    dm_->DeleteCurrentClient();
    EXPECT_EQ(dm_->tbCust->RecordCount(), 2);
    EXPECT_TRUE(dm_->IsNewClient());
    EXPECT_EQ(dm_->CurId(), 0);

    // An empty table: nothing to delete, no error.
    dm_->tbCust->First();
    dm_->tbCust->Delete();
    dm_->tbCust->Delete();
    // Deleting on an empty table does nothing and raises no error.
    EXPECT_NO_THROW(dm_->DeleteCurrentClient());
}

TEST_F(DmClient, CursorEndsAndReadOnlyData)
{
    // An empty table is at both ends at once.
    EXPECT_TRUE(dm_->tbCust->Eof());
    EXPECT_TRUE(dm_->tbCust->Bof());
    addClient(QStringLiteral("1"), QString());
    addClient(QStringLiteral("2"), QString());
    addClient(QStringLiteral("3"), QString());
    dm_->tbCust->Last();
    EXPECT_TRUE(dm_->tbCust->Eof());
    EXPECT_EQ(dm_->tbCust->FieldByName(QStringLiteral("C_No")).AsString(), QStringLiteral("3"));
    // Deleting the last row moves to the one before it.
    dm_->tbCust->Delete();
    EXPECT_EQ(dm_->tbCust->FieldByName(QStringLiteral("C_No")).AsString(), QStringLiteral("2"));
    dm_->tbCust->Prior();
    // The first Prior reaches "1"; the second sets Bof and stays on "1".
    dm_->tbCust->Prior();
    EXPECT_TRUE(dm_->tbCust->Bof());
    EXPECT_EQ(dm_->tbCust->FieldByName(QStringLiteral("C_No")).AsString(), QStringLiteral("1"));

    dm_->tbCust->Edit();
    // C_Id is read-only even while editing.
    EXPECT_THROW(dm_->tbCust->FieldByName(QStringLiteral("C_Id")).SetValue(99), records::DbError);
    dm_->tbCust->Cancel();
    EXPECT_THROW(dm_->tbCust->FieldByName(QStringLiteral("NoSuchField")), records::DbError);
    dm_->SearchClients(QString(), QString());
    // The search result is read-only: editing or deleting it throws.
    EXPECT_THROW(dm_->ClientSearch().Edit(), records::DbError);
    EXPECT_THROW(dm_->ClientSearch().Delete(), records::DbError);
}

} // namespace
