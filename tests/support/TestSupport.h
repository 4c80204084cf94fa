// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers shared by the tests: temporary folders, fixtures, waiting on the event loop.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace testsupport {

// The process's own temporary HOME made by the test main (XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_CACHE_HOME point below it; XDG_DATA_HOME's folder is not created).
QString homeFolder();

// A fresh program folder: "<tmp>/prog/Venulux" becomes the running program file's path
// (shell::moduleFileName), with an empty "data" folder beside it unless withData is false.
class ProgramFolder
{
public:
    explicit ProgramFolder(bool withData = true);
    ~ProgramFolder();

    QString folder() const;       // with trailing slash
    QString programFile() const;  // full path of the stand-in program file
    QString dataFolder() const;   // folder() + "data/"

private:
    QTemporaryDir dir_;
};

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
// A password file: written, then readable by its owner only, as the tools require.
bool writePasswordFile(const QString &path, const QByteArray &bytes);

// Every file (path -> bytes) and folder (path + "/" -> "<dir>") below root, relative to it.
std::map<QString, QByteArray> snapshot(const QString &root);

// A command-line tool's run: its exit code (-1 when it crashed or did not end in time), its
// standard output and error.
struct ToolRun {
    int code;
    QString out;
    QString err;
};
// environment: "NAME=value" entries added to the test's own, e.g. kAllLogging.
ToolRun runTool(const QString &program, const QStringList &args, int timeout_ms = 60000,
                const QStringList &environment = {});

// Every log category on at debug level: what a tool logs shows in its output.
inline const QStringList kAllLogging{QStringLiteral("QT_LOGGING_RULES=venulux.*=true")};

// Counts the log messages written while it lives, from any thread; every message still reaches
// the handler that was there before. One at a time.
class LogCounter
{
public:
    LogCounter();
    ~LogCounter();
    LogCounter(const LogCounter &) = delete;
    LogCounter &operator=(const LogCounter &) = delete;

    // Messages of category at level type whose text contains part.
    int count(const char *category, QtMsgType type, const QString &part = QString()) const;
};

// Processes events until pred() holds or timeout_ms passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeout_ms = 5000);

// Calls act with the modal window of type T as soon as one is open, then closes it if act left
// it open, so a test never hangs on a modal loop. Call it before the code that opens the window.
template <class T>
void whenModal(std::function<void(T &)> act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window)
            return;
        poll->stop();
        poll->deleteLater();
        act(*window);
        if (window->isVisible())
            window->close();
    });
    poll->start();
}

} // namespace testsupport
