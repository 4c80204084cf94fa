// SPDX-License-Identifier: GPL-2.0-or-later
// Schema versions: a store of another version is refused, an older one is upgraded in one step;
// the station role has a station's rights and no more.
#include "records/RecordStore.h"
#include "records_pg/PgRecordStore.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using records::pg::Param;
using records::pg::StoreError;
using Kind = StoreError::Kind;

namespace {

// A role name of this test program alone: roles belong to the whole throwaway cluster.
QString roleName(const char *what) { return QStringLiteral("%1_%2").arg(QLatin1String(what)).arg(::getpid()); }

QImage colour(Qt::GlobalColor c)
{
    QImage picture(32, 24, QImage::Format_RGB888);
    picture.fill(c);
    return picture;
}

// Opens a station's store on settings and says why it did not open ("" when it did).
QString openError(const records::pg::ConnectionSettings &settings, const QString &cache)
{
    records::pg::PgRecordStore store(settings, cache);
    try {
        store.open();
        return {};
    } catch (const records::DbError &e) {
        return e.text();
    }
}

} // namespace

TEST(Schema, AnOlderStoreIsRefusedUntilUpgradedFromEveryEarlierVersion)
{
    QTemporaryDir cache;
    // A station role of that time: the upgrade grants it the new version's tables.
    const QString role = roleName("old_shop");
    for (int version = 1; version < records::pg::kSchemaVersion; ++version) {
        SCOPED_TRACE(version);
        pgtest::TestDatabase db;
        ASSERT_TRUE(db.ok()) << qPrintable(db.error());
        records::pg::PgStore admin(db.settings());
        admin.initAtSchema(version);
        ASSERT_EQ(admin.schemaVersion(), version);
        // A client of that time, as its stations stored it.
        admin.connection().exec("INSERT INTO customers (c_no, c_name) VALUES ('OLD-1', 'Kept')");
        if (version == 1)
            admin.connection().exec(("CREATE ROLE " + admin.connection().identifier(role) + " LOGIN").constData());
        admin.connection().exec("INSERT INTO store_info VALUES ($1, '')",
                                {Param::text(QStringLiteral("station_role:") + role)});

        const QString refused = openError(db.settings(), cache.path());
        EXPECT_TRUE(refused.contains(QStringLiteral("vxstore upgrade"))) << qPrintable(refused);
        EXPECT_THROW(admin.init(), StoreError);

        EXPECT_EQ(admin.upgrade(), version);
        EXPECT_EQ(admin.schemaVersion(), records::pg::kSchemaVersion);
        EXPECT_EQ(admin.upgrade(), records::pg::kSchemaVersion);  // a second run changes nothing
        // The searches' trigram indexes came with the upgrade.
        EXPECT_EQ(admin.connection()
                      .exec("SELECT count(*) FROM pg_indexes WHERE indexname IN "
                            "('customers_no_trgm', 'customers_name_trgm')")
                      .integer(0, 0),
                  2);

        // Stations open it and work as on a new store; the old rows are there.
        records::pg::PgRecordStore station(db.settings(role), cache.path());
        ASSERT_NO_THROW(station.open());
        std::optional<records::Client> old = station.findClientByNo(QStringLiteral("OLD-1"));
        ASSERT_TRUE(old.has_value());
        old->tel = QStringLiteral("555");
        // With a clip: the tables of the last step are there.
        QTemporaryDir staged;
        const QString clip = staged.filePath(QStringLiteral("clip.mkv"));
        QFile clipFile(clip);
        ASSERT_TRUE(clipFile.open(QIODevice::WriteOnly) && clipFile.write("a clip of that time") > 0);
        clipFile.close();
        records::DayPicture picture{1, colour(Qt::blue), true, clip};
        records::StoredMeasurement measured;
        measured.confirmed = true;
        measured.when = QDateTime::currentDateTimeUtc();
        measured.document = "{\"loops\":4}";
        picture.measurement = measured;
        station.saveClientWithDayPictures(*old, QDate(2024, 1, 2), {picture});
        EXPECT_FALSE(admin.audit(QStringLiteral("OLD-1")).empty());
        EXPECT_TRUE(admin.clipInfo(old->id, QDate(2024, 1, 2), 1).has_value());
        EXPECT_EQ(station.measurement(old->id, QDate(2024, 1, 2), 1)->document, measured.document);
        station.deleteMeasurement(old->id, QDate(2024, 1, 2), 1);
    }
}

TEST(Schema, AStoreNewerThanTheProgramIsRefusedAndLeftAlone)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    records::pg::PgStore admin(db.settings());
    admin.init();
    admin.connection().exec("UPDATE store_info SET value = $1 WHERE key = 'schema'",
                            {Param::text(QString::number(records::pg::kSchemaVersion + 1))});
    QTemporaryDir cache;
    const QString refused = openError(db.settings(), cache.path());
    EXPECT_TRUE(refused.contains(QStringLiteral("newer"))) << qPrintable(refused);
    for (const auto &step : {std::function<void()>([&] { admin.init(); }), std::function<void()>([&] { admin.upgrade(); })}) {
        try {
            step();
            ADD_FAILURE() << "a newer store was taken";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), Kind::OtherSchema) << qPrintable(e.text());
        }
    }
    EXPECT_EQ(admin.schemaVersion(), records::pg::kSchemaVersion + 1);
}

TEST(StationRole, RunsAStationButCannotChangeTheTablesNorTheAuditTrail)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    const QString role = roleName("shop");
    records::pg::PgStore(db.settings()).init(role);
    records::pg::PgStore(db.settings()).init(role);  // again: the role is there, nothing changes

    // Everything a station does, as that role.
    QTemporaryDir cache;
    records::pg::PgRecordStore station(db.settings(role), cache.path());
    ASSERT_NO_THROW(station.open());
    records::Client c{0, QStringLiteral("R-1"), QStringLiteral("Role"), {}, {}};
    const QDate day(2024, 2, 3);
    const QString clip = cache.filePath(QStringLiteral("staged.mkv"));
    QFile clipFile(clip);
    ASSERT_TRUE(clipFile.open(QIODevice::WriteOnly) && clipFile.write("recorded") > 0);
    clipFile.close();
    records::DayPicture first{1, colour(Qt::red), true, clip};
    first.measurement = records::StoredMeasurement{};
    first.measurement->document = "{}";
    station.saveClientWithDayPictures(c, day, {first, {2, colour(Qt::green)}});
    EXPECT_TRUE(station.measurement(c.id, day, 1));
    EXPECT_TRUE(station.measurementsBetween(day, day, false).size() == 1);
    EXPECT_EQ(station.picturePath(c.id, day, 1), station.clientPictureFolder(c.id) + QStringLiteral("20240203_1.jpg"));
    EXPECT_TRUE(QFile::exists(station.clientPictureFolder(c.id) + QStringLiteral("20240203_1.mkv")));
    station.saveClientWithDayPictures(c, day, {{1, colour(Qt::blue), true}});  // a new picture: its clip goes
    EXPECT_FALSE(station.measurement(c.id, day, 1));  // and its measurement
    c.addr = QStringLiteral("Street 2");
    c = station.saveClient(c);
    EXPECT_TRUE(station.clientNoExists(QStringLiteral("R-1")));
    station.deletePictures(c.id, day, {2});
    EXPECT_FALSE(station.hasPicture(c.id, day, 2));
    station.deleteClient(c.id);
    EXPECT_FALSE(station.findClient(c.id).has_value());

    // And nothing more.
    static const char *const refused[] = {
        "DROP TABLE pictures",
        "DROP TABLE customers CASCADE",
        "DROP TABLE clip_pieces",
        "DROP TABLE measurements",
        "TRUNCATE measurements",
        "TRUNCATE clips CASCADE",
        "ALTER TABLE customers ADD COLUMN x integer",
        "CREATE TABLE mine (x integer)",
        "TRUNCATE customers",
        "DELETE FROM audit",
        "UPDATE audit SET a_station = 'elsewhere'",
        "SELECT * FROM audit",
        "UPDATE store_info SET value = '1'",
    };
    records::pg::Connection asRole(db.settings(role));
    asRole.open();
    for (const char *sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(asRole.exec(sql), StoreError);
    }
    records::pg::PgStore admin(db.settings());
    // client, 2 pictures, clip, measurement; picture, clip, measurement; client, picture, client
    EXPECT_EQ(admin.audit(QStringLiteral("R-1")).size(), 11u);
}
