// SPDX-License-Identifier: GPL-2.0-or-later
// The record server's settings: venulux.conf's [Database] values and the password file's rules.
#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgConnection.h"
#include "records_pg/StoreError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using records::pg::StoreError;
using Kind = StoreError::Kind;

namespace {

// Writes content to name inside dir, sets its mode (owner read/write by default) and returns the
// path. A failed write is recorded as a test failure, but the path is returned anyway.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &content,
                  mode_t mode = 0600)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testsupport::writeFile(path, content));
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

} // namespace

TEST(PasswordFile, OwnerOnlyFilesAreReadOthersRefusedWithoutShowingThePassword)
{
    static const struct {
        const char *what;
        QByteArray content;
        mode_t mode;
        // When password is nullptr the case must be refused, and message is a fragment the refusal
        // text has to contain.
        const char *password;  // nullptr: refused
        const char *message;   // part of the refusal
    } cases[] = {
        {"owner read/write", "s3cret\n", 0600, "s3cret", nullptr},
        {"owner read only, CRLF, second line", "s3cret\r\nother\n", 0400, "s3cret", nullptr},
        {"no line end", "s3cret", 0600, "s3cret", nullptr},
        {"group readable", "s3cret\n", 0640, nullptr, "chmod 600"},
        {"others readable", "s3cret\n", 0604, nullptr, "mode 0604"},
        {"group writable", "s3cret\n", 0620, nullptr, "open to other users"},
        {"empty", "", 0600, nullptr, "holds no password"},
        {"empty first line", "\ns3cret\n", 0600, nullptr, "holds no password"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same file name. Accepted cases continue without removing it, so the
        // next case writes over it and sets its mode again.
        const QString path = writeTemp(dir, QStringLiteral("pw"), c.content, c.mode);
        if (c.password) {
            EXPECT_EQ(records::pg::readPasswordFile(path), QByteArray(c.password));
            continue;
        }
        try {
            records::pg::readPasswordFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), Kind::Setting);
            // A refusal must name the file and must never echo what the file holds.
            EXPECT_TRUE(e.text().contains(QLatin1String(c.message))) << e.what();
            EXPECT_TRUE(e.text().contains(path)) << e.what();
            EXPECT_FALSE(e.text().contains(QLatin1String("s3cret"))) << e.what();
        }
        QFile::remove(path);
    }
}

TEST(PasswordFile, MissingFileOrFolderIsRefused)
{
    QTemporaryDir dir;
    // Both a path that does not exist and a folder in place of a file are expected to be refused
    // as a setting.
    for (const QString &path : {dir.filePath(QStringLiteral("none")), dir.path()}) {
        SCOPED_TRACE(qPrintable(path));
        try {
            records::pg::readPasswordFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), Kind::Setting);
        }
    }
}

TEST(ConnectionSettings, ReadsTheDatabaseSectionOfTheSettingsFile)
{
    QTemporaryDir dir;
    // The test expects that the section and key names match in any letter case and that the
    // ConnInfo under [Other] is ignored. It also expects that a ; line is skipped, spaces around =
    // are dropped, and the surrounding quotes are removed while the comma inside stays part of the
    // value.
    const QString conf = writeTemp(dir, QStringLiteral("venulux.conf"),
                                   "[Other]\nConnInfo=wrong\n"
                                   "[database]\n"
                                   "; the shop's server\n"
                                   "connInfo = \"host=db.shop dbname=vx options='-c a=1,2'\"\n"
                                   "PasswordFile=secrets/pw\n"
                                   "ConnectTimeout=12\n");
    const auto s = records::pg::readConnectionSettings(conf);
    EXPECT_EQ(s.connInfo, QStringLiteral("host=db.shop dbname=vx options='-c a=1,2'"));
    // A relative PasswordFile is resolved against the folder that holds the settings file.
    EXPECT_EQ(s.passwordFile, QDir(dir.path()).filePath(QStringLiteral("secrets/pw")));
    // Timeouts are written in seconds and kept in milliseconds: 12 becomes 12000.
    EXPECT_EQ(s.connectTimeout_ms, 12000);

    const QString plain = writeTemp(dir, QStringLiteral("plain.conf"),
                                    "[Database]\nConnInfo=host=/run/pg\nPasswordFile=/etc/pw\n");
    const auto p = records::pg::readConnectionSettings(plain);
    EXPECT_EQ(p.passwordFile, QStringLiteral("/etc/pw"));
    // Without the timeout keys, each timeout defaults to 5000 ms.
    EXPECT_EQ(p.connectTimeout_ms, 5000);
    EXPECT_EQ(p.lockTimeout_ms, 5000);
    EXPECT_EQ(p.statementTimeout_ms, 5000);

    // The packaged program folder's venulux.conf is a link to the one in /etc: a relative
    // password file is the one beside the settings file, not beside the link.
    QTemporaryDir etc;
    const QString real = writeTemp(etc, QStringLiteral("venulux.conf"),
                                   "[Database]\nConnInfo=host=/run/pg\nPasswordFile=db-password\n"
                                   "LockTimeout=2\nStatementTimeout=9\n");
    const QString link = dir.filePath(QStringLiteral("linked.conf"));
    ASSERT_TRUE(QFile::link(real, link));
    const auto l = records::pg::readConnectionSettings(link);
    // The link is followed first, so db-password is looked for beside the real file in etc and not
    // beside linked.conf in dir.
    EXPECT_EQ(l.passwordFile, QDir(etc.path()).filePath(QStringLiteral("db-password")));
    EXPECT_EQ(l.lockTimeout_ms, 2000);
    EXPECT_EQ(l.statementTimeout_ms, 9000);
}

TEST(ConnectionSettings, RefusesMissingServerBadTimeoutAndPasswordInConnInfo)
{
    static const struct {
        const char *what;
        QByteArray conf;
    } cases[] = {
        {"no ConnInfo", "[Database]\nDataFolder=/srv\n"},
        {"timeout not a number", "[Database]\nConnInfo=host=/x\nConnectTimeout=soon\n"},
        {"timeout zero", "[Database]\nConnInfo=host=/x\nConnectTimeout=0\n"},
        {"lock timeout zero", "[Database]\nConnInfo=host=/x\nLockTimeout=0\n"},
        {"statement timeout too long", "[Database]\nConnInfo=host=/x\nStatementTimeout=301\n"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString conf = writeTemp(dir, QStringLiteral("venulux.conf"), c.conf);
        EXPECT_THROW(records::pg::readConnectionSettings(conf), StoreError);
    }
    EXPECT_THROW(records::pg::readConnectionSettings(dir.filePath(QStringLiteral("none.conf"))),
                 StoreError);

    // Refused before any connection is tried, and the password is not repeated.
    records::pg::Connection c({QStringLiteral("host=/nonexistent password=hunter2"), {}, 1000});
    try {
        c.open();
        ADD_FAILURE() << "connected";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Setting);
        EXPECT_TRUE(e.text().contains(QLatin1String("PasswordFile"))) << e.what();
        EXPECT_FALSE(e.text().contains(QLatin1String("hunter2"))) << e.what();
    }
    // An unknown connInfo keyword is also reported as a setting and not as a failure to reach the
    // server.
    records::pg::Connection bad({QStringLiteral("host=/x nosuchkeyword=1"), {}, 1000});
    try {
        bad.open();
        ADD_FAILURE() << "connected";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Setting);
    }
}

TEST(ConnectionSettings, AWidePasswordFileIsRefusedBeforeConnecting)
{
    QTemporaryDir dir;
    const QString pw = writeTemp(dir, QStringLiteral("pw"), "s3cret\n", 0644);
    // The host is the temporary folder, where no server runs. A Setting error naming chmod 600
    // therefore shows that the file's mode is checked before any connection is tried.
    records::pg::Connection c({QStringLiteral("host=%1").arg(dir.path()), pw, 1000});
    try {
        c.open();
        ADD_FAILURE() << "connected";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), Kind::Setting) << e.what();
        EXPECT_TRUE(e.text().contains(QLatin1String("chmod 600"))) << e.what();
    }
}
