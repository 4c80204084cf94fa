// SPDX-License-Identifier: GPL-2.0-or-later
// Logging in with a password file: the right one connects, a wrong or missing one is a setting.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using records::pg::StoreError;

// Each case connects as the role "station". The right password connects and the session user is
// checked. A wrong or missing password must be a Setting error, not ServerAway, and must not echo
// the guessed password.
TEST(Login, PasswordFileDecidesAndAWrongOneIsNotServerAway)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    QTemporaryDir dir;
    static const struct {
        const char *what;
        QByteArray content;  // empty: no password file
        bool connects;
    } cases[] = {
        {"right password", "station-pw\n", true},
        {"wrong password", "guess\n", false},
        {"no password file", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Settings for logging in as the role "station"; passwordFile is filled in below only when
        // the case has content.
        auto settings = db.settings(QStringLiteral("station"));
        if (!c.content.isEmpty()) {
            settings.passwordFile = dir.filePath(QStringLiteral("pw"));
            ASSERT_TRUE(testsupport::writeFile(settings.passwordFile, c.content));
            ::chmod(QFile::encodeName(settings.passwordFile).constData(), 0600);
        }
        // PGPASSFILE points libpq at a file that does not exist, so no password from the user's
        // own pgpass file can decide the case.
        qputenv("PGPASSFILE", dir.filePath(QStringLiteral("no-pgpass")).toUtf8());
        records::pg::Connection connection(settings);
        try {
            connection.open();
            EXPECT_TRUE(c.connects);
            EXPECT_EQ(connection.exec("SELECT current_user").text(0, 0), QStringLiteral("station"));
        } catch (const StoreError &e) {
            EXPECT_FALSE(c.connects) << e.what();
            EXPECT_EQ(e.kind(), StoreError::Kind::Setting) << e.what();
            EXPECT_FALSE(e.text().contains(QLatin1String("guess"))) << e.what();
        }
    }
}
