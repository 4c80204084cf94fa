// SPDX-License-Identifier: GPL-2.0-or-later
// vxstore: sets up the PostgreSQL record store that several stations share.
#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tools/ToolDefaults.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: vxstore [--config FILE] init\n"
                 "  init    creates the client and picture tables on the record server when they\n"
                 "          are missing; existing tables and rows are left as they are\n"
                 "The server is named by ConnInfo= (libpq keywords), PasswordFile= (a file only\n"
                 "its owner may read) and ConnectTimeout= (seconds, default 5) in the [Database]\n"
                 "section of FILE, by default the venulux.conf beside vxstore.\n"
                 "Exit status: 0 done, 1 failed (message on stderr), 2 wrong usage.\n"
                 "--version shows the version.\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (tools::answerVersion(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString config;
    QString command;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--config") && !args.isEmpty() && config.isEmpty()) {
            config = args.takeFirst();
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else if (!a.startsWith(QLatin1Char('-')) && command.isEmpty()) {
            command = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (command != QLatin1String("init")) {
        usage(stderr);
        return 2;
    }
    if (config.isEmpty())
        config = tools::programFolder() + QStringLiteral("venulux.conf");

    try {
        records::pg::PgStore store(records::pg::readConnectionSettings(config));
        store.open();
        store.init();
    } catch (const records::pg::StoreError &e) {
        std::fprintf(stderr, "vxstore: %s\n", e.what());
        return 1;
    }
    std::printf("vxstore: the record server's tables are ready\n");
    return 0;
}
