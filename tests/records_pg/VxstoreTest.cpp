// SPDX-License-Identifier: GPL-2.0-or-later
// vxstore init from a settings file: tables made once, a second run harmless, clear exit codes.
#include "records_pg/PgStore.h"
#include "tests/records_pg/PgTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using testsupport::ToolRun;

// Runs the built vxstore binary with the given arguments; ToolRun gives back its exit code and
// standard error.
ToolRun vxstore(const QStringList &args)
{
    return testsupport::runTool(QStringLiteral(VXSTORE_PATH), args);
}

} // namespace

TEST(Vxstore, InitMakesTheTablesAndIsSafeToRepeat)
{
    pgtest::TestDatabase db;
    ASSERT_TRUE(db.ok()) << qPrintable(db.error());
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("venulux.conf"));
    // The settings file carries the test database's own connection string in the [Database] group.
    ASSERT_TRUE(testsupport::writeFile(
        conf, "[Database]\nConnInfo=" + db.settings().connInfo.toUtf8() + "\nConnectTimeout=10\n"));

    // The second run must also exit 0, which shows that repeating init is harmless.
    for (int i = 0; i < 2; ++i) {
        const ToolRun r = vxstore({QStringLiteral("--config"), conf, QStringLiteral("init")});
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    }
    records::pg::PgStore store(db.settings());
    // The store can search right away, so the tables exist, and init created no clients.
    EXPECT_TRUE(store.searchClients({}, {}).empty());

    const QString away = dir.filePath(QStringLiteral("away.conf"));
    // The host is the temporary directory, used as a socket directory where no server listens.
    ASSERT_TRUE(testsupport::writeFile(
        away, "[Database]\nConnInfo=host='" + dir.path().toUtf8() + "' dbname=vx\n"));
    // Exit code 1 means an unreachable server or a missing settings file; 2 means no command, an
    // unknown command or a bad option.
    static const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{QStringLiteral("--config"), away, QStringLiteral("init")}, 1},
        {{QStringLiteral("--config"), dir.filePath(QStringLiteral("none.conf")), QStringLiteral("init")}, 1},
        {{QStringLiteral("--config"), conf}, 2},
        {{QStringLiteral("--config"), conf, QStringLiteral("import")}, 2},
        {{QStringLiteral("init"), QStringLiteral("--bogus")}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(QLatin1Char(' '))));
        const ToolRun r = vxstore(c.args);
        EXPECT_EQ(r.code, c.code);
        // Every failing run must also say why on standard error.
        EXPECT_FALSE(r.err.isEmpty());
    }
}
