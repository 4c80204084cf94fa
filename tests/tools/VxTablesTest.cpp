// SPDX-License-Identifier: GPL-2.0-or-later
// vxtables rekey run again after a crash: what it says must match the password that opens the
// tables afterwards, since the operator deletes the other one.
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kOld = "Old-pw-41";
const QByteArray kNew = "New-pw-73";
const QByteArray kOther = "Other-pw-58";

// A rekey to newPassword killed right after its decision, before any table was replaced.
void interruptRekeyAtItsDecision(const QString &data, const QByteArray &newPassword)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        records::setRekeyDecidedHookForTesting([] { ::_exit(42); });
        try {
            records::rekeyTables(data, kOld, newPassword);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the rekey never reached its decision";
    ASSERT_TRUE(QFileInfo::exists(data + ".restore-journal"));
    // Nothing is in place yet: the tables still open with the old password alone.
    ASSERT_NO_THROW(records::checkTableFile(data + "cust.db", kOld, "cust"));
}

bool opensWith(const QString &data, const QByteArray &password)
{
    try {
        records::checkTableFile(data + "cust.db", password, "cust");
        records::checkTableFile(data + "vx.db", password, "vx");
    } catch (const records::DbError &) {
        return false;
    }
    return true;
}

TEST(VxTablesRekey, RerunAfterACrashTellsWhichPasswordOpensTheTables)
{
    const struct {
        const char *name;
        bool interrupted;       // a rekey to kNew was cut short after its decision
        bool finishedBefore;    // a rekey to kNew ran to its end before
        QByteArray rerunNew;    // the new password of the re-run
        int code;
        const char *says;
        const QByteArray opensWith;
    } cases[] = {
        {"re-run of the interrupted rekey", true, false, kNew, 0,
         "an interrupted rekey was finished: the tables now open with the new password", kNew},
        {"re-run of a finished rekey", false, true, kNew, 0,
         "the tables already open with the new password; nothing was changed", kNew},
        {"interrupted, re-run with another new password", true, false, kOther, 1,
         "an interrupted restore or rekey was finished first; the tables now open with neither "
         "the old nor the new password given",
         kNew},
        {"plain rekey", false, false, kNew, 0, "both tables now open with the new password", kNew},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        const QString oldFile = dir.path() + "/old.pw";
        const QString newFile = dir.path() + "/new.pw";
        ASSERT_TRUE(testsupport::writePasswordFile(oldFile, kOld + "\n"));
        ASSERT_TRUE(testsupport::writePasswordFile(newFile, c.rerunNew + "\n"));
        records::createEmptyTables(data, kOld);
        if (c.interrupted)
            interruptRekeyAtItsDecision(data, kNew);
        if (c.finishedBefore)
            records::rekeyTables(data, kOld, kNew);

        const testsupport::ToolRun run = testsupport::runTool(
            VXTABLES_PATH, {"rekey", "--password-file", oldFile, "--new-password-file", newFile, data});
        const QString said = run.out + run.err;
        EXPECT_EQ(run.code, c.code) << c.name << "\n" << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << c.name << "\n" << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("keep their old password"))) << c.name;
        EXPECT_TRUE(opensWith(data, c.opensWith)) << c.name;
        EXPECT_FALSE(opensWith(data, kOld)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(data + ".restore-journal")) << c.name;
    }
}

// An existing table that fails its check is reported as damaged (exit 1) and never called
// fine or "left as it is"; the sound table beside it is. Damage past the first page still
// opens, which is why every existing table is checked whole.
TEST(VxTables, ExistingDamagedTableIsReportedAsDamaged)
{
    static const struct {
        const char *name;
        std::function<void(QFile &)> damage;
    } cases[] = {
        {"pages past the first", [](QFile &f) { f.seek(f.size() - 3000); f.write(QByteArray(200, '\0')); }},
        {"noise throughout", [](QFile &f) { f.seek(0); f.write(QByteArray(int(f.size()), '\x5a')); }},
        {"cut to nothing", [](QFile &f) { f.resize(0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        const QString pw = dir.path() + "/pw";
        ASSERT_TRUE(testsupport::writePasswordFile(pw, kOld + "\n"));
        records::createEmptyTables(data, kOld);
        {
            records::SqlCipherDb db;
            db.open(data, kOld);
            db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 400; ++i)
                db.exec(QStringLiteral("INSERT INTO cust (C_No, C_Name) VALUES ('n%1', 'Client %1')").arg(i));
            db.exec(QStringLiteral("COMMIT"));
        }
        const testsupport::ToolRun sound = testsupport::runTool(VXTABLES_PATH, {"--password-file", pw, data});
        ASSERT_EQ(sound.code, 0) << sound.err.toStdString();
        EXPECT_TRUE(sound.out.contains("cust.db: already there and sound, left as it is")) << sound.out.toStdString();

        QFile table(data + "cust.db");
        ASSERT_TRUE(table.open(QIODevice::ReadWrite));
        ASSERT_GT(table.size(), 4 * 4096);
        c.damage(table);
        table.close();
        const QByteArray damaged = testsupport::readFile(data + "cust.db");

        const testsupport::ToolRun run = testsupport::runTool(VXTABLES_PATH, {"--password-file", pw, data});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains("cust.db")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("damaged")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("backup")) << run.err.toStdString(); // what to do about it
        for (const QString &line : (run.out + run.err).split('\n')) {
            if (line.contains("cust.db")) {
                EXPECT_FALSE(line.contains("left as it is") || line.contains("already there")) << line.toStdString();
            }
        }
        EXPECT_TRUE(run.out.contains("vx.db: already there and sound")) << run.out.toStdString();
        // Reported, not repaired or replaced.
        EXPECT_EQ(testsupport::readFile(data + "cust.db"), damaged);
    }
}

} // namespace

// The table password file follows the one rule of password files, as the server's does: its
// owner only (or 640 with the group venulux), with a password on its first line.
TEST(VxTables, APasswordFileOpenToOthersOrWithoutAPasswordIsRefused)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    records::createEmptyTables(data, kOld);
    static const struct {
        const char *what;
        QByteArray content;
        QFileDevice::Permissions mode;
        const char *message;  // nullptr: taken
    } cases[] = {
        {"owner only", kOld + "\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner, nullptr},
        {"readable by all", kOld + "\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther,
         "chmod 600"},
        {"readable by its group", kOld + "\n", QFileDevice::ReadOwner | QFileDevice::ReadGroup, "chmod 600"},
        {"empty first line", "\n" + kOld + "\n", QFileDevice::ReadOwner, "holds no password"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString pw = dir.path() + "/pw";
        QFile::remove(pw);
        ASSERT_TRUE(testsupport::writeFile(pw, c.content));
        ASSERT_TRUE(QFile::setPermissions(pw, c.mode));
        const testsupport::ToolRun tables = testsupport::runTool(VXTABLES_PATH, {"--password-file", pw, data});
        const testsupport::ToolRun backup = testsupport::runTool(
            VXBACKUP_PATH, {"--password-file", pw, "backup", data, dir.path() + "/b.backup"});
        if (!c.message) {
            EXPECT_EQ(tables.code, 0) << tables.err.toStdString();
            EXPECT_EQ(backup.code, 0) << backup.err.toStdString();
            continue;
        }
        for (const testsupport::ToolRun &r : {tables, backup}) {
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QString::fromLatin1(kOld))) << "the password is never printed";
        }
    }
}
