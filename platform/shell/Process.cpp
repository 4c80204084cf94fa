// SPDX-License-Identifier: GPL-2.0-or-later
// Starting another program without waiting for it.
#include "platform/shell/Process.h"

#include "platform/shell/ShellLog.h"

#include <QFileInfo>
#include <QProcess>

namespace shell {

bool startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty()) {
        qCWarning(lcShell) << "no program to start";
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    // The arguments are not logged: they are the caller's and might hold anything.
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        qCWarning(lcShell) << "program" << program << "cannot be started:" << process.errorString();
        return false;
    }
    qCDebug(lcShell) << "started" << program << "with" << arguments.size() << "arguments, pid"
                     << pid;
    return true;
}

} // namespace shell
