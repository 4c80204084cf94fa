// SPDX-License-Identifier: GPL-2.0-or-later
// vxstore: sets up the PostgreSQL record store that several stations share, and copies a
// station's data folder onto it and back.
#include "records/BackupContainer.h"
#include "records/FileError.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "records_pg/StoreTransfer.h"
#include "tools/ToolDefaults.h"
#include "tools/ToolLog.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

namespace {

// Administers the shared PostgreSQL record store from the command line. main checks that the
// command, its positional arguments and its options fit together. It reads the connection settings
// from the config file, removes the statement time limit and passes a PgStore to run, which
// carries out init, upgrade, audit, import or export. import and export also need a local data
// folder and its table password, which tablePasswordFor finds before the server is contacted.
// Errors from the store, a refused transfer, the local tables or files are caught in main, printed
// through fail and exit 1; wrong usage exits 2.
const char kDescription[] =
    "  vxstore [--config FILE] init [--station-role NAME]\n"
    "  vxstore [--config FILE] upgrade\n"
    "  vxstore [--config FILE] audit [--client NO] [--since YYYY-MM-DD]\n"
    "  vxstore [--config FILE] [--password-file PW] import DATAFOLDER\n"
    "  vxstore [--config FILE] [--password-file PW] export DATAFOLDER\n"
    "  init    creates the client and picture tables and the audit trail on the record\n"
    "          server when they are missing; existing tables and rows are left as\n"
    "          they are. --station-role NAME also makes the login role NAME (when\n"
    "          missing; give it a password as an administrator) with only the rights\n"
    "          a station needs: no table can be made, changed or dropped with it, and\n"
    "          the audit trail can only be added to\n"
    "  upgrade moves tables made by an earlier version forward, in one transaction;\n"
    "          stations refuse tables of another version until then\n"
    "  audit   lists who saved and deleted which client, day, picture, clip and\n"
    "          measurement, and when,\n"
    "          oldest first: of one member number, from a day on\n"
    "  import  copies the clients, picture rows, picture files, clips and measurements of\n"
    "          a station's DATAFOLDER onto the server in one transaction: ids kept,\n"
    "          pictures and clips byte for byte, an audit line for each. What is on the server\n"
    "          already and the same is left\n"
    "          alone, so a second run changes nothing. Refused whole when the server\n"
    "          holds other content under one of the folder's client ids, member\n"
    "          numbers or pictures. Picture rows without their file and picture files\n"
    "          without a row are listed on stderr and not copied. New clients on the\n"
    "          server then get ids above the imported ones.\n"
    "  export  writes the server's clients, pictures, clips and measurements as a\n"
    "          station's data folder\n"
    "          (cust.db, vx.db, pics/) into DATAFOLDER, which must not exist or be\n"
    "          empty; it is built beside it and appears whole or not at all\n"
    "The server is named by ConnInfo= (libpq keywords), PasswordFile= (a file only\n"
    "its owner may read) and ConnectTimeout= (seconds, default 5) in the [Database]\n"
    "section of FILE, by default the venulux.conf beside vxstore. vxstore waits at\n"
    "most LockTimeout= (seconds, default 5) for tables another session holds, and\n"
    "then gives up without a change; its statements have no time limit.\n"
    "The table password of DATAFOLDER is the first line of PW, else the\n"
    "TablePassword of venulux.conf in the folder above DATAFOLDER, else the default.\n"
    "Exit status: 0 done, 1 failed (message on stderr), 2 wrong usage.";

// Every error message goes through here, prefixed with the tool's name and converted to the local
// 8-bit encoding. It does not exit: each caller returns its own status.
void fail(const QString &text)
{
    std::fprintf(stderr, "vxstore: %s\n", text.toLocal8Bit().constData());
}

// The table password of dataFolder, as vxtables and vxbackup find it; nullopt after a message.
std::optional<QByteArray> tablePasswordFor(const QString &passwordFile, const QString &dataFolder)
{
    // Where it came from, never what it is.
    if (passwordFile.isEmpty()) {
        // Without a password file, the settings are read from the parent of dataFolder; for
        // example, "/srv/vx/data/" gives "/srv/vx/".
        const QString settingsFolder = QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
        qCDebug(tools::lcTools) << "table password of the settings in" << settingsFolder;
        return records::tablePassword(settingsFolder);
    }
    QString why;
    const std::optional<QByteArray> password = tools::readPasswordFile(passwordFile, &why);
    // The helper fills why when it returns nullopt. The reason is printed here, so the caller only
    // has to exit 1.
    if (!password) {
        fail(why);
        return std::nullopt;
    }
    qCDebug(tools::lcTools) << "table password read from" << passwordFile;
    return password;
}

// Holds options that belong to a single command. main refuses any of them with another command, so
// run reads them without checking again. since stays a null QDate when --since is absent.
struct Options
{
    QString stationRole;  // init
    QString clientNo;     // audit
    QDate since;          // audit
};

// Prints a header, then one fixed-width line per entry in the order the store returned the
// entries. The last column is built from whichever optional parts an entry has.
void printAudit(const std::vector<records::pg::AuditEntry> &entries)
{
    std::printf("%-22s  %-16s %-12s %-12s %-6s %-7s %-20s %s\n", "time", "station", "user", "role",
                "action", "what", "member number", "client, day, slot, version");
    for (const records::pg::AuditEntry &e : entries) {
        // Name and id are always shown. The day is added in ISO form only when it is valid.
        QString detail = QStringLiteral("%1 (id %2)").arg(e.clientName).arg(e.clientId);
        if (e.day.isValid())
            detail += QLatin1Char(' ') + e.day.toString(Qt::ISODate);
        // A slot of zero or less is left out of the line.
        if (e.slot > 0)
            detail += QStringLiteral(" slot %1").arg(e.slot);
        // A version of zero marks a side that does not exist. oldVersion 0 with newVersion 3
        // prints "version new -> 3", oldVersion 2 with newVersion 0 prints "version 2 -> gone",
        // and two zeros print no version at all.
        if (e.oldVersion > 0 || e.newVersion > 0)
            detail += QStringLiteral(" version %1 -> %2")
                          .arg(e.oldVersion > 0 ? QString::number(e.oldVersion) : QStringLiteral("new"),
                               e.newVersion > 0 ? QString::number(e.newVersion) : QStringLiteral("gone"));
        std::printf("%-22s  %-16s %-12s %-12s %-6s %-7s %-20s %s\n", qPrintable(e.time),
                    qPrintable(e.station), qPrintable(e.osUser), qPrintable(e.dbUser), qPrintable(e.action),
                    qPrintable(e.what), qPrintable(e.clientNo), qPrintable(detail));
    }
}

// Carries out one command that main has already validated. init, upgrade and audit open the store
// here; import and export pass it to the transfer functions. Any command not matched below falls
// through to export, the only other one main lets pass. Exceptions from the store are left for
// main to report.
int run(records::pg::PgStore &store, const QString &command, const QString &dataFolder,
        const QByteArray &tablePassword, const Options &options)
{
    if (command == QLatin1String("init")) {
        store.open();
        store.init(options.stationRole);
        if (options.stationRole.isEmpty())
            std::printf("vxstore: the record server's tables are ready\n");
        else
            std::printf("vxstore: the record server's tables are ready; the role %s has a station's "
                        "rights on them\n", qPrintable(options.stationRole));
        return 0;
    }
    if (command == QLatin1String("upgrade")) {
        store.open();
        // The returned value is the schema version found before the upgrade; when it equals
        // kSchemaVersion, nothing was moved.
        const int from = store.upgrade();
        if (from == records::pg::kSchemaVersion)
            std::printf("vxstore: the record server's tables are of schema %d already\n", from);
        else
            std::printf("vxstore: the record server's tables moved from schema %d to %d\n", from,
                        records::pg::kSchemaVersion);
        return 0;
    }
    if (command == QLatin1String("audit")) {
        store.open();
        // Unlike init and upgrade, which prepare or move the schema themselves, audit checks it
        // before reading.
        store.checkSchema();
        printAudit(store.audit(options.clientNo, options.since));
        return 0;
    }
    if (command == QLatin1String("import")) {
        // An interrupted restore is finished first: the folder is read as the station would see it.
        const QString recovered = records::RecoverDataFolder(dataFolder);
        // A non-empty result is the reason the folder could not be recovered; nothing is imported
        // then.
        if (!recovered.isEmpty()) {
            fail(recovered);
            return 1;
        }
        const records::pg::ImportReport r = records::pg::importDataFolder(store, dataFolder, tablePassword);
        // Items left out go to stderr one per line. The import still counts as done and exits 0.
        for (const QString &line : r.notImported)
            fail(QStringLiteral("not imported: %1").arg(line));
        // changedNothing selects the message for a run that found everything already on the
        // server, such as a second run.
        if (r.changedNothing())
            std::printf("vxstore: nothing to import: the %d clients and %d pictures of %s are on the "
                        "server already\n",
                        r.clientsThere, r.picturesThere, qPrintable(dataFolder));
        else
            std::printf("vxstore: imported %d clients and %d pictures (%d clips, %d measurements) from %s "
                        "(%d clients, %d pictures, %d clips and %d measurements were there already)\n",
                        r.clientsAdded, r.picturesAdded, r.clipsAdded, r.measurementsAdded, qPrintable(dataFolder),
                        r.clientsThere, r.picturesThere, r.clipsThere, r.measurementsThere);
        // The count is cast because the list's size type need not match %lld.
        if (!r.notImported.isEmpty())
            std::printf("vxstore: %lld items of the folder not imported (listed on stderr)\n",
                        static_cast<long long>(r.notImported.size()));
        return 0;
    }
    // Only export reaches this point.
    const records::pg::ExportReport r = records::pg::exportDataFolder(store, dataFolder, tablePassword);
    std::printf("vxstore: exported %d clients and %d pictures (%d clips, %d measurements) into %s\n", r.clients,
                r.pictures, r.clips, r.measurements, qPrintable(dataFolder));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    tools::quietInfoLogs();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The settings naming the server."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption roleOption(QStringLiteral("station-role"),
                                        QStringLiteral("init: also make the stations' login role."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption clientOption(QStringLiteral("client"),
                                          QStringLiteral("audit: of one member number."),
                                          QStringLiteral("NO"));
    const QCommandLineOption sinceOption(QStringLiteral("since"),
                                         QStringLiteral("audit: from a day on."),
                                         QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Log what is done on the server (its notices too) on stderr."));
    const QCommandLineOption passwordOption(QStringLiteral("password-file"),
                                            QStringLiteral("import, export: the table password is "
                                                           "PW's first line."),
                                            QStringLiteral("PW"));
    parser.addOptions({configOption, roleOption, clientOption, sinceOption, verboseOption, passwordOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init, upgrade, audit, import or export."));
    parser.addPositionalArgument(QStringLiteral("DATAFOLDER"),
                                 QStringLiteral("import, export: the station's data folder."),
                                 QStringLiteral("[DATAFOLDER]"));
    if (const std::optional<int> answered = tools::parseCommandLine(parser, kDescription))
        return *answered;
    // Each option that takes a value may be given once; a repeat is wrong usage instead of one
    // value being picked silently. --verbose takes no value and is not checked.
    for (const QCommandLineOption &once : {configOption, roleOption, clientOption, sinceOption, passwordOption})
        if (parser.values(once).size() > 1)
            return tools::usageError(parser, QStringLiteral("--%1 is given twice").arg(once.names().first()));
    // Enables debug output of the two logging categories named here, on stderr. That output
    // includes the lines saying where the table password came from.
    if (parser.isSet(verboseOption))
        QLoggingCategory::setFilterRules(QStringLiteral("venulux.records.pg.debug=true\nvenulux.tools.debug=true"));
    QString config = parser.value(configOption);
    const QString passwordFile = parser.value(passwordOption);
    const QStringList words = parser.positionalArguments();
    Options options;
    options.stationRole = parser.value(roleOption);
    options.clientNo = parser.value(clientOption);
    const QString since = parser.value(sinceOption);
    // With no command, words.value(0) is empty, so neither withFolder nor alone holds and the
    // usage check below fails.
    const QString command = words.value(0);
    const bool withFolder = command == QLatin1String("import") || command == QLatin1String("export");
    const bool alone = command == QLatin1String("init") || command == QLatin1String("upgrade") ||
                       command == QLatin1String("audit");
    // --station-role fits only init, and --client and --since fit only audit. For example, "audit
    // --station-role x" fails because stationRole is set and the command is not init.
    const bool optionsFit = (options.stationRole.isEmpty() || command == QLatin1String("init")) &&
                            ((options.clientNo.isEmpty() && since.isEmpty()) || command == QLatin1String("audit"));
    // init, upgrade and audit take exactly one word; import and export take exactly two, the
    // command and the folder. For example, "import" with no folder has one word and is refused.
    if (!optionsFit || (!(alone && words.size() == 1) && !(withFolder && words.size() == 2)))
        return tools::usageError(parser, words.isEmpty() ? QStringLiteral("a command is needed")
                                                         : QStringLiteral("\"%1\" does not take these "
                                                                          "arguments or options")
                                                               .arg(command));
    // The date is parsed only after the usage check, and a bad one also exits 2.
    if (!since.isEmpty()) {
        options.since = QDate::fromString(since, Qt::ISODate);
        if (!options.since.isValid()) {
            fail(QStringLiteral("--since %1 is not a day (YYYY-MM-DD)").arg(since));
            return 2;
        }
    }
    // By default the settings are the venulux.conf in the program's own folder.
    if (config.isEmpty())
        config = tools::programFolder() + QStringLiteral("venulux.conf");

    try {
        QString dataFolder;
        QByteArray tablePassword;
        // The folder and its password are resolved before any connection, so an unreadable
        // password file exits 1 without contacting the server.
        if (withFolder) {
            dataFolder = QDir(words[1]).absolutePath() + QLatin1Char('/');
            const std::optional<QByteArray> password = tablePasswordFor(passwordFile, dataFolder);
            if (!password)
                return 1;
            tablePassword = *password;
        }
        records::pg::ConnectionSettings settings = records::pg::readConnectionSettings(config);
        // A copy of a whole folder, or an upgrade of a large table, may run long; waiting for
        // another session's locks is what stays bounded.
        settings.statementTimeout_ms = 0;
        // run opens this store itself for init, upgrade and audit, and hands it on for import and
        // export.
        records::pg::PgStore store(settings);
        return run(store, command, dataFolder, tablePassword, options);
    } catch (const records::pg::StoreError &e) {
        // A Busy error gets advice added, since it means a lock wait ran out and nothing was
        // changed.
        if (e.kind() == records::pg::StoreError::Kind::Busy)
            fail(QStringLiteral("%1; another session holds the tables (a station saving, another "
                                "vxstore). Nothing was changed: try again when it is done")
                     .arg(e.text()));
        else
            fail(e.text());
    } catch (const records::pg::TransferRefused &e) {
        fail(QString::fromUtf8(e.what()));
    } catch (const records::DbError &e) {
        // DbError and FileError concern the local data folder, which words.value(1) names.
        fail(QStringLiteral("%1: %2; nothing was copied").arg(words.value(1), e.text()));
    } catch (const records::FileError &e) {
        fail(QStringLiteral("%1; nothing was copied").arg(e.message()));
    }
    // Only the caught errors above reach this point.
    return 1;
}
