// SPDX-License-Identifier: GPL-2.0-or-later
// Command-line backup, restore, check and listing of ".backup" files, for scheduled backups.
#include "app/records/BackupContainer.h"
#include "tools/ToolDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vxbackup backup DATAFOLDER FILE   pack DATAFOLDER into FILE\n"
                 "       vxbackup restore FILE DATAFOLDER  restore FILE into DATAFOLDER\n"
                 "       vxbackup verify FILE              check every entry, write nothing\n"
                 "       vxbackup list FILE                folder, name and sizes of each entry\n"
                 "options: --threads N (backup; default 2)\n"
                 "Without DATAFOLDER: the station's own data folder. --version: the version.\n");
}

void print(const QString &text, std::FILE *to = stdout)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

int run(const QStringList &args)
{
    QStringList rest;
    int threads = 2;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--threads") && i + 1 < args.size()) {
            bool ok = false;
            threads = args[++i].toInt(&ok);
            if (!ok || threads < 1) {
                print(QStringLiteral("vxbackup: --threads needs a number of 1 or more"), stderr);
                return 2;
            }
        } else {
            rest << args[i];
        }
    }
    if (rest.isEmpty()) {
        usage();
        return 2;
    }
    const QString command = rest.takeFirst();
    // Without a data folder, the station's own.
    if (command == QStringLiteral("backup") && rest.size() == 1)
        rest.prepend(tools::defaultDataFolder());
    if (command == QStringLiteral("restore") && rest.size() == 1)
        rest.append(tools::defaultDataFolder());

    if (command == QStringLiteral("backup") && rest.size() == 2) {
        if (!QFileInfo(rest[0]).isDir()) {
            print(QStringLiteral("vxbackup: \"%1\" is not a folder").arg(rest[0]), stderr);
            return 1;
        }
        PackOptions options;
        options.threads = threads;
        PackFolder(rest[0], true, rest[1], options);
        print(QStringLiteral("backed up \"%1\" into \"%2\"").arg(rest[0], rest[1]));
        return 0;
    }
    if (command == QStringLiteral("restore") && rest.size() == 2) {
        int files = 0;
        UnpackOptions options;
        options.progress = [&files](const BackupProgress &p) { files = p.files; };
        UnpackContainer(rest[0], rest[1], true, true, options);
        print(QStringLiteral("restored %1 files into \"%2\"").arg(files).arg(rest[1]));
        return 0;
    }
    if (command == QStringLiteral("verify") && rest.size() == 1) {
        const auto entries = VerifyContainer(rest[0]);
        print(QStringLiteral("\"%1\" is sound: %2 files").arg(rest[0]).arg(entries.size()));
        return 0;
    }
    if (command == QStringLiteral("list") && rest.size() == 1) {
        for (const BackupEntry &e : ListContainer(rest[0])) {
            QString path = e.folder + e.name;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            print(QStringLiteral("%1\t%2\t%3").arg(e.size).arg(e.compressedSize).arg(path));
        }
        return 0;
    }
    usage();
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (tools::answerVersion(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vxbackup: %s\n", e.what());
        return 1;
    }
}
