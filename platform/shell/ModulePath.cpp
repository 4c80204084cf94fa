// SPDX-License-Identifier: GPL-2.0-or-later
// The running program file's full path.
#include "platform/shell/ModulePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace shell {

namespace {
QString &overridePath()
{
    static QString path;
    return path;
}
} // namespace

QString moduleFileName()
{
    if (!overridePath().isEmpty())
        return overridePath();
    // Before the application object exists Qt cannot tell; /proc always can.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe"))
                                                      .symLinkTarget();
    return QDir::cleanPath(path);
}

QString moduleFolder()
{
    QString folder = QFileInfo(moduleFileName()).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

void setModuleFileNameForTesting(const QString &path)
{
    overridePath() = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace shell
