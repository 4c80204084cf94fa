// SPDX-License-Identifier: GPL-2.0-or-later
// Command-line backup, restore, check and listing of ".backup" files, for scheduled backups.
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/TableFiles.h"
#include "tools/ToolDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "tools/ToolLog.h"

#include <cstdio>

namespace {

// Exit status: the work is done, but files named on stderr were left out.
constexpr int kLeftOut = 3;
// Exit status of a backup: done, but a table named on stderr failed its check (packed as it is).
constexpr int kDamagedTable = 4;
// The reason printed whenever a table's journal is left out, so restore's report and verify's
// warning name it in the same words.
const QString kCompanionWhy =
    QStringLiteral("a table's journal, which would be played into the live table");

// The help text that heads parser's help; its exit statuses are the 1 and 2 returned by run and
// main, together with kLeftOut and kDamagedTable.
const char kDescription[] =
    "Backs up, restores, verifies and lists backup files.\n"
    "  vxbackup backup [DATAFOLDER] FILE   pack DATAFOLDER into FILE\n"
    "  vxbackup restore FILE [DATAFOLDER]  restore FILE into DATAFOLDER\n"
    "  vxbackup verify FILE                check every entry, write nothing\n"
    "  vxbackup list FILE                  folder, name and sizes of each entry\n"
    "Without DATAFOLDER: the station's own data folder.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage, 3 done but files named on\n"
    "stderr were left out (symbolic links, names a restore would refuse, tables'\n"
    "journals, damaged tables), 4 backed up but a table named on stderr is damaged.";

// Every text that may hold a name from a file or the command line goes out escaped.
void print(const QString &text, std::FILE *to = stdout)
{
    // Stdout or stderr is the caller's choice; the text goes through backupformat::escaped before
    // the local 8-bit encoding, so each call prints exactly one line.
    std::fprintf(to, "%s\n", records::backupformat::escaped(text).toLocal8Bit().constData());
}

// A listing line: the sizes and the tab-separated layout as they are, the path escaped.
void printEntry(const records::BackupEntry &e)
{
    // The sizes are cast to long long to match %lld whatever integer type BackupEntry uses; a
    // 2048-byte entry packed to 731 bytes prints 2048, a tab, 731, a tab, then the escaped path.
    std::printf("%lld\t%lld\t%s\n", static_cast<long long>(e.size),
                static_cast<long long>(e.compressedSize),
                records::backupformat::escaped(e.path).toLocal8Bit().constData());
}

// The table password for a restore into dataFolder; empty when the file holds none.
QByteArray restorePassword(const QString &passwordFile, const QString &dataFolder)
{
    // Where it came from, never what it is.
    if (passwordFile.isEmpty()) {
        // The settings folder is the parent of the data folder: "/srv/st/data" becomes
        // "/srv/st/data/..", which cleanPath turns into "/srv/st", and the slash gives "/srv/st/";
        // that is the "venulux.conf above DATAFOLDER" of the help.
        const QString settingsFolder =
            QDir::cleanPath(QDir(dataFolder).absolutePath() + QStringLiteral("/..")) +
            QLatin1Char('/');
        qCDebug(tools::lcTools) << "table password of the settings in" << settingsFolder;
        return records::tablePassword(settingsFolder);
    }
    QString why;
    // A refused or unreadable password file is rethrown as a FileError with the reader's reason,
    // so the command stops before anything is packed or unpacked.
    const std::optional<QByteArray> password = tools::readPasswordFile(passwordFile, &why);
    if (!password)
        throw records::FileError(why);
    qCDebug(tools::lcTools) << "table password read from" << passwordFile;
    return *password;
}

// Finishes an interrupted restore and clears leftovers before the folder is read or written.
bool recover(const QString &dataFolder)
{
    // RecoverDataFolder answers with an empty string when the folder is ready, otherwise with the
    // message printed here.
    const QString error = records::RecoverDataFolder(dataFolder);
    if (error.isEmpty())
        return true;
    print(QStringLiteral("vxbackup: %1").arg(error), stderr);
    return false;
}

// Registers the options, parses them, then picks the command by its name and its number of
// remaining arguments; any pair that matches no branch ends in a usage error with status 2.
int run(QCommandLineParser &parser)
{
    const QCommandLineOption threadsOption(
        QStringLiteral("threads"), QStringLiteral("backup: files compressed at once (default 2)."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password-file"),
        QStringLiteral("backup, restore: the table password is F's first line, else "
                       "venulux.conf above DATAFOLDER, else the default."),
        QStringLiteral("F"));
    const QCommandLineOption noCheckOption(
        QStringLiteral("no-table-check"),
        QStringLiteral("backup, restore: do not open the tables; a restore then writes the "
                       "backup's tables as they are."));
    const QCommandLineOption leaveOutOption(
        QStringLiteral("leave-out-damaged-tables"),
        QStringLiteral("restore: a table of the backup that fails its check is not restored; "
                       "everything else is."));
    parser.addOptions({threadsOption, passwordOption, noCheckOption, leaveOutOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("backup, restore, verify or list."));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("the command's files and folders."),
                                 QStringLiteral("[arguments...]"));
    if (const std::optional<int> answered = tools::parseCommandLine(parser, kDescription))
        return *answered;

    bool ok = false;
    // The default "2" always parses; a value such as "0", "-1" or "x" is refused with status 2
    // before any folder is touched.
    const int threads = parser.value(threadsOption).toInt(&ok);
    if (!ok || threads < 1)
        return tools::usageError(parser, QStringLiteral("--threads needs a number of 1 or more"));
    const QString passwordFile = parser.value(passwordOption);
    const bool tableCheck = !parser.isSet(noCheckOption);
    const bool leaveOutDamaged = parser.isSet(leaveOutOption);
    QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        return tools::usageError(parser, QStringLiteral("a command is needed"));
    // After this, rest holds only the command's own files and folders, so the size checks below
    // count only those.
    const QString command = rest.takeFirst();
    // Without a data folder, the station's own.
    const bool backupDefaulted = command == QStringLiteral("backup") && rest.size() == 1;
    if (backupDefaulted)
        rest.prepend(tools::defaultDataFolder());
    // The station's own folder takes the password of the settings beside the tool.
    const bool restoreDefaulted = command == QStringLiteral("restore") && rest.size() == 1;
    if (restoreDefaulted)
        rest.append(tools::defaultDataFolder());

    qCDebug(tools::lcTools) << "command" << command << "on" << rest;
    if (command == QStringLiteral("backup") && rest.size() == 2) {
        if (!QFileInfo(rest[0]).isDir()) {
            print(QStringLiteral("vxbackup: \"%1\" is not a folder").arg(rest[0]), stderr);
            return 1;
        }
        // Run before packing; if recovery fails, the backup stops with status 1 and no file is
        // written.
        if (!recover(rest[0]))
            return 1;
        records::PackOptions options;
        options.threads = threads;
        // The password is set only when tables are checked. The default folder takes the settings
        // beside the tool; otherwise restorePassword reads the password file or the settings above
        // the named folder.
        if (tableCheck)
            options.tablePassword = backupDefaulted && passwordFile.isEmpty()
                                        ? records::tablePassword(tools::programFolder())
                                        : restorePassword(passwordFile, rest[0]);
        const records::PackResult packed = records::PackFolder(rest[0], records::Subfolders::Include, rest[1], options);
        // A damaged table is still in the backup; each one is named here together with the options
        // that a later restore will need.
        for (const records::DamagedTable &table : packed.damagedTables)
            print(QStringLiteral("vxbackup: the table %1 fails its check (%2): it was backed up "
                                 "as it is; a restore of this backup restores everything else with "
                                 "--leave-out-damaged-tables (or the table as it is with "
                                 "--no-table-check)")
                      .arg(table.name, table.why),
                  stderr);
        const std::vector<records::LeftOut> leftOut = packed.namedLeftOut();
        for (const records::LeftOut &left : leftOut)
            print(QStringLiteral("vxbackup: left out, not backed up: \"%1\" (%2)")
                      .arg(left.path, left.why),
                  stderr);
        // namedLeftOut can name fewer entries than leftOutInAll counts; the total is printed only
        // then. For example, 12 in all with 10 named prints "12 files and folders left out in
        // all".
        if (packed.leftOutInAll() > int(leftOut.size()))
            print(QStringLiteral("vxbackup: %1 files and folders left out in all")
                      .arg(packed.leftOutInAll()),
                  stderr);
        print(QStringLiteral("backed up %1 files of \"%2\" into \"%3\"")
                  .arg(packed.files)
                  .arg(rest[0], rest[1]));
        // A damaged table outranks files that were left out: status 4 is returned even when
        // kLeftOut would also apply.
        if (!packed.damagedTables.empty())
            return kDamagedTable;
        return packed.leftOutInAll() > 0 ? kLeftOut : 0;
    }
    if (command == QStringLiteral("restore") && rest.size() == 2) {
        int files = 0;
        records::UnpackOptions options;
        // The count is captured by reference and overwritten on each report, so after the unpack
        // it holds the last reported count.
        options.progress = [&files](const records::BackupProgress &p) { files = p.files; };
        if (tableCheck) {
            // Only the default case is logged here; restorePassword logs its own source.
            if (restoreDefaulted && passwordFile.isEmpty())
                qCDebug(tools::lcTools)
                    << "table password of the settings in" << tools::programFolder();
            options.tablePassword =
                restoreDefaulted && passwordFile.isEmpty()
                    ? records::tablePassword(tools::programFolder())
                    : restorePassword(passwordFile, rest[1]);
            // An empty password stops the restore with status 1 before anything is unpacked; the
            // backup branch has no such check.
            if (options.tablePassword->isEmpty()) {
                print(QStringLiteral("vxbackup: the password file holds no password"), stderr);
                return 1;
            }
        }
        // Without this, a damaged table in the backup ends the restore through the
        // DamagedTableError caught below.
        if (leaveOutDamaged)
            options.damagedTables = records::DamagedTables::LeaveOut;
        records::UnpackResult restored;
        try {
            restored = records::UnpackContainer(rest[0], rest[1], records::ExistingFiles::Replace, records::Placement::AsStored, options);
        } catch (const records::DamagedTableError &e) {
            print(QStringLiteral("vxbackup: %1. To restore everything else, leaving the data "
                                 "folder's own table as it is, run again with "
                                 "--leave-out-damaged-tables; --no-table-check restores the "
                                 "table as it is")
                      .arg(e.message()),
                  stderr);
            return 1;
        }
        for (const QString &companion : restored.skippedCompanions)
            print(QStringLiteral("vxbackup: left out, not restored: \"%1\" (%2)")
                      .arg(companion, kCompanionWhy),
                  stderr);
        for (const records::DamagedTable &table : restored.damagedTables)
            print(QStringLiteral("vxbackup: left out, not restored: the table %1 of the backup "
                                 "(%2)")
                      .arg(table.name, table.why),
                  stderr);
        // These entries are counted in the progress but not written. For example, 120 reported
        // files with 2 journals and 1 damaged table print "restored 117 files".
        const int leftOut =
            int(restored.skippedCompanions.size() + restored.damagedTables.size());
        print(QStringLiteral("restored %1 files into \"%2\"")
                  .arg(files - leftOut)
                  .arg(rest[1]));
        return leftOut == 0 ? 0 : kLeftOut;
    }
    if (command == QStringLiteral("verify") && rest.size() == 1) {
        // One reading: the companions are named once the whole file is found sound.
        QStringList companions;
        // CheckContainer returns the number of entries and calls the lambda once for each entry;
        // journals are only collected in the lambda and are printed after the whole file has been
        // checked.
        const int entries = records::CheckContainer(rest[0], {}, [&companions](const records::BackupEntry &e) {
            if (records::backupformat::isTableCompanion(QFile::encodeName(e.path)))
                companions << e.path;
        });
        for (const QString &companion : companions)
            print(QStringLiteral("vxbackup: a restore leaves out \"%1\" (%2)")
                      .arg(companion, kCompanionWhy),
                  stderr);
        print(QStringLiteral("\"%1\" is sound: %2 files").arg(rest[0]).arg(entries));
        // A backup that is sound but whose restore would drop journals answers with kLeftOut, as a
        // restore of it would.
        return companions.isEmpty() ? 0 : kLeftOut;
    }
    if (command == QStringLiteral("list") && rest.size() == 1) {
        // Prints one line per entry through printEntry; the status is always 0 once listing
        // returns.
        records::ForEachEntry(rest[0], printEntry);
        return 0;
    }
    // For example, "verify a b" gives "\"verify\" with 2 arguments is not a command" and status 2.
    return tools::usageError(parser, QStringLiteral("\"%1\" with %2 arguments is not a command")
                                         .arg(command)
                                         .arg(rest.size()));
}

} // namespace

int main(int argc, char **argv)
{
    // The filter rules are set before the application exists, so the tool's info lines stay quiet
    // from the start.
    tools::quietInfoLogs();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    try {
        // Exceptions from run or the records calls that derive from std::exception end the tool
        // with their message and status 1.
        return run(parser);
    } catch (const std::exception &e) {
        print(QStringLiteral("vxbackup: %1").arg(QString::fromUtf8(e.what())), stderr);
        return 1;
    }
}
