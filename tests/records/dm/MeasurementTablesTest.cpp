// SPDX-License-Identifier: GPL-2.0-or-later
// The measurement table in vx.db beside tables and backups made before it: they open and restore
// as they did, and get the table; backups carry measurements.
#include "records/BackupContainer.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

const QDate kDay(2024, 1, 2);

// The two table files as the station made them before measurements were kept, with one client
// and one picture row (the picture file beside them).
void makeOldFolder(const QString &data)
{
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("pics/7")));
    const QByteArray password = records::defaultTablePassword();
    records::SqlCipherDb::createFile(
        data + QStringLiteral("cust.db"), password,
        QStringLiteral("CREATE TABLE cust (C_No VARCHAR(20) CHECK (length(C_No) <= 20),"
                       " C_Id INTEGER PRIMARY KEY AUTOINCREMENT, C_Name VARCHAR(30) CHECK (length(C_Name) <= 30),"
                       " C_Addr VARCHAR(60) CHECK (length(C_Addr) <= 60), C_Tel VARCHAR(30) CHECK (length(C_Tel) <= 30));"
                       "CREATE INDEX index_cust_no ON cust (C_No, C_Name);"
                       "INSERT INTO cust (C_No, C_Id, C_Name) VALUES ('OLD1', 7, 'Before Lin')"));
    records::SqlCipherDb::createFile(
        data + QStringLiteral("vx.db"), password,
        QStringLiteral("CREATE TABLE vx (M_custid INTEGER, M_Date DATE, M_Pics SMALLINT, M_memo MEMO TEXT);"
                       "CREATE INDEX index_vx ON vx (M_custid);"
                       "INSERT INTO vx VALUES (7, '2024-01-02', 1, 'old memo')"));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("pics/7/20240102_1.jpg"), "a picture"));
}

std::unique_ptr<records::SqlCipherStore> openStore(const QString &data)
{
    auto store = std::make_unique<records::SqlCipherStore>(
        records::StationFolders{data, data, data + QStringLiteral("pics/")}, records::defaultTablePassword());
    store->open();
    return store;
}

records::StoredMeasurement confirmedOn(int slot)
{
    records::StoredMeasurement m;
    m.clientId = 7, m.day = kDay, m.slot = slot, m.confirmed = true;
    m.engineVersion = QStringLiteral("e2");
    m.when = QDateTime(kDay, QTime(11, 5), Qt::UTC);
    m.umPerPixel = 1.5;
    m.document = "{\"loops\":6}";
    return m;
}

QStringList columns(records::SqlCipherStore &store, const QString &table)
{
    records::Statement st(store.database().handle(), QStringLiteral("PRAGMA vx.table_info(%1)").arg(table));
    QStringList names;
    while (st.step())
        names << st.column(1, records::FieldType::String).toString();
    return names;
}

} // namespace

// Tables from before open with their rows and get the measurement table (vx keeps its columns);
// a backup of them, made before, restores over a folder with measurements as it always did, and
// the restored tables take measurements again. A backup made now carries its measurements.
TEST(MeasurementTables, TablesAndBackupsFromBeforeOpenAndRestoreAndBackupsCarryThem)
{
    testsupport::ProgramFolder prog;
    const QString data = prog.dataFolder();
    makeOldFolder(data);
    QTemporaryDir out;
    const QString oldBackup = out.filePath(QStringLiteral("old.backup"));
    records::PackFolder(data, records::Subfolders::Include, oldBackup);  // as the station packed it before: no table check

    {
        auto store = openStore(data);
        ASSERT_TRUE(store->findClient(7));
        EXPECT_TRUE(store->hasPicture(7, kDay, 1));
        EXPECT_EQ(columns(*store, QStringLiteral("vx")),
                  QStringList({"M_custid", "M_Date", "M_Pics", "M_memo"}));
        EXPECT_FALSE(store->measurement(7, kDay, 1));
        store->storeMeasurement(confirmedOn(1));
        EXPECT_EQ(store->measurement(7, kDay, 1)->document, "{\"loops\":6}");
    }

    // Today's backup carries the measurement to another folder.
    const QString newBackup = out.filePath(QStringLiteral("new.backup"));
    records::PackOptions check;
    check.tablePassword = records::defaultTablePassword();
    EXPECT_TRUE(records::PackFolder(data, records::Subfolders::Include, newBackup, check).damagedTables.empty());
    const QString other = out.filePath(QStringLiteral("other/"));
    records::UnpackOptions checked;
    checked.tablePassword = records::defaultTablePassword();
    records::UnpackContainer(newBackup, other, records::ExistingFiles::Replace, records::Placement::AsStored, checked);
    {
        auto store = openStore(other);
        ASSERT_TRUE(store->measurement(7, kDay, 1));
        EXPECT_EQ(store->measurement(7, kDay, 1)->when, confirmedOn(1).when);
        EXPECT_TRUE(store->findClient(7));
    }

    // The backup from before restores over it, checked as any: its tables, without measurements.
    records::UnpackContainer(oldBackup, other, records::ExistingFiles::Replace, records::Placement::AsStored, checked);
    {
        auto store = openStore(other);
        EXPECT_TRUE(store->hasPicture(7, kDay, 1));
        EXPECT_FALSE(store->measurement(7, kDay, 1));
        store->storeMeasurement(confirmedOn(1));
        EXPECT_TRUE(store->measurement(7, kDay, 1));
    }
}

// The trigger is in the file: a program that deletes picture rows without knowing of
// measurements (an older station, the sqlcipher shell) takes them along too.
TEST(MeasurementTables, DeletingAPictureRowInTheFileTakesItsMeasurement)
{
    testsupport::ProgramFolder prog;
    records::createEmptyTables(prog.dataFolder());
    auto store = openStore(prog.dataFolder());
    records::Client c;
    c.no = QStringLiteral("T1");
    const int id = store->saveClient(c).id;
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    store->storeDayPictures(id, kDay, {{1, picture}, {2, picture}});
    for (int slot : {1, 2}) {
        records::StoredMeasurement m = confirmedOn(slot);
        m.clientId = id;
        store->storeMeasurement(m);
    }
    store->database().exec(QStringLiteral("delete from vx.vx where M_Pics = 2"));
    EXPECT_TRUE(store->measurement(id, kDay, 1));
    EXPECT_FALSE(store->measurement(id, kDay, 2));
}
