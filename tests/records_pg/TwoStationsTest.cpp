// SPDX-License-Identifier: GPL-2.0-or-later
// Two stations on one server: row versions refuse stale saves whole; a lost connection comes back.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <optional>

using records::pg::Client;
using records::pg::StoreError;
using Kind = StoreError::Kind;

class TwoStations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db_.ok()) << qPrintable(db_.error());
        first_.emplace(db_.settings());
        second_.emplace(db_.settings());
        first_->init();
        second_->open();
    }

    pgtest::TestDatabase db_;
    std::optional<records::pg::PgStore> first_, second_;
};

TEST_F(TwoStations, AStaleSaveIsRefusedAndStoresNothing)
{
    Client c;
    c.no = QStringLiteral("T1");
    c.name = QStringLiteral("Tom");
    const Client atFirst = first_->saveClient(c);
    // The second station finds at once what the first saved.
    const auto found = second_->searchClients(QString(), QStringLiteral("tom"));
    ASSERT_EQ(found.size(), 1u);
    Client atSecond = found[0];

    atSecond.tel = QStringLiteral("555");
    atSecond = second_->saveClient(atSecond);

    Client mine = atFirst;
    mine.name = QStringLiteral("Thomas");
    const QDate day(2026, 4, 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                first_->saveClient(mine);
            else
                first_->storeDayPictures(mine, day, {{1, QByteArray("\xff\xd8 jpeg", 7)}});
            ADD_FAILURE() << "stale save " << attempt << " stored";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), Kind::Changed) << e.what();
            EXPECT_TRUE(e.refused());
        }
    }
    const Client now = *second_->clientById(atFirst.id);
    EXPECT_EQ(now.name, QStringLiteral("Tom"));
    EXPECT_EQ(now.tel, QStringLiteral("555"));
    EXPECT_TRUE(second_->days(atFirst.id).empty());

    // Pictures stored at one station do not make the other's copy stale; a deleted client does.
    second_->storeDayPictures(now, day, {{2, QByteArray("\xff\xd8 two", 6)}});
    Client reloaded = *first_->clientById(atFirst.id);
    EXPECT_NO_THROW(reloaded = first_->storeDayPictures(reloaded, day, {{1, QByteArray("\xff\xd8 one", 6)}}));
    EXPECT_EQ(first_->dayPictures(atFirst.id, day).size(), 2u);

    Client stale = reloaded;
    stale.name = QStringLiteral("Thomas");
    EXPECT_TRUE(second_->deleteClient(*second_->clientById(atFirst.id)));
    try {
        first_->saveClient(stale);
        ADD_FAILURE() << "a deleted client was saved again";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Deleted) << e.what();
    }
    EXPECT_FALSE(second_->clientById(atFirst.id).has_value());
}

TEST_F(TwoStations, DeletingAClientChangedElsewhereIsRefused)
{
    Client c;
    c.no = QStringLiteral("D1");
    const Client atFirst = first_->saveClient(c);
    Client atSecond = *second_->clientById(atFirst.id);
    atSecond.name = QStringLiteral("Dora");
    second_->saveClient(atSecond);
    try {
        first_->deleteClient(atFirst);
        ADD_FAILURE() << "deleted";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Changed);
    }
    EXPECT_TRUE(second_->clientById(atFirst.id).has_value());
}

// The server ends the first station's session, as a restart or a broken network does: the
// station finds the dead connection before its next write, connects again, and the other
// station sees the write. (A connection lost while a write is under way fails that write
// whole; it is never sent twice.)
TEST_F(TwoStations, ASessionTheServerEndedComesBackForTheNextOperation)
{
    Client c;
    c.no = QStringLiteral("L1");
    const Client saved = first_->saveClient(c);
    const int pid = first_->connection().backendPid();
    second_->connection().exec("SELECT pg_terminate_backend($1)", {records::pg::Param::int4(pid)});
    for (int i = 0; i < 100 && second_->connection().exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1",
                                                           {records::pg::Param::int4(pid)}).rows() > 0; ++i)
        QThread::msleep(20);

    Client changed = saved;
    changed.name = QStringLiteral("Lost");
    EXPECT_EQ(first_->saveClient(changed).name, QStringLiteral("Lost"));
    EXPECT_NE(first_->connection().backendPid(), pid);
    EXPECT_EQ(second_->clientById(saved.id)->name, QStringLiteral("Lost"));
}
