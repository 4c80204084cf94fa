// SPDX-License-Identifier: GPL-2.0-or-later
// The audit trail: every save and delete of a client, a day and a picture, in the transaction of
// the change, with who made it; a deleted client leaves a trace. vxstore audit lists it.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

using records::pg::AuditEntry;
using records::pg::Client;
using records::pg::StoreError;

namespace {

// Formats each entry as one line: action, what, client number, the day in ISO form or "-" when the
// entry has no valid day, slot, then old>new version. A whole trail then compares as one
// QStringList, so a mismatch prints readable lines. For example, the first save of a new client
// becomes "save client A-1 - 0 0>1".
QStringList lines(const std::vector<AuditEntry> &entries)
{
    QStringList out;
    for (const AuditEntry &e : entries)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6>%7")
                   .arg(e.action, e.what, e.clientNo, e.day.isValid() ? e.day.toString(Qt::ISODate) : QStringLiteral("-"))
                   .arg(e.slot)
                   .arg(e.oldVersion)
                   .arg(e.newVersion);
    return out;
}

} // namespace

TEST(Audit, EverySaveAndDeleteIsListedWithWhoAndAStaleSaveLeavesNone)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    records::pg::ConnectionSettings settings = db.settings();
    // The station name given here is what each entry records as its station; the deleted client's
    // entry checks it below.
    settings.stationName = QStringLiteral("counter-2");
    records::pg::PgStore store(settings);
    store.init();

    const QDate day(2024, 5, 6), other(2024, 5, 7);
    Client c;
    c.no = QStringLiteral("A-1");
    c.name = QStringLiteral("Audited");
    // The returned client carries the id and version that later calls need, so it is assigned
    // back. This one call gives three lines: the client 0>1 and a picture line for each of slots 1
    // and 4.
    c = store.storeDayPictures(c, day, {{1, "\xff\xd8 one"}, {4, "\xff\xd8 four"}});
    store.storeDayPictures(c, other, {{2, "\xff\xd8 two"}});  // pictures only: no client line
    Client changed = c;
    changed.tel = QStringLiteral("555");
    changed = store.saveClient(changed);
    // c still holds version 1 while changed has moved it to 2, so this save is stale. The expected
    // list has no line for it, which shows a refused save writes nothing to the trail.
    EXPECT_THROW(store.saveClient(c), StoreError);  // stale: refused, and no line of it
    // Only slot 4 exists on that day, so only one picture line is expected.
    store.deletePictures(c.id, day, {4, 5});          // 5 is not there
    store.deleteDay(c.id, other);
    // B-2 belongs to another client. It is left out of audit("A-1") but counted in audit(): eight
    // A-1 lines plus its save make 9.
    Client b;
    b.no = QStringLiteral("B-2");
    b = store.saveClient(b);
    // This deletes at version 2, so its expected line ends in 2>0.
    ASSERT_TRUE(store.deleteClient(changed));

    EXPECT_EQ(lines(store.audit(QStringLiteral("A-1"))),
              (QStringList{"save client A-1 - 0 0>1", "save picture A-1 2024-05-06 1 0>0",
                           "save picture A-1 2024-05-06 4 0>0", "save picture A-1 2024-05-07 2 0>0",
                           "save client A-1 - 0 1>2", "delete picture A-1 2024-05-06 4 0>0",
                           "delete day A-1 2024-05-07 0 0>0", "delete client A-1 - 0 2>0"}));
    const std::vector<AuditEntry> all = store.audit();
    ASSERT_EQ(all.size(), 9u);
    // The trace of the deleted client keeps its number and name; who did it is there.
    const AuditEntry &gone = all.back();
    EXPECT_EQ(gone.clientName, QStringLiteral("Audited"));
    EXPECT_EQ(gone.station, QStringLiteral("counter-2"));
    // The OS user is expected to be the name of the process's effective user.
    EXPECT_EQ(gone.osUser, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    EXPECT_EQ(gone.dbUser, QStringLiteral("venulux"));
    EXPECT_FALSE(gone.time.isEmpty());
    // The second argument is the day the list starts from. It is matched against when each change
    // was made, not against the picture days of 2024: tomorrow gives none, and today gives all 9.
    EXPECT_TRUE(store.audit({}, QDate::currentDate().addDays(1)).empty());
    EXPECT_EQ(store.audit({}, QDate::currentDate()).size(), 9u);
}

TEST(Audit, VxstoreListsTheAuditOfAClientFromADay)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    records::pg::PgStore store(db.settings());
    store.init();
    Client c;
    c.no = QStringLiteral("V-1");
    c.name = QStringLiteral("Listed");
    // V-1 gets a client line and one picture line at slot 3.
    c = store.storeDayPictures(c, QDate(2024, 7, 8), {{3, "\xff\xd8 three"}});
    Client d;
    d.no = QStringLiteral("V-2");
    // A second client is saved so the test can show that --client keeps its lines out.
    store.saveClient(d);

    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("venulux.conf"));
    // The tool gets a settings file of its own whose [Database] section holds only the test
    // database's ConnInfo.
    ASSERT_TRUE(testsupport::writeFile(conf, "[Database]\nConnInfo=" + db.settings().connInfo.toUtf8() + "\n"));
    const testsupport::ToolRun r = testsupport::runTool(
        QStringLiteral(VXSTORE_PATH), {QStringLiteral("--config"), conf, QStringLiteral("audit"),
                                       QStringLiteral("--client"), QStringLiteral("V-1"),
                                       QStringLiteral("--since"), QDate::currentDate().toString(Qt::ISODate)});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 3) << qPrintable(r.out);  // the heading, the client, the picture
    EXPECT_TRUE(out[1].contains(QStringLiteral("save")) && out[1].contains(QStringLiteral("Listed")));
    // The tool writes a picture entry's day followed by "slot N".
    EXPECT_TRUE(out[2].contains(QStringLiteral("2024-07-08 slot 3")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("V-2")));

    const testsupport::ToolRun wrong = testsupport::runTool(
        QStringLiteral(VXSTORE_PATH), {QStringLiteral("--config"), conf, QStringLiteral("audit"),
                                       QStringLiteral("--since"), QStringLiteral("yesterday")});
    // A --since value that is not a date is expected to end the tool with exit code 2.
    EXPECT_EQ(wrong.code, 2);
}
