// SPDX-License-Identifier: GPL-2.0-or-later
// The current user's shell folders, and desktop launchers for programs.
#include "setup/wininfo.h"

#include "platform/shell/StagedFile.h"
#include "setup/SetupLog.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString location(QStandardPaths::StandardLocation which)
{
    return QStandardPaths::writableLocation(which);
}

// Escapes for a string value of a desktop entry: no control character may stay raw and a
// leading space would be lost.
QString escapeValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

// The program's path as one argument of an Exec line: quoted when it holds a character the
// launcher would otherwise take apart, with '"', '`', '$' and '\' escaped inside the quotes.
QString execArgument(const QString &path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = path.isEmpty();
    for (const QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return path;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A literal '%' in Exec is written "%%", the rest being field codes.
QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

} // namespace

TWindowsInfo::TWindowsInfo()
    : Desktop(location(QStandardPaths::DesktopLocation)),
      Fonts(location(QStandardPaths::FontsLocation)),
      Personal(location(QStandardPaths::DocumentsLocation)),
      Programs(location(QStandardPaths::ApplicationsLocation)),
      // The applications menu is the start menu and its programs at once.
      StartMenu(location(QStandardPaths::ApplicationsLocation)),
      Startup(location(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")),
      Templates(location(QStandardPaths::TemplatesLocation))
{
    qCDebug(lcSetup) << "desktop folder" << Desktop << "applications menu" << Programs;
}

bool CreateShellLink(const QString &Target, const QString &LinkFile, const QString &Description,
                     const QString &Arguments, const QString &Icon)
{
    QString name = QFileInfo(LinkFile).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);

    QString exec = escapePercent(execArgument(Target));
    if (!Arguments.isEmpty())
        exec += QLatin1Char(' ') + escapePercent(Arguments);

    QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=") +
                          escapeValue(name) + QLatin1Char('\n');
    if (!Description.isEmpty())
        entry += QStringLiteral("Comment=") + escapeValue(Description) + QLatin1Char('\n');
    entry += QStringLiteral("Exec=") + escapeValue(exec) + QStringLiteral("\nTerminal=false\n");
    if (!Icon.isEmpty())
        entry += QStringLiteral("Icon=") + escapeValue(Icon) + QLatin1Char('\n');
    const QByteArray bytes = entry.toUtf8();

    // A failure is logged by the file, with its reason.
    shell::StagedFile file(LinkFile);
    if (!file.open(0755) || !file.write(bytes.constData(), static_cast<size_t>(bytes.size())) ||
        !file.commit())
        return false;
    qCDebug(lcSetup) << "launcher" << LinkFile << "starts" << Target;
    return true;
}
