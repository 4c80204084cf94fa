// SPDX-License-Identifier: GPL-2.0-or-later
// What every command-line tool shares with the station: its version and its data folder.
#include "tools/ToolDefaults.h"

#include "records/FileError.h"
#include "records/PasswordFile.h"

#include "records/Folders.h"
#include "platform/shell/ModulePath.h"

#include "VenuluxVersion.h"

#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace tools {

bool answerVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const char *slash = std::strrchr(argv[0], '/');
            std::printf("%s %s\n", slash ? slash + 1 : argv[0], VENULUX_VERSION);
            return true;
        }
    }
    return false;
}

void quietInfoLogs()
{
    // Rules from QT_LOGGING_RULES are read after these and win.
    QLoggingCategory::setFilterRules(QStringLiteral("venulux.*.info=false"));
}

QString defaultDataFolder()
{
    return records::chooseDataFolder(programFolder()).folder;
}

QString programFolder()
{
    return shell::moduleFolder();
}

std::optional<QByteArray> readPasswordFile(const QString &path, QString *why)
{
    try {
        return records::readPasswordFile(path);
    } catch (const records::FileError &e) {
        if (why)
            *why = e.message();
        return std::nullopt;
    }
}

} // namespace tools
