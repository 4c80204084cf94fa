// SPDX-License-Identifier: GPL-2.0-or-later
// vxtables: creates the empty client and picture tables of a data folder.
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "tools/ToolDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "tools/ToolLog.h"

#include <cstdio>

namespace {

// Creates or checks the two table files of a station's data folder, or with rekey gives both of
// them a new password. main resolves the data folder, which defaults to the station's own, and the
// current password from --password-file or from the settings one folder up. It then either calls
// rekeyTables and explains the outcome through afterRekey or afterFailedRekey, or checks each
// existing table file whole before createEmptyTables makes the missing ones. Exit is 0 on success,
// 1 on a failure or a damaged table, and 2 on wrong usage.
const char kDescription[] =
    "Creates cust.db and vx.db in DATAFOLDER when they are missing; existing tables\n"
    "are checked and left as they are (a damaged one fails). The password is the\n"
    "first line of FILE, else the TablePassword of venulux.conf in the folder above\n"
    "DATAFOLDER, else the default.\n"
    "Without DATAFOLDER: the station's data folder and the venulux.conf beside\n"
    "vxtables.\n"
    "  vxtables rekey [--password-file FILE] --new-password-file NEW DATAFOLDER\n"
    "gives both tables the password on NEW's first line, both or neither;\n"
    "then set TablePassword in venulux.conf to it. Run it while the station is closed.";

// The first line of a password file, as the TablePassword setting would give it.
bool readPasswordFile(const QString &path, QByteArray *password)
{
    // The helper fills why when it cannot give a line, and that reason is printed before returning
    // false.
    QString why;
    const std::optional<QByteArray> line = tools::readPasswordFile(path, &why);
    if (!line) {
        std::fprintf(stderr, "vxtables: %s\n", qPrintable(why));
        return false;
    }
    *password = QString::fromUtf8(*line).toUtf8();
    // The bytes pass through QString and back, so invalid UTF-8 sequences become replacement
    // characters. An empty result, such as a blank first line, is refused instead of being used as
    // a password.
    if (password->isEmpty()) {
        std::fprintf(stderr, "vxtables: the password file %s holds no password\n", qPrintable(path));
        return false;
    }
    // Where it came from, never what it is.
    qCDebug(tools::lcTools) << "table password read from" << path;
    return true;
}

// What the operator must know after a rekey: what a recovery did and which password opens the
// tables now (deleting the one that does would lose them).
QString afterRekey(const records::RekeyReport &r)
{
    // alreadyNew means the tables held the new password before this run changed anything.
    // recovered says whether an interrupted operation was completed along the way.
    if (r.alreadyNew)
        return r.recovered
                   ? QStringLiteral("an interrupted rekey was finished: the tables now open with "
                                    "the new password")
                   : QStringLiteral("the tables already open with the new password; nothing was "
                                    "changed");
    return r.recovered ? QStringLiteral("an interrupted restore or rekey was finished first; both "
                                        "tables now open with the new password")
                       : QStringLiteral("both tables now open with the new password");
}

// The report holds whatever rekeyTables filled in before it threw. decided is checked first
// because the new password takes over at the next start whatever else happened. Then comes a
// recovery that began but did not finish, and last whether the old password still opens the
// tables.
QString afterFailedRekey(const records::RekeyReport &r)
{
    if (r.decided)
        return QStringLiteral("the new password is decided but not yet in place: the next start "
                              "of the station or of a tool finishes it, and the tables then open "
                              "with the new password only");
    if (r.recovering && !r.recovered)
        return QStringLiteral("an interrupted restore or rekey could not be finished; nothing "
                              "else was changed");
    if (r.openedWithOld)
        return r.recovered ? QStringLiteral("an interrupted restore or rekey was finished first; "
                                            "the tables now open with the old password")
                           : QStringLiteral("the tables keep their old password");
    return r.recovered ? QStringLiteral("an interrupted restore or rekey was finished first; the "
                                        "tables now open with neither the old nor the new "
                                        "password given")
                       : QStringLiteral("nothing was changed");
}

} // namespace

int main(int argc, char **argv)
{
    tools::quietInfoLogs();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption passwordOption(
        QStringLiteral("password-file"),
        QStringLiteral("The table password is FILE's first line."), QStringLiteral("FILE"));
    const QCommandLineOption newPasswordOption(
        QStringLiteral("new-password-file"),
        QStringLiteral("rekey: the new password is NEW's first line."), QStringLiteral("NEW"));
    parser.addOptions({passwordOption, newPasswordOption});
    parser.addPositionalArgument(QStringLiteral("rekey"),
                                 QStringLiteral("Give the tables a new password."),
                                 QStringLiteral("[rekey]"));
    parser.addPositionalArgument(QStringLiteral("DATAFOLDER"),
                                 QStringLiteral("The data folder of the tables."),
                                 QStringLiteral("[DATAFOLDER]"));
    if (const std::optional<int> answered = tools::parseCommandLine(parser, kDescription))
        return *answered;
    QStringList args = parser.positionalArguments();
    const QString passwordFile = parser.value(passwordOption);
    const QString newPasswordFile = parser.value(newPasswordOption);
    // rekey is recognised only as the first positional argument. "vxtables rekey
    // --new-password-file N" with no folder uses the default data folder.
    const bool rekey = !args.isEmpty() && args.first() == QLatin1String("rekey");
    if (rekey)
        args.removeFirst();
    // After rekey is taken away, two words such as "vxtables a b" still count as two folders and
    // are refused.
    if (args.size() > 1)
        return tools::usageError(parser, QStringLiteral("one data folder at most"));
    QString dataFolder = args.value(0);
    if (!rekey && parser.isSet(newPasswordOption))
        return tools::usageError(parser, QStringLiteral("--new-password-file goes with rekey"));
    if (rekey && newPasswordFile.isEmpty())
        return tools::usageError(parser, QStringLiteral("rekey needs --new-password-file"));
    // Without a folder, the station's own, with the password of the settings beside the tool.
    const bool defaulted = dataFolder.isEmpty();
    if (defaulted)
        dataFolder = tools::defaultDataFolder();
    // The folder always ends in '/', because the file names below are appended to it directly.
    dataFolder = QDir(dataFolder).absolutePath() + QLatin1Char('/');

    // Never taken from the command line, where every user of the machine could read it.
    QByteArray password;
    if (!passwordFile.isEmpty()) {
        if (!readPasswordFile(passwordFile, &password))
            return 1;
    } else {
        // A defaulted folder takes the settings beside the tool; a given one takes them from its
        // parent folder.
        const QString settingsFolder =
            defaulted ? tools::programFolder()
                      : QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
        qCDebug(tools::lcTools) << "table password of the settings in" << settingsFolder;
        password = records::tablePassword(settingsFolder);
    }
    qCDebug(tools::lcTools) << (rekey ? "rekeying the tables in" : "making the tables in")
                            << dataFolder;

    if (rekey) {
        QByteArray newPassword;
        // The new password is read only after the current one has been resolved, and a failure to
        // read it exits 1.
        if (!readPasswordFile(newPasswordFile, &newPassword))
            return 1;
        // Declared outside the try block so that, after any exception, afterFailedRekey can
        // describe how far rekeyTables got.
        records::RekeyReport report;
        try {
            records::rekeyTables(dataFolder, password, newPassword, &report);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vxtables: %s; %s\n", e.what(), qPrintable(afterFailedRekey(report)));
            return 1;
        }
        std::printf("%s: %s\n", qPrintable(dataFolder), qPrintable(afterRekey(report)));
        return 0;
    }

    // Opening reads little of a table: every table that is there already is checked whole
    // first, so that a damaged one is never passed off as fine, and nothing is made beside it.
    const struct {
        const char *file;
        const char *table;
    } tables[] = {{records::kCustFile, "cust"}, {records::kVxFile, "vx"}};
    bool damaged = false;
    bool sound[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const QString path = dataFolder + QLatin1String(tables[i].file);
        // A missing file is neither sound nor damaged; createEmptyTables makes it.
        if (!QFileInfo::exists(path))
            continue;
        try {
            records::checkTableFile(path, password, tables[i].table);
            sound[i] = true;
        } catch (const records::DbError &e) {
            std::fprintf(stderr, "vxtables: %s: damaged (%s); nothing was changed: restore it from "
                                 "a backup\n",
                         qPrintable(path), e.what());
            damaged = true;
        }
    }
    records::CreatedTables made;
    // Creation is skipped entirely when any existing table fails its check, so a damaged cust.db
    // also stops a missing vx.db from being made.
    if (!damaged) {
        try {
            made = records::createEmptyTables(dataFolder, password);
        } catch (const records::DbError &e) {
            std::fprintf(stderr, "vxtables: %s\n", e.what());
            return 1;
        }
    }
    // made stays default-constructed when creation was skipped. Damaged files were reported above,
    // and a file that is neither created nor sound prints nothing here.
    const bool created[2] = {made.cust, made.vx};
    for (int i = 0; i < 2; ++i) {
        const QString path = dataFolder + QLatin1String(tables[i].file);
        if (created[i])
            std::printf("%s: created\n", qPrintable(path));
        else if (sound[i])
            std::printf("%s: already there and sound, left as it is\n", qPrintable(path));
    }
    // A damaged table exits 1 even though its message has already been printed.
    return damaged ? 1 : 0;
}
