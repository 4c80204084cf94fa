// SPDX-License-Identifier: GPL-2.0-or-later
// Measurements on the shared server: another station sees them at once, a refused save stores
// none, and the audit trail names each one saved and deleted.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"

#include <gtest/gtest.h>

#include <optional>

using records::pg::Client;
using records::pg::Picture;
using records::pg::StoreError;

namespace {

records::StoredMeasurement measured(bool confirmed, const QByteArray &document)
{
    records::StoredMeasurement m;
    m.confirmed = confirmed;
    m.engineVersion = QStringLiteral("e5");
    m.when = QDateTime(QDate(2026, 4, 1), QTime(8, 30, 1, 5), Qt::UTC);
    m.umPerPixel = 1.5;
    m.document = document;
    return m;
}

} // namespace

TEST(MeasurementServer, AnotherStationSeesThemARefusedSaveStoresNoneAndTheAuditNamesThem)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    records::pg::PgStore first(db.settings()), second(db.settings());
    first.init();
    second.open();
    const QDate day(2026, 4, 1);
    Client c;
    c.no = QStringLiteral("MS1");
    c.name = QStringLiteral("Server Lin");
    Picture one{1, QByteArray("\xff\xd8 one", 6)};
    one.measurement = measured(false, "{\"loops\":7}");
    c = first.storeDayPictures(c, day, {one, {2, QByteArray("\xff\xd8 two", 6)}});

    // The other station reads what the first stored, and confirms a correction.
    ASSERT_TRUE(second.measurement(c.id, day, 1));
    EXPECT_EQ(second.measurement(c.id, day, 1)->document, "{\"loops\":7}");
    EXPECT_EQ(second.measurement(c.id, day, 1)->when, one.measurement->when);
    records::StoredMeasurement corrected = measured(true, "{\"loops\":8}");
    corrected.clientId = c.id, corrected.day = day, corrected.slot = 1;
    second.storeMeasurement(corrected);
    EXPECT_TRUE(first.measurement(c.id, day, 1)->confirmed);

    // A save refused as stale (the first station saw slot 2 empty) stores its measurement nowhere.
    Picture stale{2, QByteArray("\xff\xd8 new two", 10)};
    stale.measurement = measured(true, "{\"loops\":1}");
    const records::pg::PgStore::SeenPictures seenEmpty{{2, QByteArray()}};
    EXPECT_THROW(first.storeDayPictures(c, day, {stale}, &seenEmpty), StoreError);
    EXPECT_FALSE(second.measurement(c.id, day, 2));
    // Nor for a slot without a picture.
    records::StoredMeasurement nowhere = corrected;
    nowhere.slot = 3;
    EXPECT_THROW(second.storeMeasurement(nowhere), StoreError);

    // Gone with its picture, at both stations.
    EXPECT_EQ(second.deletePictures(c.id, day, {1}), 1);
    EXPECT_FALSE(first.measurement(c.id, day, 1));
    QStringList lines;
    for (const records::pg::AuditEntry &e : first.audit(QStringLiteral("MS1")))
        lines << QStringLiteral("%1 %2 %3").arg(e.action, e.what).arg(e.slot);
    EXPECT_EQ(lines, QStringList({"save client 0", "save picture 1", "save picture 2", "save measurement 1",
                                  "save measurement 1", "delete picture 1", "delete measurement 1"}));
}
