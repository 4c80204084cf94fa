// SPDX-License-Identifier: GPL-2.0-or-later
// Clips on the server: stored with their slot's picture in pieces, read back a piece at a time,
// gone with the picture, whole or not at all; other stations find them in their cache.
#include "records/FileError.h"
#include "records/RecordStore.h"
#include "records_pg/PgRecordStore.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>

using records::pg::Client;
using records::pg::Picture;
using records::pg::StoreError;
using records::pg::kClipPieceBytes;

namespace {

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(size / 4));
    return bytes;
}

// A device that hands out or takes in bytes as a clip file would, and remembers the largest
// single read or write asked of it: the test seam for memory that stays flat. hook runs before
// every read or write, with the bytes moved so far (it may throw, or cut the connection).
class WatchedDevice : public QIODevice
{
public:
    explicit WatchedDevice(QByteArray content = {}) : content_(std::move(content))
    {
        open(content_.isEmpty() ? QIODevice::WriteOnly : QIODevice::ReadOnly);
    }
    std::function<bool(qint64 moved)> hook;  // false: the device fails
    qint64 largest = 0;
    QByteArray written;

protected:
    qint64 readData(char *data, qint64 size) override
    {
        largest = std::max(largest, size);
        if (hook && !hook(position_))
            return -1;
        const qint64 n = std::min<qint64>(size, content_.size() - position_);
        memcpy(data, content_.constData() + position_, size_t(n));
        position_ += n;
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        largest = std::max(largest, size);
        if (hook && !hook(written.size()))
            return -1;
        written.append(data, size);
        return size;
    }
    bool isSequential() const override { return true; }

private:
    QByteArray content_;
    qint64 position_ = 0;
};

qint64 count(records::pg::PgStore &store, const char *sql)
{
    return store.connection().exec(sql).integer(0, 0);
}

QByteArray readBack(records::pg::PgStore &store, qint32 id, const QDate &day, int slot, bool *there = nullptr)
{
    WatchedDevice sink;
    const bool found = store.readClip(id, day, slot, sink);
    if (there)
        *there = found;
    return sink.written;
}

class Clips : public ::testing::Test
{
public:  // the cases below change the store through it
    void SetUp() override
    {
        ASSERT_TRUE(db_.ok()) << qPrintable(db_.error());
        store_.emplace(db_.settings());
        store_->init();
        client_.no = QStringLiteral("C-1");
        client_.name = QStringLiteral("Clipped");
        client_ = store_->storeDayPictures(client_, day_, {{1, "\xff\xd8 one"}, {2, "\xff\xd8 two"}});
    }

    // Stores a clip of these bytes with a picture in slot.
    void storeClip(int slot, const QByteArray &bytes, const QByteArray &jpeg = "\xff\xd8 with clip")
    {
        WatchedDevice source(bytes);
        Picture p{slot, jpeg};
        p.clip = &source;
        client_ = store_->storeDayPictures(client_, day_, {p});
    }

    pgtest::TestDatabase db_;
    std::optional<records::pg::PgStore> store_;
    Client client_;
    const QDate day_{2024, 6, 1};
};

} // namespace

TEST_F(Clips, ARoundTripInPiecesWithNoPieceLargerThanItsSizeAtEitherEnd)
{
    const QByteArray clip = randomBytes(2 * kClipPieceBytes + 12345, 7);
    WatchedDevice source(clip);
    Picture p{1, "\xff\xd8 sharpest frame"};
    p.clip = &source;
    client_ = store_->storeDayPictures(client_, day_, {p});
    EXPECT_LE(source.largest, kClipPieceBytes);

    EXPECT_EQ(count(*store_, "SELECT count(*) FROM clip_pieces"), 3);
    EXPECT_LE(count(*store_, "SELECT max(length(data)) FROM clip_pieces"), kClipPieceBytes);
    const std::optional<records::pg::ClipInfo> info = store_->clipInfo(client_.id, day_, 1);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->bytes, clip.size());

    WatchedDevice sink;
    ASSERT_TRUE(store_->readClip(client_.id, day_, 1, sink));
    EXPECT_TRUE(sink.written == clip);
    EXPECT_LE(sink.largest, kClipPieceBytes);

    bool there = true;
    EXPECT_TRUE(readBack(*store_, client_.id, day_, 2, &there).isEmpty());
    EXPECT_FALSE(there) << "slot 2's picture has no clip";

    const std::vector<records::pg::AuditEntry> audit = store_->audit(QStringLiteral("C-1"));
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().what, QStringLiteral("clip"));
    EXPECT_EQ(audit.back().action, QStringLiteral("save"));
    EXPECT_EQ(audit.back().slot, 1);
}

TEST_F(Clips, GoWithTheirPictureDayOrClientAndStayWhenThePictureIsSavedAgain)
{
    struct Case {
        const char *what;
        std::function<void(Clips &)> change;
        bool clipStays;
        const char *auditLine;  // the last line of the client's audit, "" for any
    };
    const Case cases[] = {
        {"the same picture saved again",
         [](Clips &t) { t.client_ = t.store_->storeDayPictures(t.client_, t.day_, {{1, "\xff\xd8 with clip"}}); },
         true, "save picture"},
        {"a new picture in the slot",
         [](Clips &t) {
             Picture fresh{1, "\xff\xd8 new"};
             fresh.dropClip = true;
             t.client_ = t.store_->storeDayPictures(t.client_, t.day_, {fresh});
         },
         false, "delete clip"},
        {"the picture deleted",
         [](Clips &t) { EXPECT_EQ(t.store_->deletePictures(t.client_.id, t.day_, {1}), 1); }, false, "delete clip"},
        {"the day deleted", [](Clips &t) { t.store_->deleteDay(t.client_.id, t.day_); }, false, "delete day"},
        {"the client deleted", [](Clips &t) { ASSERT_TRUE(t.store_->deleteClient(t.client_)); }, false, "delete client"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a client of its own, with a clip in slot 1.
        client_ = {};
        client_.no = QStringLiteral("C-%1").arg(&c - cases + 2);
        client_ = store_->storeDayPictures(client_, day_, {{2, "\xff\xd8 two"}});
        const QByteArray clip = randomBytes(kClipPieceBytes + 10, 3);
        storeClip(1, clip);
        const Client before = client_;
        c.change(*this);
        bool there = false;
        const QByteArray now = readBack(*store_, before.id, day_, 1, &there);
        EXPECT_EQ(there, c.clipStays);
        if (c.clipStays) {
            EXPECT_TRUE(now == clip);
        }
        const std::vector<records::pg::AuditEntry> audit = store_->audit(before.no);
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.back().action + QLatin1Char(' ') + audit.back().what, QLatin1String(c.auditLine));
    }
    // No piece is left of a clip that went.
    EXPECT_EQ(count(*store_, "SELECT count(*) FROM clip_pieces p WHERE NOT EXISTS (SELECT 1 FROM clips c"
                             " WHERE (c.m_custid, c.m_date, c.m_pics) = (p.m_custid, p.m_date, p.m_pics))"),
              0);
    EXPECT_EQ(count(*store_, "SELECT count(*) FROM clips"), 1);
}

TEST_F(Clips, AFailedOrCutSaveLeavesTheOldClipWhole)
{
    const QByteArray old = randomBytes(kClipPieceBytes + 99, 1);
    storeClip(1, old);
    const QByteArray replacement = randomBytes(3 * kClipPieceBytes, 2);

    // The file cannot be read any more half way through.
    {
        WatchedDevice source(replacement);
        source.hook = [](qint64 moved) { return moved < kClipPieceBytes + kClipPieceBytes / 2; };
        Picture p{1, "\xff\xd8 replaced"};
        p.clip = &source;
        EXPECT_THROW(store_->storeDayPictures(client_, day_, {p}), StoreError);
    }
    EXPECT_TRUE(readBack(*store_, client_.id, day_, 1) == old);

    // The connection is cut while the second piece goes.
    {
        records::pg::PgStore admin(db_.settings());
        admin.open();
        const int backend = store_->connection().backendPid();
        WatchedDevice source(replacement);
        source.hook = [&](qint64 moved) {
            if (moved >= kClipPieceBytes)
                admin.connection().exec("SELECT pg_terminate_backend($1)", {records::pg::Param::int4(backend)});
            return true;
        };
        Picture p{1, "\xff\xd8 replaced"};
        p.clip = &source;
        try {
            store_->storeDayPictures(client_, day_, {p});
            ADD_FAILURE() << "a save on a cut connection went through";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::ServerAway) << qPrintable(e.text());
        }
    }
    EXPECT_TRUE(readBack(*store_, client_.id, day_, 1) == old);
    EXPECT_EQ(store_->dayPictures(client_.id, day_).front().jpeg, QByteArray("\xff\xd8 with clip"));

    // And the replacement, once it goes through, is whole.
    storeClip(1, replacement);
    EXPECT_TRUE(readBack(*store_, client_.id, day_, 1) == replacement);
    EXPECT_EQ(count(*store_, "SELECT count(*) FROM clip_pieces"), 3);

    // A clip damaged on the server is refused rather than handed out cut short.
    store_->connection().exec("DELETE FROM clip_pieces WHERE piece = 1");
    WatchedDevice sink;
    EXPECT_THROW(store_->readClip(client_.id, day_, 1, sink), StoreError);
}

TEST(ClipsAtStations, ASavedClipReachesAnotherStationsCacheAndLeavesItWithItsPicture)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    records::pg::PgStore(db.settings()).init();
    QTemporaryDir here, there, staged;
    records::pg::PgRecordStore station(db.settings(), here.path());
    records::pg::PgRecordStore other(db.settings(), there.path());
    station.open();
    other.open();

    QImage frame(64, 48, QImage::Format_RGB888);
    frame.fill(Qt::darkRed);
    const QByteArray clip = randomBytes(kClipPieceBytes * 2 + 1, 9);
    const QString file = staged.filePath(QStringLiteral("recorded.mkv"));
    ASSERT_TRUE(testsupport::writeFile(file, clip));
    records::Client c{0, QStringLiteral("S-1"), QStringLiteral("Two stations"), {}, {}};
    const QDate day(2024, 8, 9);
    station.saveClientWithDayPictures(c, day, {{1, frame, true, file}, {2, frame, true}});

    const QString cached = other.clientPictureFolder(c.id) + QStringLiteral("20240809_1.mkv");
    EXPECT_FALSE(QFile::exists(cached));
    other.picturePath(c.id, day, 1);  // the day is shown there
    EXPECT_TRUE(testsupport::readFile(cached) == clip);
    other.picturePath(c.id, day, 2);
    EXPECT_FALSE(QFile::exists(other.clientPictureFolder(c.id) + QStringLiteral("20240809_2.mkv")));

    // A damaged cached file is fetched again.
    ASSERT_TRUE(testsupport::writeFile(cached, randomBytes(clip.size(), 10)));
    other.picturePath(c.id, day, 1);
    EXPECT_TRUE(testsupport::readFile(cached) == clip);

    // A new picture in the slot at the first station: its clip goes, here and there.
    frame.fill(Qt::darkBlue);
    station.saveClientWithDayPictures(c, day, {{1, frame, true}});
    other.picturePath(c.id, day, 1);
    EXPECT_FALSE(QFile::exists(cached));

    // A clip file that cannot be read stores nothing, the picture neither.
    EXPECT_THROW(station.saveClientWithDayPictures(c, day, {{3, frame, true, staged.filePath(QStringLiteral("none.mkv"))}}),
                 records::FileError);
    EXPECT_FALSE(station.hasPicture(c.id, day, 3));
}
