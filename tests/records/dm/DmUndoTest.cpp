// SPDX-License-Identifier: GPL-2.0-or-later
// Deletes that the operator can undo: rows and files come back together, the last one only.
#include "tests/records/dm/DmFixture.h"

#include "records/FileError.h"
#include "platform/shell/Trash.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

const QDate kDay1(2024, 1, 2);
const QDate kDay2(2024, 3, 5);

class DmUndo : public DmFixture
{
protected:
    // A client with two days of pictures, each with its file; one row carries a memo; slot 4
    // holds a clip beside its picture.
    int addClientWithDays()
    {
        const int id = addClient(QStringLiteral("U 1"), QStringLiteral("Undo Lin"));
        EXPECT_TRUE(QDir().mkpath(dm_->ClientPictureFolder(id)));
        for (const QDate &day : {kDay1, kDay2}) {
            for (int slot : {1, 4}) {
                addPicture(id, day, slot);
                EXPECT_TRUE(testsupport::writeFile(dm_->PicturePath(id, day, slot),
                                                   QByteArray("picture ") + day.toString().toLatin1()));
                if (slot == 4) {
                    EXPECT_TRUE(testsupport::writeFile(dm_->ClipPath(id, day, slot),
                                                       QByteArray("clip ") + day.toString().toLatin1()));
                }
            }
        }
        // Measurements of the picture with a clip and of one without.
        for (const auto &[day, slot] : {std::pair{kDay2, 4}, std::pair{kDay2, 1}, std::pair{kDay1, 4}}) {
            records::StoredMeasurement m;
            m.clientId = id, m.day = day, m.slot = slot, m.confirmed = slot == 4;
            m.engineVersion = QStringLiteral("e1");
            m.when = QDateTime(day, QTime(10, 0), Qt::UTC);
            m.umPerPixel = 1.5;
            m.document = "{\"loops\":" + QByteArray::number(slot) + "}";
            dm_->StoreMeasurement(m);
        }
        dm_->tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {id, kDay2, 4});
        dm_->tbVx->Edit();
        dm_->tbVx->FieldByName(QStringLiteral("M_memo")).SetValue(QStringLiteral("left hand"));
        dm_->tbVx->Post();
        EXPECT_TRUE(dm_->LoadClient(id));
        return id;
    }

    // Everything a delete touches: rows as text, files with their bytes.
    std::map<QString, QByteArray> state(int id)
    {
        std::map<QString, QByteArray> s;
        if (const auto client = dm_->Store().findClient(id))
            s[QStringLiteral("client")] = (client->no + '|' + client->name).toUtf8();
        for (const records::PictureRow &r : dm_->Store().pictureRows(id))
            s[QStringLiteral("row %1 %2").arg(r.day.toString(Qt::ISODate)).arg(r.slot)] = r.memo.toUtf8();
        for (const QDate &day : {kDay1, kDay2})
            for (const records::StoredMeasurement &m : dm_->DayMeasurements(id, day))
                s[QStringLiteral("measurement %1 %2").arg(day.toString(Qt::ISODate)).arg(m.slot)] =
                    m.document + ' ' + QByteArray::number(m.confirmed) + ' ' + m.when.toString(Qt::ISODate).toLatin1();
        const QDir folder(dm_->ClientPictureFolder(id));
        for (const QString &name : folder.entryList(QDir::Files))
            s[name] = testsupport::readFile(folder.filePath(name));
        return s;
    }

    static QStringList trashRecords()
    {
        return QDir(shell::homeTrashFolder() + QStringLiteral("/info")).entryList(QDir::Files);
    }
};

} // namespace

// Each kind of delete comes back whole: the rows (memo included), their measurements and the
// files, out of the trash.
TEST_F(DmUndo, EachDeleteComesBackWithItsRowsAndFiles)
{
    const struct {
        const char *name;
        std::function<void(TDm &)> remove;
        TDm::DeletedItems::Kind kind;
    } cases[] = {
        {"picture", [](TDm &dm) { EXPECT_TRUE(dm.TrashPicture(kDay2, 4)); }, TDm::DeletedItems::Kind::Picture},
        {"day", [](TDm &dm) { EXPECT_TRUE(dm.TrashDay(kDay2).isEmpty()); }, TDm::DeletedItems::Kind::Day},
        {"client", [](TDm &dm) { dm.TrashCurrentClient(); }, TDm::DeletedItems::Kind::Client},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(shell::homeTrashFolder()).removeRecursively();
        const int id = addClientWithDays();
        const auto before = state(id);
        ASSERT_EQ(before.count(QStringLiteral("20240305_4.mkv")), 1u);
        c.remove(*dm_);
        EXPECT_NE(state(id), before);
        // The removed picture's measurement went with it, also where its row stays.
        EXPECT_FALSE(dm_->Measurement(id, kDay2, 4));
        // The clip went with its picture; the other day's stayed unless the client went.
        EXPECT_FALSE(QFile::exists(dm_->ClipPath(id, kDay2, 4)));
        EXPECT_EQ(QFile::exists(dm_->ClipPath(id, kDay1, 4)), c.kind != TDm::DeletedItems::Kind::Client);
        ASSERT_TRUE(dm_->LastDelete());
        EXPECT_EQ(dm_->LastDelete()->kind, c.kind);
        EXPECT_FALSE(trashRecords().isEmpty());

        dm_->ResetCurrentClient(); // the operator moved on to a new client
        const TDm::DeletedItems undone = dm_->UndoLastDelete();
        EXPECT_EQ(undone.kind, c.kind);
        EXPECT_EQ(state(id), before);
        EXPECT_EQ(dm_->CurId(), id);
        EXPECT_FALSE(dm_->IsNewClient());
        EXPECT_TRUE(trashRecords().isEmpty()) << trashRecords().join(',').toStdString();
        EXPECT_FALSE(dm_->LastDelete());
        EXPECT_THROW(dm_->UndoLastDelete(), records::DbError);
    }
}

// A picture that a Save replaced (with its clip) takes its measurement along; Undo brings the
// old picture back with it.
TEST_F(DmUndo, AReplacedPictureComesBackWithItsMeasurement)
{
    const int id = addClientWithDays();
    const auto before = state(id);
    ASSERT_EQ(before.count(QStringLiteral("measurement 2024-03-05 4")), 1u);
    dm_->TrashReplacedPictures(kDay2, {4});
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::darkRed);
    dm_->StoreDayPictures(id, kDay2, {{4, picture, true}});
    EXPECT_FALSE(dm_->Measurement(id, kDay2, 4));
    EXPECT_TRUE(dm_->Measurement(id, kDay2, 1));
    dm_->UndoLastDelete();
    EXPECT_EQ(state(id), before);
}

// Only the last delete comes back, and only while the tables stay open; a file put where the
// deleted one was is never overwritten.
TEST_F(DmUndo, OnlyTheLastDeleteUntilTheTablesCloseAndNothingIsOverwritten)
{
    const int id = addClientWithDays();
    const QString first = dm_->PicturePath(id, kDay1, 1);
    const QString second = dm_->PicturePath(id, kDay1, 4);
    ASSERT_TRUE(dm_->TrashPicture(kDay1, 1));
    ASSERT_TRUE(dm_->TrashPicture(kDay1, 4));
    dm_->UndoLastDelete();
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(dm_->LastDelete());

    ASSERT_TRUE(dm_->TrashPicture(kDay1, 4));
    ASSERT_TRUE(testsupport::writeFile(second, "a new picture"));
    EXPECT_THROW(dm_->UndoLastDelete(), records::FileError);
    EXPECT_EQ(testsupport::readFile(second), "a new picture");

    dm_->TrashDay(kDay2);
    ASSERT_TRUE(dm_->LastDelete());
    dm_->CloseAllTables();
    dm_->ReopenTables();
    EXPECT_FALSE(dm_->LastDelete());
}
