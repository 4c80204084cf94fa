// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers shared by the tests.
#include "tests/support/TestSupport.h"

#include "platform/shell/ModulePath.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <mutex>
#include <vector>

namespace testsupport {

// Reads the variable at each call, so it returns the HOME that the test main set before any test
// ran, or an empty string if HOME is unset.
QString homeFolder()
{
    return qEnvironmentVariable("HOME");
}

// The layout is "<tmp>/prog/Venulux", plus "<tmp>/prog/data" when withData is set. The program
// file is made empty by opening it for writing and closing it again, since only its path and
// existence matter. Registering it as the module file name is what makes the code under test take
// this folder as its own.
ProgramFolder::ProgramFolder(bool withData)
{
    QDir().mkpath(dir_.path() + QStringLiteral("/prog"));
    if (withData)
        QDir().mkpath(dir_.path() + QStringLiteral("/prog/data"));
    QFile program(programFile());
    if (program.open(QIODevice::WriteOnly))
        program.close();
    shell::setModuleFileNameForTesting(programFile());
}

// This clears the module-name override instead of restoring an earlier one. With two nested
// instances, the outer one's path is gone after the inner one ends, and a test that goes on must
// set it again by hand.
ProgramFolder::~ProgramFolder()
{
    shell::setModuleFileNameForTesting(QString());
}

// The trailing slash lets programFile and dataFolder append a name directly.
QString ProgramFolder::folder() const
{
    return dir_.path() + QStringLiteral("/prog/");
}

QString ProgramFolder::programFile() const
{
    return folder() + QStringLiteral("Venulux");
}

QString ProgramFolder::dataFolder() const
{
    return folder() + QStringLiteral("data/");
}

// An empty array comes back both when the file cannot be opened and when it is empty, so callers
// cannot tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Truncate makes a shorter write fully replace longer earlier contents. The call is true only when
// every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// The owner-only permissions are set after the write and only if the write succeeded. Either step
// failing gives false.
bool writePasswordFile(const QString &path, const QByteArray &bytes)
{
    return writeFile(path, bytes) && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

namespace {

// The category is copied into owned bytes, and a null category is stored as an empty one.
struct LoggedLine
{
    QByteArray category;
    QtMsgType type;
    QString text;
};

// The handler can run on any thread, so every access to the captured lines and the saved handler
// happens under this mutex.
std::mutex g_logMutex; // guards the two below
std::vector<LoggedLine> g_logged;
QtMessageHandler g_previousHandler = nullptr;

// The line is recorded and the previous handler read under the lock, but that handler is called
// after the lock is released. If it logs again, the nested call re-enters here without blocking on
// g_logMutex.
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous;
    {
        std::lock_guard lock(g_logMutex);
        g_logged.push_back(LoggedLine{QByteArray(context.category ? context.category : ""), type, message});
        previous = g_previousHandler;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

// Earlier lines are cleared so counts cover only this instance's lifetime. The handler it replaces
// is kept both for chaining and for restoring in the destructor.
LogCounter::LogCounter()
{
    std::lock_guard lock(g_logMutex);
    g_logged.clear();
    g_previousHandler = qInstallMessageHandler(&countingHandler);
}

LogCounter::~LogCounter()
{
    std::lock_guard lock(g_logMutex);
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

// Each match adds a bool as 0 or 1. The default empty part matches every text, because
// QString::contains of an empty string is true.
int LogCounter::count(const char *category, QtMsgType type, const QString &part) const
{
    std::lock_guard lock(g_logMutex);
    int n = 0;
    for (const LoggedLine &l : g_logged)
        n += l.category == category && l.type == type && l.text.contains(part);
    return n;
}

// Each round processes events for at most 10 ms and then sleeps 1 ms. After the deadline pred is
// checked once more, so a condition that came true during the last round still counts. With
// timeout_ms 0, pred is simply checked twice.
bool waitUntil(const std::function<bool()> &pred, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A folder is keyed as "name/" with the value "<dir>", which keeps it apart from a file of the
// same name. Hidden and system entries are included, so two snapshots differ on any new dotfile.
std::map<QString, QByteArray> snapshot(const QString &root)
{
    std::map<QString, QByteArray> tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree[rel + QLatin1Char('/')] = "<dir>";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            tree[rel] = f.readAll();
        }
    }
    return tree;
}

// Each entry is split at its first '=' only, so "A=b=c" sets A to "b=c". The environment is copied
// from the system only when entries are given. The code is the exit code after a normal exit and
// -1 otherwise.
ToolRun runTool(const QString &program, const QStringList &args, int timeout_ms,
                const QStringList &environment)
{
    QProcess p;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    p.waitForFinished(timeout_ms);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace testsupport
