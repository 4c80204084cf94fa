// SPDX-License-Identifier: GPL-2.0-or-later
// What every command-line tool shares with the station: its version and its data folder.
#include "tools/ToolDefaults.h"

#include "records/FileError.h"
#include "records/PasswordFile.h"

#include "records/Folders.h"
#include "platform/shell/ModulePath.h"

#include "VenuluxVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>

namespace tools {

namespace {

QString toolName()
{
    return QFileInfo(QCoreApplication::arguments().value(0)).fileName();
}

} // namespace

std::optional<int> parseCommandLine(QCommandLineParser &parser, const char *description)
{
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    // Answered here rather than by the parser, which would end the process itself.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(toolName()), VENULUX_VERSION);
        return 0;
    }
    return std::nullopt;
}

int usageError(const QCommandLineParser &parser, const QString &message)
{
    std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(toolName()), qPrintable(message),
                 qPrintable(parser.helpText()));
    return 2;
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
