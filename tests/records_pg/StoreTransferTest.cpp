// SPDX-License-Identifier: GPL-2.0-or-later
// vxstore import and export: a station's folder onto the server and back, byte for byte; a second
// import changes nothing; refusals leave the server as it was.
#include "records/SqlCipherDb.h"
#include "records/PictureFiles.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "records_pg/PgStore.h"
#include "tests/records_pg/PgTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <map>
#include <csignal>
#include <sys/stat.h>

namespace {

// The password the station's tables are encrypted with; each tool run checks that it never shows
// in the error output.
const QByteArray kTablePassword = "shop-7 secret";

using testsupport::ToolRun;

// Every log line on, so that a password in any of them would show.
ToolRun runTool(const char *program, const QStringList &args)
{
    return testsupport::runTool(QString::fromUtf8(program), args, 120000, testsupport::kAllLogging);
}

// A picture as the camera gives one: 640 x 480 with shapes, different per seed.
QImage picture(int seed)
{
    // The red channel is 120 + seed*9 % 100 (seed 1 gives 129, seed 5 gives 165) and the ellipses
    // shift by (seed*37 + i*11) % 120, so each seed gives a different image and JPEG.
    QImage image(640, 480, QImage::Format_RGB888);
    image.fill(QColor(120 + seed * 9 % 100, 40, 30));
    QPainter p(&image);
    p.setPen(QPen(QColor(230, 180, 170), 6));
    for (int i = 0; i < 12; ++i)
        p.drawEllipse(QPoint(40 + i * 50, 200 + (seed * 37 + i * 11) % 120), 18, 60);
    return image;
}

// What a data folder holds, as the station reads it: client rows, picture rows with their
// file's bytes ("<id>/<yyyymmdd>_<slot>" -> bytes), and the id counter.
struct Snapshot
{
    QStringList clients;  // "id|no|name|addr|tel" in id order
    // Also holds clips, under the picture's key with ".mkv" appended.
    std::map<QString, QByteArray> pictures;
    QStringList measurements;  // every field, by client, day and slot
    bool operator==(const Snapshot &o) const
    {
        // All three parts must match, so an export equals the original only if clients, file bytes
        // and measurements all come back the same.
        return clients == o.clients && pictures == o.pictures && measurements == o.measurements;
    }
};

Snapshot snapshot(const QString &dataFolder, const QByteArray &password)
{
    Snapshot s;
    // Reads the encrypted tables directly with the password, so the comparison does not go through
    // the store classes the tools use.
    records::SqlCipherDb db;
    db.open(dataFolder, password);
    records::Statement c(db.handle(), QStringLiteral("SELECT C_Id, C_No, C_Name, C_Addr, C_Tel FROM cust ORDER BY C_Id"));
    while (c.step()) {
        QStringList row;
        for (int i = 0; i < 5; ++i)
            row << c.column(i, records::FieldType::String).toString();
        s.clients << row.join(QLatin1Char('|'));
    }
    records::Statement v(db.handle(), QStringLiteral("SELECT M_custid, M_Date, M_Pics FROM vx.vx"));
    while (v.step()) {
        const int id = v.column(0, records::FieldType::Integer).toInt();
        const QDate day = v.column(1, records::FieldType::Date).toDate();
        const int slot = v.column(2, records::FieldType::Integer).toInt();
        // Keys a picture by id/yyyyMMdd_slot, the same form the clip path below extends with
        // ".mkv".
        const QString name = QStringLiteral("%1/%2_%3").arg(id).arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(slot);
        s.pictures[name] = testsupport::readFile(records::PicturePath(dataFolder + QStringLiteral("pics/"), id, day, slot));
        // The slot's clip, when it has one.
        const QString clip = dataFolder + QStringLiteral("pics/") + name + QStringLiteral(".mkv");
        if (QFile::exists(clip))
            s.pictures[name + QStringLiteral(".mkv")] = testsupport::readFile(clip);
    }
    // hex(MS_document) turns the blob into text so its bytes, the non-ASCII ones included, are
    // compared exactly; the ORDER BY makes two folders line up row for row.
    records::Statement m(db.handle(), QStringLiteral("SELECT M_custid, M_Date, M_Pics, MS_confirmed, MS_engine, MS_when,"
                                                     " MS_um_per_pixel, hex(MS_document) FROM vx.vx_measure"
                                                     " ORDER BY M_custid, M_Date, M_Pics"));
    while (m.step()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << m.column(i, records::FieldType::String).toString();
        s.measurements << row.join(QLatin1Char('|'));
    }
    return s;
}

records::StoredMeasurement measured(int clientId, const QDate &day, int slot, bool confirmed)
{
    records::StoredMeasurement m;
    // Every field depends on the arguments, so a swapped or rounded field shows; e.g. slot 2 gives
    // umPerPixel 0.1*16 = 1.6 and a document with loops 5.
    m.clientId = clientId, m.day = day, m.slot = slot, m.confirmed = confirmed;
    m.engineVersion = QStringLiteral("engine 4");
    // Milliseconds in UTC, so a round trip must keep sub-second precision and the zone.
    m.when = QDateTime(day, QTime(14, 3, 9, 871), Qt::UTC);
    m.umPerPixel = 0.1 * (slot + 14);  // not exact in binary: must travel unrounded
    m.document = "{\"loops\":" + QByteArray::number(slot + 3) + ", \"name\":\"\xc2\xb5\"}";
    return m;
}

qint64 serverCount(records::pg::PgStore &store, const char *sql)
{
    // Reads row 0, column 0 of a single-value query as an integer.
    return store.connection().exec(sql).integer(0, 0);
}

} // namespace

class StoreTransfer : public ::testing::Test
{
protected:
    // Each test starts with an empty initialised server database, a config for the tool pointing
    // at it, and a station folder holding three clients, five pictures, three measurements and one
    // clip.
    void SetUp() override
    {
        ASSERT_TRUE(db_.ok()) << qPrintable(db_.error());
        ASSERT_TRUE(dir_.isValid());
        conf_ = dir_.filePath(QStringLiteral("server.conf"));
        ASSERT_TRUE(testsupport::writeFile(
            conf_, "[Database]\nConnInfo=" + db_.settings().connInfo.toUtf8() + "\nConnectTimeout=10\n"));
        server_.emplace(db_.settings());
        server_->init();

        // A station with its own table password in the venulux.conf above its data folder.
        station_ = dir_.filePath(QStringLiteral("station/data/"));
        ASSERT_TRUE(QDir().mkpath(station_));
        ASSERT_TRUE(testsupport::writeFile(dir_.filePath(QStringLiteral("station/venulux.conf")),
                                           "[Database]\nTablePassword=" + kTablePassword + "\n"));
        // The tables must exist before the store opens the folder; the store then fills them
        // through its ordinary saves.
        records::createEmptyTables(station_, kTablePassword);
        records::SqlCipherStore store({dir_.filePath(QStringLiteral("station/")), station_,
                                       station_ + QStringLiteral("pics/")},
                                      kTablePassword);
        store.open();
        const auto add = [&store](const char *no, const char *name, const char *addr, const char *tel) {
            return store.saveClient({0, QString::fromUtf8(no), QString::fromUtf8(name),
                                     QString::fromUtf8(addr), QString::fromUtf8(tel)}).id;
        };
        ann_ = add("M-0001", "陳小明", "台北市信義路 5 號", "02-1234");
        bob_ = add("M-0002", "Bob O'Neil", "", "");
        add("M-0003", "no pictures", "x", "y");
        // The station's counter has been past a deleted client's id.
        store.deleteClient(add("M-0004", "gone", "", ""));
        store.storeDayPictures(ann_, QDate(2024, 1, 31), {{1, picture(1)}, {2, picture(2)}, {6, picture(3)}});
        store.storeDayPictures(ann_, QDate(2024, 3, 2), {{1, picture(4)}});
        store.storeDayPictures(bob_, QDate(2023, 12, 24), {{3, picture(5)}});
        for (const auto &m : {measured(ann_, QDate(2024, 1, 31), 1, true), measured(ann_, QDate(2024, 1, 31), 2, false),
                              measured(bob_, QDate(2023, 12, 24), 3, true)})
            store.storeMeasurement(m);
        store.close();
        // A clip beside one picture, larger than a piece on the server.
        clip_ = station_ + QStringLiteral("pics/%1/20240131_1.mkv").arg(ann_);
        // One and a half pieces long, so the clip cannot fit in a single piece on the server.
        QByteArray bytes(int(records::pg::kClipPieceBytes + records::pg::kClipPieceBytes / 2), '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        ASSERT_TRUE(testsupport::writeFile(clip_, bytes));
    }

    ToolRun vxstore(const QString &command, const QString &folder, const QStringList &more = {})
    {
        // Puts --config and any extra options before the command and folder.
        return runTool(VXSTORE_PATH, QStringList{QStringLiteral("--config"), conf_} + more +
                                         QStringList{command, folder});
    }

    pgtest::TestDatabase db_;
    QTemporaryDir dir_;
    QString conf_, station_, clip_;
    std::optional<records::pg::PgStore> server_;
    // Station ids of the first two clients, used to find their files in the folder and their rows
    // on the server.
    int ann_ = 0, bob_ = 0;
};

TEST_F(StoreTransfer, ImportThenExportGivesTheSameClientsAndByteIdenticalPictures)
{
    const Snapshot original = snapshot(station_, kTablePassword);
    ASSERT_EQ(original.clients.size(), 3);
    // Six entries because the clip has its own key beside its picture.
    ASSERT_EQ(original.pictures.size(), 6u);  // five pictures, one clip
    ASSERT_EQ(original.measurements.size(), 3);

    ToolRun r = vxstore(QStringLiteral("import"), station_);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QLatin1String("imported 3 clients and 5 pictures (1 clips, 3 measurements)")))
        << qPrintable(r.out);
    // Each field as the station kept it.
    const auto kept = server_->measurement(ann_, QDate(2024, 1, 31), 2);
    ASSERT_TRUE(kept);
    const records::StoredMeasurement sent = measured(ann_, QDate(2024, 1, 31), 2, false);
    EXPECT_EQ(kept->when, sent.when);
    // Exact comparison of the double: the value must arrive unrounded.
    EXPECT_EQ(kept->umPerPixel, sent.umPerPixel);
    EXPECT_EQ(kept->document, sent.document);
    EXPECT_FALSE(kept->confirmed);
    EXPECT_EQ(kept->engineVersion, sent.engineVersion);
    EXPECT_FALSE(r.err.contains(QLatin1String(kTablePassword))) << qPrintable(r.err);
    // The station's own picture bytes, not a new encoding of them.
    const auto ann = server_->clientById(ann_);
    ASSERT_TRUE(ann.has_value());
    EXPECT_EQ(ann->name, QStringLiteral("陳小明"));
    const auto day = server_->dayPictures(ann_, QDate(2024, 1, 31));
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[2].slot, 6);
    // day[2] is slot 6 because pictures come back in slot order; its bytes must equal the
    // station's file, not a new encoding.
    EXPECT_EQ(day[2].jpeg, original.pictures.at(QStringLiteral("%1/20240131_6").arg(ann_)));
    QBuffer clip;
    clip.open(QIODevice::WriteOnly);
    // readClip writes the clip's pieces into the buffer in order; together they must equal the
    // station's clip file.
    ASSERT_TRUE(server_->readClip(ann_, QDate(2024, 1, 31), 1, clip));
    EXPECT_TRUE(clip.data() == original.pictures.at(QStringLiteral("%1/20240131_1.mkv").arg(ann_)));
    // Each of them named in the audit trail, as a station's saves are.
    QStringList audit;
    for (const records::pg::AuditEntry &e : server_->audit())
        audit << e.action + QLatin1Char(' ') + e.what;
    EXPECT_EQ(audit.count(QStringLiteral("save client")), 3);
    EXPECT_EQ(audit.count(QStringLiteral("save picture")), 5);
    EXPECT_EQ(audit.count(QStringLiteral("save clip")), 1);
    EXPECT_EQ(audit.count(QStringLiteral("save measurement")), 3);
    // One audit line per imported item: 3 clients + 5 pictures + 1 clip + 3 measurements = 12.
    EXPECT_EQ(audit.size(), 12);
    // With a member number the audit is limited to that client and carries the client's name.
    EXPECT_EQ(server_->audit(QStringLiteral("M-0001")).front().clientName, QStringLiteral("陳小明"));

    // A second run changes nothing and says so.
    r = vxstore(QStringLiteral("import"), station_);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QLatin1String("nothing to import"))) << qPrintable(r.out);
    // The second run finds everything there: customers, pictures and audit stay at 3, 5 and 12.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 3);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM pictures"), 5);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM audit"), 12);

    // Back into a station folder, with the password of the venulux.conf above it.
    const QString out = dir_.filePath(QStringLiteral("other/data"));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("other"))));
    ASSERT_TRUE(testsupport::writeFile(dir_.filePath(QStringLiteral("other/venulux.conf")),
                                       "[Database]\nTablePassword=" + kTablePassword + "\n"));
    r = vxstore(QStringLiteral("export"), out);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // snapshot appends "pics/" to its folder, so the exported path needs a trailing slash.
    EXPECT_TRUE(snapshot(out + QLatin1Char('/'), kTablePassword) == snapshot(station_, kTablePassword));
    // Two entries only: the config file and the exported data folder.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("other"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2)
        << "no building folder left beside it";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(records::PicturePath(out + QStringLiteral("/pics/"), ann_, QDate(2024, 3, 2), 1)).constData(), &st), 0);
    // Exported picture files are readable and writable by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The station opens it as its own; vxbackup packs it.
    records::SqlCipherStore station({dir_.filePath(QStringLiteral("other/")), out + QLatin1Char('/'),
                                     out + QStringLiteral("/pics/")},
                                    kTablePassword);
    station.open();
    ASSERT_TRUE(station.findClientByNo(QStringLiteral("M-0002")).has_value());
    // The station's id comes back unchanged: the server keeps the ids the folder gave out.
    EXPECT_EQ(station.findClientByNo(QStringLiteral("M-0002"))->id, bob_);
    EXPECT_TRUE(station.hasPicture(bob_, QDate(2023, 12, 24), 3));
    station.close();
    r = runTool(VXBACKUP_PATH, {QStringLiteral("backup"), out, dir_.filePath(QStringLiteral("x.backup"))});
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);

    // A folder that holds tables, or anything else, is not written into.
    for (const QString &taken : {out, dir_.filePath(QStringLiteral("station"))}) {
        SCOPED_TRACE(qPrintable(taken));
        r = vxstore(QStringLiteral("export"), taken);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String("new folder"))) << qPrintable(r.err);
    }

    // The next client made on the server lies above every id the station gave out, the
    // deleted client's included.
    records::pg::Client fresh;
    fresh.no = QStringLiteral("S-1");
    // The station gave out ids up to 4, the deleted client's included, so the server continues at
    // 5.
    EXPECT_EQ(server_->saveClient(fresh).id, 5);
}

TEST_F(StoreTransfer, RowsWithoutFilesAndFilesWithoutRowsAreListedAndLeftOut)
{
    // Three faults: a picture row whose file is removed, a clip left beside that missing picture,
    // and a slot-4 file with no row.
    ASSERT_TRUE(QFile::remove(records::PicturePath(station_ + QStringLiteral("pics/"), bob_, QDate(2023, 12, 24), 3)));
    const QString strayClip = station_ + QStringLiteral("pics/%1/20231224_3.mkv").arg(bob_);
    ASSERT_TRUE(testsupport::writeFile(strayClip, "a clip whose picture is gone"));
    const QString stray = records::PicturePath(station_ + QStringLiteral("pics/"), ann_, QDate(2024, 1, 31), 4);
    ASSERT_TRUE(testsupport::writeFile(stray, "\xff\xd8 half a save"));

    const ToolRun r = vxstore(QStringLiteral("import"), station_);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("20231224_3.jpg: the picture row has no picture file"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(stray + QLatin1String(": a picture file without a picture row"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(strayClip + QLatin1String(": a clip without its picture"))) << qPrintable(r.err);
    // The removed picture's measurement is left out too, since its picture is not imported.
    EXPECT_TRUE(r.err.contains(QStringLiteral("the measurement of picture %1/20231224_3: the picture is not imported")
                                   .arg(bob_)))
        << qPrintable(r.err);
    // The import still succeeds: 5 - 1 = 4 pictures and 3 - 1 = 2 measurements, with all three
    // clients.
    EXPECT_TRUE(r.out.contains(QLatin1String("imported 3 clients and 4 pictures (1 clips, 2 measurements)")))
        << qPrintable(r.out);
    // Only the clip whose picture was imported reaches the server.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM clips"), 1);
    EXPECT_TRUE(server_->dayPictures(bob_, QDate(2023, 12, 24)).empty());
    EXPECT_EQ(server_->dayPictures(ann_, QDate(2024, 1, 31)).size(), 3u);
    EXPECT_TRUE(QFile::exists(stray)) << "the folder is only read";
}

TEST_F(StoreTransfer, RefusalsChangeNothingOnTheServer)
{
    // What the server holds before each attempt: one client of its own.
    records::pg::Client own;
    own.no = QStringLiteral("S-9");
    own.name = QStringLiteral("server's own");
    const records::pg::Client stored = server_->saveClient(own);
    // The server's own client holds an id the folder also uses, which the third refusal case
    // relies on.
    ASSERT_EQ(stored.id, 1);

    const QString wrongPassword = dir_.filePath(QStringLiteral("wrong.pw"));
    // A password file whose content is not the table password.
    ASSERT_TRUE(testsupport::writePasswordFile(wrongPassword, "6294\n"));
    const QString damaged = dir_.filePath(QStringLiteral("damaged/data/"));
    ASSERT_TRUE(QDir().mkpath(damaged + QStringLiteral("pics")));
    for (const char *table : {"cust.db", "vx.db"})
        ASSERT_TRUE(QFile::copy(station_ + QLatin1String(table), damaged + QLatin1String(table)));
    {
        QFile f(damaged + QStringLiteral("cust.db"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The write ends at 4096 + 200 + 300 = 4596, inside the checked minimum size of 4696, so
        // it damages the file without extending it.
        ASSERT_GT(f.size(), 4096 + 600);
        f.seek(4096 + 200);
        f.write(QByteArray(300, '\x5a'));
    }

    static const struct {
        const char *what;
        bool damagedFolder;
        bool wrongPassword;
        const char *expected;
    } cases[] = {
        {"wrong table password", false, true, "wrong table password"},
        {"damaged table", true, false, "cust.db"},
        {"an id of the folder is another client on the server", false, false, "nothing imported"},
    };
    // Each case must exit with 1, name its reason, keep the password out of the output, and leave
    // the server with its own client and no pictures.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList more;
        if (c.wrongPassword)
            more << QStringLiteral("--password-file") << wrongPassword;
        const ToolRun r = vxstore(QStringLiteral("import"), c.damagedFolder ? damaged : station_, more);
        EXPECT_EQ(r.code, 1) << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.expected))) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String(kTablePassword))) << qPrintable(r.err);
        EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 1);
        EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM pictures"), 0);
        EXPECT_EQ(server_->clientById(1)->name, QStringLiteral("server's own"));
    }

    // The same number under another id is refused too; the same client under its own id is not.
    ASSERT_TRUE(server_->deleteClient(stored));
    records::pg::Client clash;
    clash.no = QStringLiteral("M-0003");
    server_->saveClient(clash);
    ToolRun r = vxstore(QStringLiteral("import"), station_);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("member number \"M-0003\""))) << qPrintable(r.err);
    // Still one customer: the refused import wrote none of the folder's clients.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 1);

    // A memo has no place on the server: refused rather than dropped.
    ASSERT_TRUE(server_->deleteClient(*server_->clientByNumber(QStringLiteral("M-0003"))));
    {
        records::SqlCipherDb tables;
        tables.open(station_, kTablePassword);
        // Only the slot-6 row gets a memo; that single value is enough to refuse the whole import.
        tables.exec(QStringLiteral("UPDATE vx.vx SET M_memo = 'left eye' WHERE M_Pics = 6"));
    }
    r = vxstore(QStringLiteral("import"), station_);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("memo"))) << qPrintable(r.err);
    // Zero customers: the clash client was deleted above and nothing from the folder went in.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 0);
}

TEST_F(StoreTransfer, AnImportWaitsForTablesAnotherSessionHoldsOnlyUpToItsLockTimeout)
{
    // LockTimeout in the tool's config bounds how long the import waits for a lock held by another
    // session.
    ASSERT_TRUE(testsupport::writeFile(
        conf_, "[Database]\nConnInfo=" + db_.settings().connInfo.toUtf8() + "\nLockTimeout=1\n"));
    // A station's save in progress: its transaction holds the client table.
    records::pg::Connection station(db_.settings());
    station.open();
    station.exec("BEGIN");
    // ROW EXCLUSIVE is the lock mode of ordinary row writes; it is held until the ROLLBACK below.
    station.exec("LOCK TABLE customers IN ROW EXCLUSIVE MODE");
    const ToolRun r = vxstore(QStringLiteral("import"), station_);
    // The rollback follows the tool's exit, so the lock was held for its whole run.
    station.exec("ROLLBACK");
    EXPECT_EQ(r.code, 1) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QLatin1String("another session holds the tables"))) << qPrintable(r.err);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 0);
    // Once it is done, the import goes through.
    EXPECT_EQ(vxstore(QStringLiteral("import"), station_).code, 0);
}

TEST_F(StoreTransfer, AClipThatDiffersFromTheServersRefusesTheImportWhole)
{
    ASSERT_EQ(vxstore(QStringLiteral("import"), station_).code, 0);
    // The server's clip of that slot is another one now; a new client waits in the folder.
    server_->connection().exec("UPDATE clips SET sha256 = sha256('\\x00'::bytea)");
    {
        // A new client in the folder gives the import something to write, so unchanged counts show
        // the clip check refused it before anything was stored.
        records::SqlCipherStore store({dir_.filePath(QStringLiteral("station/")), station_,
                                       station_ + QStringLiteral("pics/")},
                                      kTablePassword);
        store.open();
        store.saveClient({0, QStringLiteral("M-0005"), QStringLiteral("new"), {}, {}});
    }
    // The audit count before the run; the same count after means no save was logged.
    const qint64 auditLines = serverCount(*server_, "SELECT count(*) FROM audit");
    const ToolRun r = vxstore(QStringLiteral("import"), station_);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(clip_ + QLatin1String(" differs from the server's clip"))) << qPrintable(r.err);
    // Three customers, not four: the new client was not imported.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 3);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM audit"), auditLines);
}

TEST_F(StoreTransfer, AMeasurementThatDiffersFromTheServersRefusesTheImportWhole)
{
    ASSERT_EQ(vxstore(QStringLiteral("import"), station_).code, 0);
    // Confirmed at a station of the server since; a new client waits in the folder.
    server_->connection().exec("UPDATE measurements SET confirmed = true WHERE NOT confirmed");
    {
        records::SqlCipherStore store({dir_.filePath(QStringLiteral("station/")), station_,
                                       station_ + QStringLiteral("pics/")},
                                      kTablePassword);
        store.open();
        store.saveClient({0, QStringLiteral("M-0005"), QStringLiteral("new"), {}, {}});
    }
    const qint64 auditLines = serverCount(*server_, "SELECT count(*) FROM audit");
    const ToolRun r = vxstore(QStringLiteral("import"), station_);
    EXPECT_EQ(r.code, 1);
    // Slot 2 was stored unconfirmed and is confirmed on the server now, so the folder's copy
    // differs.
    EXPECT_TRUE(r.err.contains(QStringLiteral("the measurement of picture %1/20240131_2 differs").arg(ann_)))
        << qPrintable(r.err);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM customers"), 3);
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM audit"), auditLines);
}

TEST_F(StoreTransfer, AnImportKilledWhileItCopiesLeavesNothingAndTheNextOneGoesThrough)
{
    // A large clip, so that the copy of its pieces is under way long enough to be caught.
    {
        QFile clip(clip_);
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        // 160 full pieces, each filled with its own index byte, so the server stores 160 piece
        // rows and the copy lasts long enough to be seen.
        QByteArray piece(int(records::pg::kClipPieceBytes), '\0');
        for (int n = 0; n < 160; ++n) {
            piece.fill(char(n));
            ASSERT_EQ(clip.write(piece), piece.size());
        }
    }
    // Started directly rather than through runTool so the test can watch it and kill it mid-run;
    // its errors go to the test's own output.
    QProcess import;
    import.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    import.start(QStringLiteral(VXSTORE_PATH),
                 {QStringLiteral("--config"), conf_, QStringLiteral("import"), station_});
    ASSERT_TRUE(import.waitForStarted());
    // Killed once its copy of the pieces runs on the server.
    records::pg::Connection watch(db_.settings());
    watch.open();
    bool copying = false;
    // Polls every 5 ms, at most 2000 times, for an active COPY into clip_pieces, stopping early if
    // the tool exits first.
    for (int i = 0; i < 2000 && !copying && import.state() == QProcess::Running; ++i) {
        copying = watch.exec("SELECT 1 FROM pg_stat_activity WHERE query LIKE 'COPY clip_pieces%'"
                             " AND state = 'active'").rows() > 0;
        if (!copying)
            QThread::msleep(5);
    }
    // The tool is killed only once its COPY is seen, and SIGKILL leaves it no way to roll back by
    // itself.
    ASSERT_TRUE(copying) << "the import ended before its copy was seen";
    ::kill(pid_t(import.processId()), SIGKILL);
    ASSERT_TRUE(import.waitForFinished());

    // The server ends the killed session's transaction: nothing of it stays.
    for (int i = 0; i < 500 && watch.exec("SELECT 1 FROM pg_stat_activity WHERE query LIKE 'COPY clip_pieces%'").rows() > 0; ++i)
        QThread::msleep(10);
    // After up to 500 waits of 10 ms for the killed session's COPY to vanish, every table, audit
    // included, must be empty.
    for (const char *sql : {"SELECT count(*) FROM customers", "SELECT count(*) FROM pictures",
                            "SELECT count(*) FROM clips", "SELECT count(*) FROM clip_pieces",
                            "SELECT count(*) FROM audit"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(serverCount(*server_, sql), 0);
    }
    const ToolRun r = vxstore(QStringLiteral("import"), station_);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // The rerun stores the whole clip again: all 160 pieces.
    EXPECT_EQ(serverCount(*server_, "SELECT count(*) FROM clip_pieces"), 160);
}
