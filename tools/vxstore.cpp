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
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: vxstore [--config FILE] init\n"
                 "       vxstore [--config FILE] [--password-file PW] import DATAFOLDER\n"
                 "       vxstore [--config FILE] [--password-file PW] export DATAFOLDER\n"
                 "  init    creates the client and picture tables on the record server when they\n"
                 "          are missing; existing tables and rows are left as they are\n"
                 "  import  copies the clients, picture rows and picture files of a station's\n"
                 "          DATAFOLDER onto the server in one transaction: ids kept, pictures\n"
                 "          byte for byte. What is on the server already and the same is left\n"
                 "          alone, so a second run changes nothing. Refused whole when the server\n"
                 "          holds other content under one of the folder's client ids, member\n"
                 "          numbers or pictures. Picture rows without their file and picture files\n"
                 "          without a row are listed on stderr and not copied. New clients on the\n"
                 "          server then get ids above the imported ones.\n"
                 "  export  writes the server's clients and pictures as a station's data folder\n"
                 "          (cust.db, vx.db, pics/) into DATAFOLDER, which must not exist or be\n"
                 "          empty; it is built beside it and appears whole or not at all\n"
                 "The server is named by ConnInfo= (libpq keywords), PasswordFile= (a file only\n"
                 "its owner may read) and ConnectTimeout= (seconds, default 5) in the [Database]\n"
                 "section of FILE, by default the venulux.conf beside vxstore.\n"
                 "The table password of DATAFOLDER is the first line of PW, else the\n"
                 "TablePassword of venulux.conf in the folder above DATAFOLDER, else the default.\n"
                 "Exit status: 0 done, 1 failed (message on stderr), 2 wrong usage.\n"
                 "--version shows the version.\n");
}

void fail(const QString &text)
{
    std::fprintf(stderr, "vxstore: %s\n", text.toLocal8Bit().constData());
}

// The table password of dataFolder, as vxtables and vxbackup find it; nullopt after a message.
std::optional<QByteArray> tablePasswordFor(const QString &passwordFile, const QString &dataFolder)
{
    // Where it came from, never what it is.
    if (passwordFile.isEmpty()) {
        const QString settingsFolder = QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
        qCDebug(tools::lcTools) << "table password of the settings in" << settingsFolder;
        return records::tablePassword(settingsFolder);
    }
    const std::optional<QByteArray> password = tools::readPasswordFile(passwordFile);
    if (!password) {
        fail(QStringLiteral("cannot read the password file %1").arg(passwordFile));
        return std::nullopt;
    }
    if (password->isEmpty()) {
        fail(QStringLiteral("the password file %1 holds no password").arg(passwordFile));
        return std::nullopt;
    }
    qCDebug(tools::lcTools) << "table password read from" << passwordFile;
    return password;
}

int run(records::pg::PgStore &store, const QString &command, const QString &dataFolder,
        const QByteArray &tablePassword)
{
    if (command == QLatin1String("init")) {
        store.open();
        store.init();
        std::printf("vxstore: the record server's tables are ready\n");
        return 0;
    }
    if (command == QLatin1String("import")) {
        // An interrupted restore is finished first: the folder is read as the station would see it.
        const QString recovered = records::RecoverDataFolder(dataFolder);
        if (!recovered.isEmpty()) {
            fail(recovered);
            return 1;
        }
        const records::pg::ImportReport r = records::pg::importDataFolder(store, dataFolder, tablePassword);
        for (const QString &line : r.notImported)
            fail(QStringLiteral("not imported: %1").arg(line));
        if (r.changedNothing())
            std::printf("vxstore: nothing to import: the %d clients and %d pictures of %s are on the "
                        "server already\n",
                        r.clientsThere, r.picturesThere, qPrintable(dataFolder));
        else
            std::printf("vxstore: imported %d clients and %d pictures from %s (%d clients and %d "
                        "pictures were there already)\n",
                        r.clientsAdded, r.picturesAdded, qPrintable(dataFolder), r.clientsThere,
                        r.picturesThere);
        if (!r.notImported.isEmpty())
            std::printf("vxstore: %lld items of the folder not imported (listed on stderr)\n",
                        static_cast<long long>(r.notImported.size()));
        return 0;
    }
    const records::pg::ExportReport r = records::pg::exportDataFolder(store, dataFolder, tablePassword);
    std::printf("vxstore: exported %d clients and %d pictures into %s\n", r.clients, r.pictures,
                qPrintable(dataFolder));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (tools::answerVersion(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString config;
    QString passwordFile;
    QStringList words;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--config") && !args.isEmpty() && config.isEmpty()) {
            config = args.takeFirst();
        } else if (a == QLatin1String("--password-file") && !args.isEmpty() && passwordFile.isEmpty()) {
            passwordFile = args.takeFirst();
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            words << a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    const QString command = words.value(0);
    const bool withFolder = command == QLatin1String("import") || command == QLatin1String("export");
    if (!(command == QLatin1String("init") && words.size() == 1) && !(withFolder && words.size() == 2)) {
        usage(stderr);
        return 2;
    }
    if (config.isEmpty())
        config = tools::programFolder() + QStringLiteral("venulux.conf");

    try {
        QString dataFolder;
        QByteArray tablePassword;
        if (withFolder) {
            dataFolder = QDir(words[1]).absolutePath() + QLatin1Char('/');
            const std::optional<QByteArray> password = tablePasswordFor(passwordFile, dataFolder);
            if (!password)
                return 1;
            tablePassword = *password;
        }
        records::pg::PgStore store(records::pg::readConnectionSettings(config));
        return run(store, command, dataFolder, tablePassword);
    } catch (const records::pg::StoreError &e) {
        fail(e.text());
    } catch (const records::pg::TransferRefused &e) {
        fail(QString::fromUtf8(e.what()));
    } catch (const records::DbError &e) {
        fail(QStringLiteral("%1: %2; nothing was copied").arg(words.value(1), e.text()));
    } catch (const records::FileError &e) {
        fail(QStringLiteral("%1; nothing was copied").arg(e.message()));
    }
    return 1;
}
