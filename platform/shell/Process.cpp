// SPDX-License-Identifier: GPL-2.0-or-later
// Starting another program without waiting for it.
#include "platform/shell/Process.h"

#include <QFileInfo>
#include <QProcess>

namespace shell {

bool startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    return process.startDetached();
}

} // namespace shell
