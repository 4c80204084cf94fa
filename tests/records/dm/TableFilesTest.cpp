// SPDX-License-Identifier: GPL-2.0-or-later
// Creating the empty tables, by function and by the vxtables tool.
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// createEmptyTables reports in its two flags which table files it made, so one test can show a
// first call making both, a repeat making none and leaving bytes alone, and a call after a
// deletion making only the missing one.
TEST(TableFiles, CreatesMissingTablesAndLeavesExistingOnesAlone)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/new/data/";
    // The parent folders do not exist yet, so the call must create them; the trailing slash lets
    // file names be appended directly.
    const records::CreatedTables first = records::createEmptyTables(data);
    EXPECT_TRUE(first.cust && first.vx);
    // Only the two tables are present, so no journal or other side file is left behind once they
    // are created.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"cust.db", "vx.db"}));
    const QByteArray cust = testsupport::readFile(data + "cust.db");
    // A plain SQLite database begins with this header text, so its absence shows the content is
    // encrypted.
    EXPECT_FALSE(cust.startsWith("SQLite format 3")) << "the file must be encrypted";

    const records::CreatedTables again = records::createEmptyTables(data);
    EXPECT_FALSE(again.cust || again.vx);
    // Comparing every byte proves the existing file was not rewritten, not merely that it still
    // exists.
    EXPECT_EQ(testsupport::readFile(data + "cust.db"), cust);

    QFile::remove(data + "vx.db");
    const records::CreatedTables one = records::createEmptyTables(data);
    EXPECT_TRUE(one.vx && !one.cust);
    EXPECT_EQ(testsupport::readFile(data + "cust.db"), cust);

    // Existing tables that another password does not open are reported, not replaced.
    EXPECT_THROW(records::createEmptyTables(data, "other"), records::DbError);
    // The refused call leaves the existing file byte for byte as it was.
    EXPECT_EQ(testsupport::readFile(data + "cust.db"), cust);
    // An empty password is refused in the same way as a wrong one.
    EXPECT_THROW(records::createEmptyTables(data, QByteArray()), records::DbError);
}

// The files are opened by URI: characters with a meaning there must stay part of the path.
TEST(TableFiles, OpenInFoldersWithUriCharacters)
{
    QTemporaryDir dir;
    // The folder name holds '#', '?', '&', '=', '%' and non-ASCII text, which a file URI would
    // otherwise read as fragment, query, parameters or escapes.
    const QString data = dir.path() + "/St #1?mode=ro&x=%41 站/data/";
    const QByteArray password = QStringLiteral("pässwörd").toUtf8();
    records::createEmptyTables(data, password);
    records::SqlCipherDb db;
    db.open(data, password);
    db.exec(QStringLiteral("insert into cust (C_No) values ('1')"));
    db.close();
    // The insert and close leave only the two tables in the expected folder.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"cust.db", "vx.db"}));
    EXPECT_THROW(db.open(data, "passwort"), records::DbError);
}

// The vxtables tool is run as a separate process so that its exit codes and its error output can
// be checked.
TEST(TableFiles, ToolCreatesOnceAndFailsClearly)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    // Waits up to 30 seconds; when err is given it receives the tool's standard error; a crash
    // gives -1 rather than an exit code.
    auto run = [](const QStringList &args, QString *err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(VXTABLES_PATH), args);
        p.waitForFinished(30000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    EXPECT_EQ(run({data}), 0);
    const QByteArray cust = testsupport::readFile(data + "/cust.db");
    EXPECT_FALSE(cust.isEmpty());
    // A second run over existing tables still exits with 0 and leaves cust.db unchanged.
    EXPECT_EQ(run({data}), 0);
    EXPECT_EQ(testsupport::readFile(data + "/cust.db"), cust);

    const QString pwFile = dir.path() + "/pw";
    testsupport::writePasswordFile(pwFile, "wrong\n");
    QString err;
    // Tables made with the default password do not open with the file's password, giving exit code
    // 1.
    EXPECT_EQ(run({"--password-file", pwFile, data}, &err), 1);
    EXPECT_TRUE(err.contains("wrong table password")) << err.toStdString();
    EXPECT_FALSE(err.contains("wrong\n")) << "the password itself is never printed";
    // Two folder arguments give exit code 2, kept apart from the 1 used for a wrong password.
    EXPECT_EQ(run({data, data}), 2);
    // An unreadable password file also gives exit code 1.
    EXPECT_EQ(run({"--password-file", dir.path() + "/missing", data}), 1);
}

} // namespace
