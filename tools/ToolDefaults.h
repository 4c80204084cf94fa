// SPDX-License-Identifier: GPL-2.0-or-later
// What every command-line tool shares with the station: its version and its data folder.
#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace tools {

// Reads the tool's command line (QCoreApplication::arguments()) with parser, which holds the
// tool's own options and positional arguments; description heads its help, and --help (-h) and
// --version are added here. nullopt: go on with the values in parser. Else the exit status: 0 after --help (the help
// on stdout) or --version ("<tool> <version>" on stdout), 2 after a wrong option or a missing
// value (the message and the help on stderr).
std::optional<int> parseCommandLine(QCommandLineParser &parser, const char *description);

// A wrong use found after parsing: "<tool>: message" and the help on stderr; returns 2.
int usageError(const QCommandLineParser &parser, const QString &message);

// Informational log lines stay off stderr unless asked for (QT_LOGGING_RULES, e.g.
// "venulux.*.info=true"): a tool's stderr carries its warnings and failures. Call in main.
void quietInfoLogs();

// The data folder a tool works on when none is named: the one the station beside the tool would
// use (DataFolder= in venulux.conf, else the program folder's writable data/, else the per-user
// folder), with a trailing slash. Creates nothing.
QString defaultDataFolder();

// The program folder of the running tool, where its venulux.conf is read (trailing slash).
QString programFolder();

// The first line of a password file, without its line end, as a TablePassword setting gives it,
// by the one rule of password files (records::readPasswordFile: owner only, or 640 with the group
// venulux; a first line that is not empty); nullopt with the reason in why otherwise. The
// password never comes from the command line, where every user of the machine could read it.
std::optional<QByteArray> readPasswordFile(const QString &path, QString *why);

} // namespace tools
