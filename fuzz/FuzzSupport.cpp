// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz harnesses share: a private scratch folder and a file written from the input.
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>
#include <unistd.h>

namespace fuzzsupport {

QString scratch()
{
    static const QString folder = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        const QString f = base + QStringLiteral("/venulux-fuzz-%1").arg(::getpid());
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
}

void ensureApp()
{
    static int argc = 1;
    static char name[] = "venulux-fuzz";
    static char *argv[] = {name, nullptr};
    // Owned by the process to its end: destroyed by static destructors after Qt's own globals
    // it would crash the exit.
    if (!QCoreApplication::instance())
        (void)new QCoreApplication(argc, argv);
}

} // namespace fuzzsupport
