// SPDX-License-Identifier: GPL-2.0-or-later
// No caller waits on the server for long: a lock another session holds, a server that does not
// answer, and a connection the server closed while the station was idle.
#include "records/RecordStore.h"
#include "records_pg/PgRecordStore.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

using records::pg::Client;
using records::pg::Param;
using records::pg::StoreError;
using Kind = StoreError::Kind;

namespace {

Client client(const char *no, const char *name)
{
    Client c;
    c.no = QString::fromUtf8(no);
    c.name = QString::fromUtf8(name);
    return c;
}

// An administrator's session of its own, as another station or a tool would hold one.
std::unique_ptr<records::pg::Connection> adminSession(const pgtest::TestDatabase &db)
{
    auto c = std::make_unique<records::pg::Connection>(db.settings());
    c->open();
    return c;
}

} // namespace

class Waits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db_.ok()) << qPrintable(db_.error());
        records::pg::PgStore(db_.settings()).init();
    }

    // A station's settings with short waits, so that the test is quick.
    records::pg::ConnectionSettings station(int lock_ms, int statement_ms) const
    {
        records::pg::ConnectionSettings s = db_.settings();
        s.connectTimeout_ms = 1000;
        s.lockTimeout_ms = lock_ms;
        s.statementTimeout_ms = statement_ms;
        return s;
    }

    pgtest::TestDatabase db_;
};

TEST_F(Waits, ARowLockedByAnotherSessionFailsTheSaveWholeAtTheLockTimeout)
{
    records::pg::PgStore store(station(1000, 5000));
    Client saved = store.saveClient(client("L-1", "Locked"));

    records::pg::Connection holder(db_.settings());
    holder.open();
    holder.exec("BEGIN");
    holder.exec("SELECT 1 FROM customers WHERE c_id = $1 FOR UPDATE", {Param::int4(saved.id)});

    Client changed = saved;
    changed.name = QStringLiteral("Changed");
    QElapsedTimer timer;
    timer.start();
    try {
        store.storeDayPictures(changed, QDate(2024, 3, 1), {{1, QByteArray("\xff\xd8 picture", 10)}});
        ADD_FAILURE() << "the save went through a row another session holds";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Busy) << qPrintable(e.text());
    }
    // Given up at the lock timeout, not when the other session lets go (never, here).
    EXPECT_LT(timer.elapsed(), 4000);
    holder.exec("ROLLBACK");

    // Nothing of it was stored, and the same store saves once the lock is gone.
    EXPECT_EQ(store.clientById(saved.id)->name, QStringLiteral("Locked"));
    EXPECT_TRUE(store.days(saved.id).empty());
    EXPECT_EQ(store.saveClient(changed).name, QStringLiteral("Changed"));
}

TEST_F(Waits, TheStationStoreTellsALockAsBusyNotAsAServerAway)
{
    QTemporaryDir cache;
    records::pg::PgRecordStore store(station(500, 5000), cache.path());
    store.open();
    records::Client c{0, QStringLiteral("B-1"), QStringLiteral("Busy"), {}, {}};
    c = store.saveClient(c);

    const auto holder = adminSession(db_);
    holder->exec("BEGIN");
    holder->exec("LOCK TABLE pictures IN EXCLUSIVE MODE");
    QImage picture(32, 24, QImage::Format_RGB888);
    picture.fill(Qt::green);
    EXPECT_THROW(store.saveClientWithDayPictures(c, QDate(2024, 3, 2), {{2, picture}}), records::ServerBusyError);
    holder->exec("ROLLBACK");
    EXPECT_FALSE(store.hasPicture(c.id, QDate(2024, 3, 2), 2));
}

TEST_F(Waits, AServerThatDoesNotAnswerIsGivenUpAndTheConnectionDropped)
{
    // The server's own limit is lifted for this session, as a hung server would never apply
    // it: the station's deadline (statement timeout plus connect timeout) ends the wait.
    records::pg::PgStore store(station(1000, 1000));
    store.open();
    store.connection().exec("SET statement_timeout = 0");
    QElapsedTimer timer;
    timer.start();
    try {
        store.connection().exec("SELECT pg_sleep(30)");
        ADD_FAILURE() << "a statement that never ends returned";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::ServerAway) << qPrintable(e.text());
    }
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(store.connection().isOpen());
    // The next operation connects again by itself.
    EXPECT_TRUE(store.searchClients({}, {}).empty());
}

TEST_F(Waits, AConnectionTheServerClosedWhileIdleIsReplacedBeforeTheNextWrite)
{
    records::pg::PgStore store(station(1000, 5000));
    const Client saved = store.saveClient(client("I-1", "Idle"));
    const int pid = store.connection().backendPid();
    {
        // As a server restart does to every session: a goodbye on the socket, then closed.
        const auto admin = adminSession(db_);
        admin->exec("SELECT pg_terminate_backend($1)", {Param::int4(pid)});
        for (int i = 0; i < 100 && admin->exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1",
                                              {Param::int4(pid)}).rows() > 0; ++i)
            QThread::msleep(20);
    }
    // The write is not retried blindly: the dead connection is found before it is sent.
    Client changed = saved;
    changed.name = QStringLiteral("Awake");
    EXPECT_EQ(store.saveClient(changed).name, QStringLiteral("Awake"));
    EXPECT_NE(store.connection().backendPid(), pid);
}
