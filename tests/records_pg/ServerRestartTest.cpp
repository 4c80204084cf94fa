// SPDX-License-Identifier: GPL-2.0-or-later
// The server stops in the middle of a save and comes back: the save stored nothing, and the same
// store carries on once the server is there again.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/TlsTestServer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <optional>
#include <thread>

using records::pg::Client;
using records::pg::Picture;
using records::pg::StoreError;

namespace {

QByteArray jpegLike(char fill) { return QByteArray("\xff\xd8", 2) + QByteArray(50000, fill); }

} // namespace

TEST(ServerRestart, ASaveCutOffByTheServerStoresNothingAndTheSameStoreCarriesOn)
{
    pgtest::TlsServer server;
    ASSERT_TRUE(server.ok()) << qPrintable(server.error());
    records::pg::PgStore store(server.station(QStringLiteral("sslmode=require")));
    store.init();
    Client c;
    c.no = QStringLiteral("R-1");
    c.name = QStringLiteral("before");
    const QDate first(2024, 5, 2), second(2024, 6, 3);
    const Client saved = store.storeDayPictures(c, first, {{1, jpegLike('a')}});

    // Another session holds the picture table, so that the save stops half way: the client's row
    // is updated, its pictures wait.
    std::optional<records::pg::Connection> holder(std::in_place, server.admin(server.dbname()));
    holder->open();
    holder->exec("BEGIN");
    holder->exec("LOCK TABLE pictures IN EXCLUSIVE MODE");
    const int pid = store.connection().backendPid();

    Client changed = saved;
    changed.name = QStringLiteral("after");
    std::optional<StoreError::Kind> failed;
    std::thread save([&] {
        try {
            store.storeDayPictures(changed, second, {{1, jpegLike('b')}, {2, jpegLike('c')}});
        } catch (const StoreError &e) {
            failed = e.kind();
        }
    });
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = holder->exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1 AND wait_event_type = 'Lock'",
                               {records::pg::Param::int4(pid)}).rows() == 1;
        if (!waiting)
            QThread::msleep(50);
    }
    EXPECT_TRUE(waiting) << "the save did not reach the picture table";

    ASSERT_TRUE(server.script("halt"));
    save.join();
    holder.reset();
    ASSERT_TRUE(failed.has_value()) << "the save claimed success over a stopped server";
    EXPECT_EQ(*failed, StoreError::Kind::ServerAway);
    // While the server is away every operation fails the same way.
    EXPECT_THROW(store.clientById(saved.id), StoreError);

    ASSERT_TRUE(server.script("resume"));
    // The same store, connected again by itself: nothing of the cut-off save is there.
    const auto after = store.clientById(saved.id);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->name, QStringLiteral("before"));
    EXPECT_EQ(after->version, saved.version);
    EXPECT_EQ(store.days(saved.id), std::vector<QDate>{first});
    // Saving again works, whole.
    store.storeDayPictures(changed, second, {{1, jpegLike('b')}, {2, jpegLike('c')}});
    EXPECT_EQ(store.clientById(saved.id)->name, QStringLiteral("after"));
    const auto pictures = store.dayPictures(saved.id, second);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].jpeg, jpegLike('c'));
}
