// SPDX-License-Identifier: GPL-2.0-or-later
// Measurements kept with their pictures, the same on every record store: stored with the picture
// or on their own, gone with it, listed by day and period, put back by Undo.
#include "records/MemoryStore.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "tests/support/TestSupport.h"

#ifdef MEASURE_TEST_WITH_PG
#include "records_pg/PgRecordStore.h"
#include "tests/records_pg/PgTestServer.h"
#endif

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

namespace {

enum class Engine { Memory, Tables, PostgreSQL };

std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    switch (info.param) {
    case Engine::Memory:
        return "Memory";
    case Engine::Tables:
        return "Tables";
    case Engine::PostgreSQL:
        return "PostgreSQL";
    }
    return "?";
}

const QDate kDay1(2024, 1, 2);
const QDate kDay2(2024, 3, 5);

QImage smallPicture(int shade)
{
    QImage picture(16, 12, QImage::Format_RGB888);
    picture.fill(QColor(shade, 90, 40));
    return picture;
}

records::StoredMeasurement measured(int clientId, const QDate &day, int slot, bool confirmed,
                                    const QByteArray &document)
{
    records::StoredMeasurement m;
    m.clientId = clientId;
    m.day = day;
    m.slot = slot;
    m.confirmed = confirmed;
    m.engineVersion = QStringLiteral("engine 3.1");
    m.when = QDateTime(QDate(2024, 3, 5), QTime(9, 41, 7, 250), Qt::UTC);
    m.umPerPixel = 1.375;
    m.document = document;
    return m;
}

// Everything of a measurement, for comparing whole ones.
QString text(const records::StoredMeasurement &m)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(m.clientId)
        .arg(m.day.toString(Qt::ISODate))
        .arg(m.slot)
        .arg(m.confirmed)
        .arg(m.engineVersion, m.when.toUTC().toString(Qt::ISODateWithMs))
        .arg(m.umPerPixel, 0, 'g', 17)
        .arg(QString::fromLatin1(m.document.toHex()));
}

QStringList texts(const std::vector<records::StoredMeasurement> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << text(m);
    return out;
}

class MeasurementStore : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        const QString pictures = pf_.dataFolder() + QStringLiteral("pics/");
        ASSERT_TRUE(QDir().mkpath(pictures));
        switch (GetParam()) {
        case Engine::Memory:
            store_ = std::make_unique<records::MemoryStore>(pictures);
            break;
        case Engine::Tables:
            records::createEmptyTables(pf_.dataFolder());
            store_ = std::make_unique<records::SqlCipherStore>(
                records::StationFolders{pf_.folder(), pf_.dataFolder(), pictures},
                records::defaultTablePassword());
            break;
        case Engine::PostgreSQL:
#ifdef MEASURE_TEST_WITH_PG
            server_.emplace();
            ASSERT_TRUE(server_->ok()) << server_->error().toStdString();
            records::pg::PgStore(server_->settings()).init();
            store_ = std::make_unique<records::pg::PgRecordStore>(server_->settings(),
                                                                  pf_.folder() + QStringLiteral("cache/"));
#endif
            break;
        }
        ASSERT_TRUE(store_);
        store_->open();
    }

    // A client with pictures in slots 1 and 4 of both days.
    int addClient(const QString &no)
    {
        records::Client c;
        c.no = no;
        c.name = QStringLiteral("Measured ") + no;
        const int id = store_->saveClient(c).id;
        for (const QDate &day : {kDay1, kDay2})
            store_->storeDayPictures(id, day, {{1, smallPicture(10)}, {4, smallPicture(20)}});
        return id;
    }

    testsupport::ProgramFolder pf_;
#ifdef MEASURE_TEST_WITH_PG
    std::optional<pgtest::TestDatabase> server_;
#endif
    std::unique_ptr<records::RecordStore> store_;
};

} // namespace

// A measurement comes back as stored, field for field and byte for byte; a second one replaces
// it; one for a slot without a picture is refused and stores nothing.
TEST_P(MeasurementStore, StoredWholeReplacedAndRefusedWithoutItsPicture)
{
    const int id = addClient(QStringLiteral("M1"));
    // Not JSON at all, with a zero byte: the store keeps the bytes as they are.
    const QByteArray odd("{\"a\":1}\0\xff\xfe", 10);
    const records::StoredMeasurement first = measured(id, kDay1, 4, false, odd);
    store_->storeMeasurement(first);
    ASSERT_TRUE(store_->measurement(id, kDay1, 4));
    EXPECT_EQ(text(*store_->measurement(id, kDay1, 4)), text(first));
    EXPECT_EQ(store_->measurement(id, kDay1, 4)->when.timeSpec(), Qt::UTC);
    EXPECT_FALSE(store_->measurement(id, kDay1, 1));
    EXPECT_FALSE(store_->measurement(id, kDay2, 4));

    records::StoredMeasurement second = measured(id, kDay1, 4, true, "{\"loops\":7}");
    second.engineVersion = QStringLiteral("engine 3.2 \u00b5");
    store_->storeMeasurement(second);
    EXPECT_EQ(texts(store_->dayMeasurements(id, kDay1)), QStringList{text(second)});

    for (const auto &[day, slot] : {std::pair{kDay1, 2}, std::pair{QDate(2024, 1, 3), 1}}) {
        EXPECT_THROW(store_->storeMeasurement(measured(id, day, slot, true, "{}")), records::DbError);
        EXPECT_FALSE(store_->measurement(id, day, slot));
    }
    EXPECT_THROW(store_->storeMeasurement(measured(id + 1, kDay1, 1, true, "{}")), records::DbError);

    // One without a time is stored with the time of storing.
    records::StoredMeasurement untimed = measured(id, kDay2, 1, false, "{}");
    untimed.when = {};
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    store_->storeMeasurement(untimed);
    const QDateTime stamped = store_->measurement(id, kDay2, 1)->when;
    EXPECT_TRUE(stamped >= before && stamped <= QDateTime::currentDateTimeUtc().addMSecs(1))
        << stamped.toString(Qt::ISODateWithMs).toStdString();

    store_->deleteMeasurement(id, kDay1, 4);
    store_->deleteMeasurement(id, kDay1, 4);  // none there: nothing happens
    EXPECT_FALSE(store_->measurement(id, kDay1, 4));
    EXPECT_TRUE(store_->hasPicture(id, kDay1, 4));
}

// A picture saved with its measurement keeps it; a fresh picture without one takes the old one
// away; a picture saved again as it was loaded leaves it.
TEST_P(MeasurementStore, SavedWithThePictureAndGoneWithAFreshOne)
{
    const int id = addClient(QStringLiteral("M2"));
    records::DayPicture withIt{2, smallPicture(30), true};
    withIt.measurement = measured(0, {}, 0, true, "{\"loops\":5}");
    store_->storeDayPictures(id, kDay2, {withIt, {1, smallPicture(40)}});
    const auto kept = store_->measurement(id, kDay2, 2);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->clientId, id);
    EXPECT_EQ(kept->day, kDay2);
    EXPECT_EQ(kept->slot, 2);
    EXPECT_EQ(kept->document, "{\"loops\":5}");

    store_->storeDayPictures(id, kDay2, {{2, smallPicture(30), false}});
    EXPECT_TRUE(store_->measurement(id, kDay2, 2)) << "a picture saved as loaded lost its measurement";
    store_->storeDayPictures(id, kDay2, {{2, smallPicture(50), true}});
    EXPECT_FALSE(store_->measurement(id, kDay2, 2)) << "a fresh picture kept the old measurement";
}

// Deleting a picture, a day or the client takes their measurements; the others stay.
TEST_P(MeasurementStore, GoneWithItsPictureDayOrClient)
{
    const int id = addClient(QStringLiteral("M3"));
    const int other = addClient(QStringLiteral("M4"));
    for (int client : {id, other})
        for (const QDate &day : {kDay1, kDay2})
            for (int slot : {1, 4})
                store_->storeMeasurement(measured(client, day, slot, slot == 4, "{}"));

    ASSERT_TRUE(store_->findClient(id));  // the station deletes what the client it shows has
    store_->deletePictures(id, kDay1, {4});
    EXPECT_FALSE(store_->measurement(id, kDay1, 4));
    EXPECT_TRUE(store_->measurement(id, kDay1, 1));
    store_->deletePictures(id, kDay1, {1});
    EXPECT_TRUE(store_->dayMeasurements(id, kDay1).empty());
    EXPECT_EQ(store_->dayMeasurements(id, kDay2).size(), 2u);

    store_->deleteClient(id);
    EXPECT_TRUE(store_->dayMeasurements(id, kDay2).empty());
    EXPECT_EQ(store_->dayMeasurements(other, kDay1).size(), 2u);
    EXPECT_EQ(store_->dayMeasurements(other, kDay2).size(), 2u);
}

// The period's measurements of every client, by day, client and slot; confirmed ones only when
// asked; both ends of the period count.
TEST_P(MeasurementStore, ThePeriodListsEveryClientsByDayClientAndSlot)
{
    const int a = addClient(QStringLiteral("P1"));
    const int b = addClient(QStringLiteral("P2"));
    const auto m = [](int client, const QDate &day, int slot, bool confirmed) {
        return measured(client, day, slot, confirmed, QByteArray::number(client * 100 + slot));
    };
    for (const auto &x : {m(b, kDay2, 4, true), m(a, kDay2, 1, false), m(a, kDay2, 4, true),
                          m(b, kDay1, 1, true), m(a, kDay1, 4, true)})
        store_->storeMeasurement(x);

    EXPECT_EQ(texts(store_->measurementsBetween(kDay1, kDay2, false)),
              texts({m(a, kDay1, 4, true), m(b, kDay1, 1, true), m(a, kDay2, 1, false), m(a, kDay2, 4, true),
                     m(b, kDay2, 4, true)}));
    EXPECT_EQ(texts(store_->measurementsBetween(kDay1, kDay2, true)),
              texts({m(a, kDay1, 4, true), m(b, kDay1, 1, true), m(a, kDay2, 4, true), m(b, kDay2, 4, true)}));
    EXPECT_EQ(texts(store_->measurementsBetween(kDay2, kDay2, true)),
              texts({m(a, kDay2, 4, true), m(b, kDay2, 4, true)}));
    EXPECT_TRUE(store_->measurementsBetween(kDay1.addDays(1), kDay2.addDays(-1), false).empty());
    EXPECT_TRUE(store_->measurementsBetween(kDay2, kDay1, false).empty());
}

// The rows a delete took come back with their measurements (the stores that undo deletes).
TEST_P(MeasurementStore, PictureRowsCarryTheirMeasurementsBack)
{
    if (!store_->undoesDeletes())
        GTEST_SKIP() << "this store does not put deletes back";
    const int id = addClient(QStringLiteral("R1"));
    const records::StoredMeasurement m = measured(id, kDay2, 4, true, "{\"loops\":3}");
    store_->storeMeasurement(m);
    const std::optional<records::Client> client = store_->findClient(id);
    const std::vector<records::PictureRow> rows = store_->pictureRows(id);
    ASSERT_EQ(rows.size(), 4u);
    store_->deleteClient(id);
    ASSERT_FALSE(store_->measurement(id, kDay2, 4));
    store_->restoreRows(client, id, rows);
    ASSERT_TRUE(store_->measurement(id, kDay2, 4));
    EXPECT_EQ(text(*store_->measurement(id, kDay2, 4)), text(m));
    EXPECT_EQ(store_->dayMeasurements(id, kDay1).size(), 0u);
}

#ifdef MEASURE_TEST_WITH_PG
INSTANTIATE_TEST_SUITE_P(Server, MeasurementStore, ::testing::Values(Engine::PostgreSQL), engineName);
#else
INSTANTIATE_TEST_SUITE_P(Station, MeasurementStore, ::testing::Values(Engine::Memory, Engine::Tables),
                         engineName);
#endif
