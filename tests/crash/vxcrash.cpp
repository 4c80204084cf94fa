// SPDX-License-Identifier: GPL-2.0-or-later
// Kills the station and the tools at random instants while they work and checks what each kill
// left, once the next start's recovery (RecoverDataFolder) ran.
//
//   vxcrash [--kills N] [--modes backup,restore,save,station-restore,rekey,import,trash,confirm]
//           [--work DIR] [--seed S]
//
//   backup           vxbackup backup: the target is the previous backup or the complete new one,
//                    the data folder is untouched, no temporary name of ours is packed
//   restore          vxbackup restore over a folder whose table has a hot journal (a killed
//                    writer's, now and then): the folder is all old or all new, rows included,
//                    and the old journal is never played into a restored table
//   save             the station's Save, client after client: every client it reported saved
//                    is there with its six pictures, byte for byte; no row without its picture
//   station-restore  the station's Restore command, two backups in turn: all one or the other
//   rekey            vxtables rekey back and forth: both tables open with one password, the
//                    old or the new, and hold what they held
//   import           vxstore import onto the throwaway test server (VENULUX_PG_TEST_STATE):
//                    the server holds nothing of the folder or all of it, byte for byte, and a
//                    second import then completes it
//   trash            the station's delete of a picture, a day or a client, and its Undo: every
//                    picture is in its place or in the trash, byte for byte
//   confirm          measurements stored with a new picture, on their own, or taken away by a
//                    new picture: each slot's is the old one or the new one, whole, never one
//                    without its picture row
//
// No mode passes on children that did nothing: a station child reports each finished operation
// on a pipe and is killed only after the first; a tool is killed at instants spread over its
// measured run, and a mode whose kills never landed while the tool was at work fails. A child
// that ended in any other way than by our kill (an error, a crash) is a failure, shown with its
// standard error. Prints a line per mode (kills, checks, failures) and exits 1 on any failure.
#include "app/StationStartup.h"
#include "tests/support/TestSupport.h"
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/JpegFiles.h"
#include "records/MeasurementTable.h"
#include "records/PictureFiles.h"
#include "records/SqlCipherDb.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "app/JvWidgets.h"
#include "app/uFm_main.h"
#include "platform/shell/ModulePath.h"
#include "platform/shell/Trash.h"
#include "platform/ui/UiService.h"
#ifdef VXCRASH_WITH_POSTGRES
#include "records_pg/PgStore.h"
#include "tests/records_pg/PgTestServer.h"
#endif

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <tuple>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using Tree = std::map<QString, QByteArray>;
using testsupport::snapshot;
using Clock = std::chrono::steady_clock;
const QByteArray kPassword = records::defaultTablePassword();
// The kill instants: --seed repeats a run's.
QRandomGenerator killTimes(QRandomGenerator::global()->generate());

// ---------------------------------------------------------------------------------------------
// Data folders

// Files only: folders a restore makes on its way are not data.
Tree filesOf(const Tree &tree)
{
    Tree files;
    for (const auto &[path, bytes] : tree)
        if (!path.endsWith(QLatin1Char('/')))
            files[path] = bytes;
    return files;
}

// The pictures alone (the tables are compared by their rows).
Tree picturesOf(const QString &data)
{
    Tree pictures;
    for (const auto &[path, bytes] : filesOf(snapshot(data)))
        if (path.startsWith(QLatin1String("pics/")))
            pictures[path] = bytes;
    return pictures;
}

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

void copyTree(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    for (const auto &[path, bytes] : snapshot(from)) {
        if (path.endsWith(QLatin1Char('/')))
            QDir().mkpath(to + QLatin1Char('/') + path);
        else
            put(to + QLatin1Char('/') + path, bytes);
    }
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

void addClients(const QString &data, const QString &name, int count)
{
    records::SqlCipherDb db;
    db.open(data, kPassword);
    records::Transaction t(db);
    for (int i = 0; i < count; ++i) {
        records::Statement st(db.handle(),
                              QStringLiteral("INSERT INTO cust (C_No, C_Name) VALUES (?1, ?2)"));
        st.bind(1, QStringLiteral("%1-%2").arg(name).arg(i));
        st.bind(2, name);
        st.step();
    }
    t.commit();
}

// A data folder: tables with clients, pictures of one day per client (the same names for every
// seed of a day, other bytes), and one more day shared by all seeds.
void makeData(const QString &data, const QString &name, quint32 seed, int day)
{
    QDir(data).removeRecursively();
    records::createEmptyTables(data, kPassword);
    addClients(data, name, 300);
    for (int client = 1; client <= 40; ++client)
        for (int slot = 1; slot <= 6; ++slot)
            put(data + QStringLiteral("pics/%1/2024010%2_%3.jpg").arg(client).arg(day).arg(slot),
                noise(6000 + slot * 500, seed * 1000 + quint32(client * 6 + slot)));
    for (int client = 1; client <= 40; ++client)
        put(data + QStringLiteral("pics/%1/20230101_1.jpg").arg(client), noise(5000, seed + quint32(client)));
}

QImage pictureFor(int n)
{
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(QColor((37 * n) % 256, (200 + 11 * n) % 256, (90 + 53 * n) % 256));
    return picture;
}

// Clients with real picture rows and files, through the station's own store.
void makeStoredClients(const QString &prog, int clients, const std::vector<QDate> &days)
{
    QDir(prog).removeRecursively();
    const QString data = prog + QStringLiteral("data/");
    records::createEmptyTables(data, kPassword);
    records::SqlCipherStore store({prog, data, data + QStringLiteral("pics/")}, kPassword);
    store.open();
    for (int c = 0; c < clients; ++c) {
        const int id = store.saveClient({0, QStringLiteral("T-%1").arg(c), QStringLiteral("Client %1").arg(c),
                                         QString(), QString()}).id;
        for (const QDate &day : days) {
            std::vector<records::DayPicture> pictures;
            for (int slot = 1; slot <= 3; ++slot)
                pictures.push_back({slot, pictureFor(id * 100 + day.day() * 10 + slot)});
            store.storeDayPictures(id, day, pictures);
        }
    }
    store.close();
}

// Every row of both tables as text, in one order.
QStringList tableRows(const QString &data, const QByteArray &password = kPassword)
{
    QStringList rows;
    records::SqlCipherDb db;
    db.open(data, password);
    records::Statement c(db.handle(), QStringLiteral("SELECT C_Id, C_No, C_Name FROM cust ORDER BY C_Id"));
    while (c.step())
        rows << QStringLiteral("c %1|%2|%3").arg(c.column(0).toString(), c.column(1).toString(),
                                                 c.column(2).toString());
    records::Statement v(db.handle(),
                         QStringLiteral("SELECT M_custid, M_Date, M_Pics FROM vx ORDER BY 1, 2, 3"));
    while (v.step())
        rows << QStringLiteral("v %1|%2|%3").arg(v.column(0).toString(),
                                                 v.column(1).toDate().toString(Qt::ISODate),
                                                 v.column(2).toString());
    return rows;
}

bool tablesSound(const QString &data, QString *why, const QByteArray &password = kPassword)
{
    try {
        records::checkTableFile(data + QStringLiteral("cust.db"), password, "cust");
        records::checkTableFile(data + QStringLiteral("vx.db"), password, "vx");
        return true;
    } catch (const std::exception &e) {
        *why = QString::fromUtf8(e.what());
        return false;
    }
}

bool packsLeftovers(const QString &container)
{
    bool found = false;
    records::ForEachEntry(container, [&](const records::BackupEntry &e) {
        for (const QString &part : e.path.split(QLatin1Char('/')))
            found = found || records::backupformat::isOwnTemporaryName(QFile::encodeName(part));
    });
    return found;
}

bool hasEntryStartingWith(const QString &folder, const QString &prefix)
{
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(prefix))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Children

struct Child {
    pid_t pid = -1;
    int out = -1;     // its standard output: the progress lines
    QString errFile;  // its standard error, kept for the failure report
    bool killed = false;
};

Child spawn(const QStringList &args, const QString &errFile)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray errPath = QFile::encodeName(errFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "vxcrash: no pipe\n");
        std::exit(2);
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child c;
    c.errFile = errFile;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "vxcrash: cannot start %s\n", argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Only ever the child itself: a pid of -1 or 0 would signal every process of the user.
void killChild(Child &c)
{
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        c.killed = true;
    }
}

enum class End { Killed, Finished, Failed };

// Waits for the child. Killed: our kill ended it; Finished: it ended by itself with status 0;
// Failed: anything else (how says what).
End reap(Child &c, QString *how = nullptr)
{
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    c.pid = -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && c.killed)
        return End::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return End::Finished;
    if (how)
        *how = WIFEXITED(status) ? QStringLiteral("exit status %1").arg(WEXITSTATUS(status))
                                 : QStringLiteral("signal %1").arg(WTERMSIG(status));
    return End::Failed;
}

QString stderrOf(const Child &c)
{
    QByteArray err = testsupport::readFile(c.errFile);
    if (err.size() > 3000)
        err = "..." + err.right(3000);
    return QString::fromLocal8Bit(err).trimmed();
}

// The child's progress lines.
class Lines
{
public:
    explicit Lines(int fd) : fd_(fd) {}
    ~Lines() { ::close(fd_); }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

    // The next line, or nullopt at the end or after timeout_ms.
    std::optional<QByteArray> next(int timeout_ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (const qsizetype nl = buffer_.indexOf('\n'); nl >= 0) {
                const QByteArray line = buffer_.left(nl);
                buffer_.remove(0, nl + 1);
                return line;
            }
            if (ended_)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) != 1)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                ended_ = true;
            else
                buffer_.append(chunk, n);
        }
    }

    // Every line still to come, once the child is gone.
    QList<QByteArray> rest()
    {
        QList<QByteArray> lines;
        while (std::optional<QByteArray> line = next(2000))
            lines << *line;
        return lines;
    }

private:
    int fd_;
    QByteArray buffer_;
    bool ended_ = false;
};

struct Counts {
    int kills = 0;     // children our kill ended while they worked
    int checks = 0;    // checks made after the kills
    int failures = 0;
    int midWork = 0;   // kills that left signs of work in progress (tools)
    int finished = 0;  // tool runs that ended before their kill
    std::map<QString, int> why;

    void fail(const QString &what)
    {
        ++failures;
        ++why[what];
    }
    void check(bool ok, const QString &what)
    {
        ++checks;
        if (!ok)
            fail(what);
    }
    // A child that ended in another way than by our kill: shown with its standard error once.
    void childFailed(const QString &what, const Child &c)
    {
        if (why.find(what) == why.end())
            std::fprintf(stderr, "vxcrash: %s; its standard error:\n%s\n", qPrintable(what),
                         qPrintable(stderrOf(c)));
        fail(what);
    }
};

std::chrono::microseconds timeOf(const std::function<void()> &run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// The i-th of n kill instants, spread over [0, limit] so that a few kills already reach every
// stretch of the run.
std::chrono::microseconds spreadUpTo(std::chrono::microseconds limit, int i, int n)
{
    const double at = (i % n + killTimes.generateDouble()) / n;
    return std::chrono::microseconds(qint64(double(limit.count()) * at));
}

// Runs a tool to its end; false (and the failure told) when it did not end with status 0.
bool runToEnd(const QStringList &args, const QString &errFile, Counts &counts, const QString &what)
{
    Child c = spawn(args, errFile);
    Lines lines(c.out);
    (void)lines.rest();
    QString how;
    if (reap(c, &how) == End::Finished)
        return true;
    counts.childFailed(what + QStringLiteral(" (") + how + QLatin1Char(')'), c);
    return false;
}

// One killed tool run: started, killed at the delay, ended. True when our kill ended it; false
// when it finished first (counted) or failed (told).
// atKill runs just before the kill (to see what the tool is doing then).
bool killedRun(const QStringList &args, const QString &errFile, std::chrono::microseconds delay,
               Counts &counts, const QString &tool, const std::function<void()> &atKill = {})
{
    Child c = spawn(args, errFile);
    Lines lines(c.out);
    std::this_thread::sleep_for(delay);
    if (atKill)
        atKill();
    killChild(c);
    (void)lines.rest();
    QString how;
    switch (reap(c, &how)) {
    case End::Killed:
        ++counts.kills;
        return true;
    case End::Finished:
        ++counts.finished;
        return false;
    case End::Failed:
        counts.childFailed(tool + QStringLiteral(" failed by itself (") + how + QLatin1Char(')'), c);
        return false;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Tool modes

void crashBackups(const QString &work, int kills, Counts &counts)
{
    const QString data = work + QStringLiteral("/backup/data/");
    const QString out = work + QStringLiteral("/backup/out/");
    const QString err = work + QStringLiteral("/backup/stderr");
    makeData(data, QStringLiteral("Backup"), 1, 1);
    QDir().mkpath(out);
    const QString target = out + QStringLiteral("night.backup");
    const QString reference = work + QStringLiteral("/backup/reference.backup");
    records::PackFolder(data, records::Subfolders::Include, reference);
    const QByteArray referenceBytes = testsupport::readFile(reference);
    put(target, "the backup of the night before");
    const Tree dataBefore = snapshot(data);

    bool ran = false;
    const auto full = timeOf([&] {
        ran = runToEnd({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, out + "probe.backup"},
                       err, counts, QStringLiteral("vxbackup backup failed"));
    });
    if (!ran)
        return;
    // A run that ends before its kill is not one: tried until there are enough kills.
    for (int i = 0; counts.kills < kills && i < 3 * kills; ++i) {
        // Leftovers of killed saves sit in the folder now and then.
        if (i % 3 == 0)
            put(data + QStringLiteral("pics/1/.20240101_2.jpg.k%1.tmp").arg(i), "half a picture");
        if (!killedRun({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, target}, err,
                       spreadUpTo(full * 12 / 10, i, kills), counts, QStringLiteral("vxbackup backup")))
            continue;
        if (hasEntryStartingWith(out, QStringLiteral(".night.backup.")))
            ++counts.midWork;

        const QByteArray bytes = testsupport::readFile(target);
        counts.check(bytes == "the backup of the night before" || bytes == referenceBytes,
                     QStringLiteral("backup target neither old nor the complete new one"));
        counts.check(bytes != referenceBytes || !packsLeftovers(target),
                     QStringLiteral("a leftover was packed"));
        Tree now = snapshot(data);
        for (auto it = now.begin(); it != now.end();)
            it = it->first.contains(QLatin1String(".tmp")) ? now.erase(it) : std::next(it);
        counts.check(now == dataBefore, QStringLiteral("backup changed the data folder"));
        if (bytes == referenceBytes)
            put(target, "the backup of the night before");
    }
    // The next run removes what killed runs left beside the target.
    if (runToEnd({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, target}, err, counts,
                 QStringLiteral("vxbackup backup after the kills failed")))
        counts.check(!hasEntryStartingWith(out, QStringLiteral(".night.backup.")),
                     QStringLiteral("a killed backup's temporary file stayed after the next run"));
}

// A hot journal as a crash leaves it: a writer fills a transaction past its page cache (so the
// table file already holds changed pages) and is killed. Returns the table file and its journal.
std::optional<std::pair<QByteArray, QByteArray>> hotJournal(const QString &self, const QString &data,
                                                            const QString &errFile, Counts &counts)
{
    const QByteArray before = testsupport::readFile(data + QStringLiteral("cust.db"));
    Child c = spawn({self, QStringLiteral("journal-writer"), data}, errFile);
    Lines lines(c.out);
    const std::optional<QByteArray> ready = lines.next(60000);
    killChild(c);
    (void)lines.rest();
    if (!ready || reap(c) != End::Killed) {
        counts.childFailed(QStringLiteral("the journal writer did not reach its transaction"), c);
        return std::nullopt;
    }
    const QByteArray table = testsupport::readFile(data + QStringLiteral("cust.db"));
    const QByteArray journal = testsupport::readFile(data + QStringLiteral("cust.db-journal"));
    if (journal.isEmpty() || table == before) {
        counts.fail(QStringLiteral("the killed writer left no hot journal"));
        return std::nullopt;
    }
    return std::make_pair(table, journal);
}

int journalWriter(const char *data)
{
    records::SqlCipherDb db;
    db.open(QString::fromLocal8Bit(data), kPassword);
    records::Statement(db.handle(), QStringLiteral("PRAGMA main.cache_size = 10")).step();
    records::Transaction t(db);
    for (int i = 0; i < 3000; ++i) {
        records::Statement st(db.handle(), QStringLiteral("INSERT INTO cust (C_No, C_Name, C_Addr) "
                                                          "VALUES (?1, 'half', ?2)"));
        st.bind(1, QStringLiteral("W-%1").arg(i));
        st.bind(2, QString(60, QLatin1Char('a' + i % 26)));
        st.step();
    }
    std::fputs("in the transaction\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

void crashRestores(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString oldData = work + QStringLiteral("/restore/old/data/");
    const QString newData = work + QStringLiteral("/restore/new/data/");
    const QString data = work + QStringLiteral("/restore/prog/data/");
    const QString err = work + QStringLiteral("/restore/stderr");
    makeData(oldData, QStringLiteral("Old"), 1, 1);
    makeData(newData, QStringLiteral("New"), 2, 2);
    const QString container = work + QStringLiteral("/restore/new.backup");
    records::PackFolder(newData, records::Subfolders::Include, container);
    const Tree oldPictures = picturesOf(oldData);
    Tree newPictures = oldPictures;
    for (const auto &[path, bytes] : picturesOf(newData))
        newPictures[path] = bytes;
    const QStringList oldRows = tableRows(oldData);
    const QStringList newRows = tableRows(newData);

    copyTree(oldData, data);
    const auto hot = hotJournal(self, data, err, counts);
    if (!hot)
        return;

    copyTree(oldData, data);
    bool ran = false;
    const auto full = timeOf([&] {
        ran = runToEnd({QStringLiteral(VXBACKUP_PATH), QStringLiteral("restore"), container, data}, err,
                       counts, QStringLiteral("vxbackup restore failed"));
    });
    if (!ran)
        return;
    // A run that ends before its kill is not one: tried until there are enough kills.
    for (int i = 0; counts.kills < kills && i < 3 * kills; ++i) {
        copyTree(oldData, data);
        // Every other time the old station had crashed in a save.
        const bool withJournal = i % 2 == 0;
        if (withJournal) {
            put(data + QStringLiteral("cust.db"), hot->first);
            put(data + QStringLiteral("cust.db-journal"), hot->second);
        }
        if (!killedRun({QStringLiteral(VXBACKUP_PATH), QStringLiteral("restore"), container, data}, err,
                       spreadUpTo(full * 12 / 10, i, kills), counts, QStringLiteral("vxbackup restore")))
            continue;
        if (hasEntryStartingWith(data, QStringLiteral(".restore")))
            ++counts.midWork;

        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        const Tree pictures = picturesOf(data);
        const bool isOld = pictures == oldPictures;
        const bool isNew = pictures == newPictures;
        counts.check(isOld || isNew, QStringLiteral("pictures are a mix of old and new"));
        const bool journalLeft = QFile::exists(data + QStringLiteral("cust.db-journal"));
        counts.check(!isNew || !journalLeft, QStringLiteral("an old table journal stayed beside the restored table"));
        QString why;
        if (!tablesSound(data, &why)) {
            counts.check(false, QStringLiteral("tables unsound after the recovery: ") + why);
            continue;
        }
        const QStringList rows = tableRows(data);
        if (isOld)
            counts.check(rows == oldRows, QStringLiteral("old pictures, but the rows are not the old ones"));
        if (isNew)
            counts.check(rows == newRows, QStringLiteral("new pictures, but the rows are not the new ones"));
        counts.check(!hasEntryStartingWith(data, QStringLiteral(".restore")),
                     QStringLiteral("a restore leftover stayed after recovery"));
    }
}

QString writePasswordFile(const QString &path, const QByteArray &password)
{
    testsupport::writePasswordFile(path, password + '\n');
    return path;
}

// Which of the two passwords opens both tables whole: the one, or nothing when neither does or
// the tables differ.
std::optional<QByteArray> tablePasswordOf(const QString &data, const QByteArray &a, const QByteArray &b)
{
    QString why;
    const bool withA = tablesSound(data, &why, a);
    const bool withB = tablesSound(data, &why, b);
    if (withA == withB)
        return std::nullopt;
    return withA ? a : b;
}

void crashRekeys(const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/rekey/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString err = work + QStringLiteral("/rekey/stderr");
    makeStoredClients(prog, 40, {QDate(2024, 1, 1)});
    addClients(data, QStringLiteral("Rekey"), 300);
    const QStringList rows = tableRows(data);
    const Tree pictures = picturesOf(data);
    const QByteArray other = "crash test's other password";
    const QString passwordFile[2] = {writePasswordFile(work + QStringLiteral("/rekey/a.pw"), kPassword),
                                     writePasswordFile(work + QStringLiteral("/rekey/b.pw"), other)};
    int current = 0;
    const auto rekey = [&](int from) {
        return QStringList{QStringLiteral(VXTABLES_PATH), QStringLiteral("rekey"), QStringLiteral("--password-file"),
                           passwordFile[from], QStringLiteral("--new-password-file"), passwordFile[1 - from], data};
    };
    bool ran = false;
    const auto full = timeOf([&] {
        ran = runToEnd(rekey(current), err, counts, QStringLiteral("vxtables rekey failed"));
    });
    if (!ran)
        return;
    current = 1;
    const QByteArray passwords[2] = {kPassword, other};
    // A run that ends before its kill is not one: tried until there are enough kills.
    for (int i = 0; counts.kills < kills && i < 3 * kills; ++i) {
        const Tree before = filesOf(snapshot(data));
        if (!killedRun(rekey(current), err, spreadUpTo(full * 12 / 10, i, kills), counts,
                       QStringLiteral("vxtables rekey"))) {
            current = 1 - current;
            continue;
        }
        if (filesOf(snapshot(data)) != before)
            ++counts.midWork;
        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        const std::optional<QByteArray> opens = tablePasswordOf(data, passwords[0], passwords[1]);
        counts.check(opens.has_value(), QStringLiteral("the tables do not open whole with one of the two passwords"));
        if (!opens)
            return; // nothing further is meaningful on these tables
        current = *opens == passwords[0] ? 0 : 1;
        counts.check(tableRows(data, *opens) == rows, QStringLiteral("the rows changed in a rekey"));
        counts.check(picturesOf(data) == pictures, QStringLiteral("the pictures changed in a rekey"));
        counts.check(!hasEntryStartingWith(data, QStringLiteral(".restore")),
                     QStringLiteral("a rekey leftover stayed after recovery"));
    }
}

#ifdef VXCRASH_WITH_POSTGRES
// The server's clients and pictures as text, the pictures by their hashes.
QStringList serverRows(records::pg::PgStore &server)
{
    QStringList rows;
    const auto c = server.connection().exec("SELECT c_id, c_no, c_name FROM customers ORDER BY c_id");
    for (int r = 0; r < c.rows(); ++r)
        rows << QStringLiteral("c %1|%2|%3").arg(c.text(r, 0), c.text(r, 1), c.text(r, 2));
    const auto p = server.connection().exec(
        "SELECT m_custid, to_char(m_date, 'YYYYMMDD'), m_pics, encode(sha256(jpeg), 'hex') FROM pictures "
        "ORDER BY 1, 2, 3");
    for (int r = 0; r < p.rows(); ++r)
        rows << QStringLiteral("p %1/%2_%3 %4").arg(p.text(r, 0), p.text(r, 1), p.text(r, 2), p.text(r, 3));
    return rows;
}

// The same rows as read from a data folder.
QStringList folderRows(const QString &data)
{
    QStringList rows;
    records::SqlCipherDb db;
    db.open(data, kPassword);
    records::Statement c(db.handle(), QStringLiteral("SELECT C_Id, C_No, C_Name FROM cust ORDER BY C_Id"));
    while (c.step())
        rows << QStringLiteral("c %1|%2|%3").arg(c.column(0).toString(), c.column(1).toString(),
                                                 c.column(2).toString());
    records::Statement v(db.handle(), QStringLiteral("SELECT M_custid, M_Date, M_Pics FROM vx ORDER BY 1, 2, 3"));
    while (v.step()) {
        const int id = v.column(0).toInt();
        const QDate day = v.column(1).toDate();
        const int slot = v.column(2).toInt();
        rows << QStringLiteral("p %1/%2_%3 %4")
                    .arg(id)
                    .arg(day.toString(QStringLiteral("yyyyMMdd")))
                    .arg(slot)
                    .arg(QString::fromLatin1(
                        QCryptographicHash::hash(testsupport::readFile(records::PicturePath(
                                                     data + QStringLiteral("pics/"), id, day, slot)),
                                                 QCryptographicHash::Sha256)
                            .toHex()));
    }
    return rows;
}

void crashImports(const QString &work, int kills, Counts &counts)
{
    pgtest::TestDatabase db;
    if (!db.ok()) {
        counts.fail(QStringLiteral("no test server: ") + db.error());
        return;
    }
    const QString prog = work + QStringLiteral("/import/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString err = work + QStringLiteral("/import/stderr");
    const QString conf = work + QStringLiteral("/import/server.conf");
    makeStoredClients(prog, 60, {QDate(2024, 1, 1), QDate(2024, 2, 2)});
    put(conf, "[Database]\nConnInfo=" + db.settings().connInfo.toUtf8() + "\nConnectTimeout=10\n");
    const QStringList wanted = folderRows(data);
    records::pg::PgStore server(db.settings());
    server.open();
    server.init();
    const auto empty = [&] { server.connection().exec("TRUNCATE measurements, clip_pieces, clips, pictures, customers, audit"); };
    const QStringList import{QStringLiteral(VXSTORE_PATH), QStringLiteral("--config"), conf,
                             QStringLiteral("import"), data};
    bool ran = false;
    const auto full = timeOf([&] { ran = runToEnd(import, err, counts, QStringLiteral("vxstore import failed")); });
    if (!ran)
        return;
    if (serverRows(server) != wanted) {
        counts.fail(QStringLiteral("an import that ran to its end did not copy the folder"));
        return;
    }
    // The import's session is open on the server at the kill: it was at work. A kill due while
    // the tool still reads the folder's tables waits for the session (at most a whole run's
    // time), so that the kills land in the server's part however slow the machine is.
    bool sessionOpen = false;
    const auto seeSession = [&] {
        const auto until = std::chrono::steady_clock::now() + full;
        do {
            sessionOpen = server.connection()
                              .exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                    "AND pid <> pg_backend_pid()")
                              .integer(0, 0) > 0;
            if (!sessionOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (!sessionOpen && std::chrono::steady_clock::now() < until);
    };
    // A run that ends before its kill is not one: tried until there are enough kills.
    for (int i = 0; counts.kills < kills && i < 3 * kills; ++i) {
        empty();
        if (!killedRun(import, err, spreadUpTo(full * 12 / 10, i, kills), counts, QStringLiteral("vxstore import"),
                       seeSession))
            continue;
        if (sessionOpen)
            ++counts.midWork;
        // The killed session's transaction ends when the server notices; the next statement
        // waits for its locks.
        const QStringList rows = serverRows(server);
        counts.check(rows.isEmpty() || rows == wanted,
                     QStringLiteral("the server holds part of the folder after a killed import"));
        if (runToEnd(import, err, counts, QStringLiteral("the import after a killed one failed")))
            counts.check(serverRows(server) == wanted,
                         QStringLiteral("the import after a killed one did not complete the server"));
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Station modes: the child is the station; it writes "ready" and a line per finished operation.

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The station of a child, started as the station starts, with its tables open before it
// returns (in the background they would open while nothing ran the event loop).
std::unique_ptr<TStation> startChildStation(const char *programFile)
{
    shell::setModuleFileNameForTesting(QString::fromLocal8Bit(programFile));
    ui::TestScript::enable();
    StartupOptions options;
    options.pause = [](int) {};
    options.showMainForm = false;
    options.tablesInBackground = false;
    auto station = StartStation(options);
    if (!Dm || !station->mainForm) {
        say(QStringLiteral("error the station did not start"));
        std::exit(3);
    }
    return station;
}

// Error and warning boxes (not questions) since the last clear: an operation that showed one
// did not work.
QString boxesShown()
{
    QStringList texts;
    for (const ui::ShownBox &box : ui::TestScript::boxes())
        if (box.kind == ui::Kind::Error || (box.kind == ui::Kind::Warning && box.buttons == ui::Buttons::Ok))
            texts << box.text.simplified();
    ui::TestScript::clear();
    return texts.join(QStringLiteral(" / "));
}

// The station, saving one new client after another with six pictures; after each save it names
// the client and the hashes of its picture files.
int saveChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    const auto station = startChildStation(argv[2]);
    TFm_main *w = station->mainForm.get();
    say(QStringLiteral("ready"));
    for (int i = 0;; ++i) {
        Dm->ResetCurrentClient();
        for (int n = 1; n <= 6; ++n)
            w->JvSpecialImage[n]->setBitmap(pictureFor(i * 6 + n), true);
        const QString no = QStringLiteral("K%1-%2").arg(::getpid()).arg(i);
        w->Edit1->setText(no);
        w->Edit2->setText(QStringLiteral("Client %1").arg(i));
        try {
            w->JvTransparentButton7Click();
        } catch (const std::exception &e) {
            say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
            return 1;
        }
        if (const QString shown = boxesShown(); !shown.isEmpty()) {
            say(QStringLiteral("error ") + shown);
            return 1;
        }
        const QDate today = QDate::currentDate();
        QString line = QStringLiteral("saved %1 %2 %3").arg(no).arg(Dm->CurId()).arg(today.toString(Qt::ISODate));
        for (int n = 1; n <= 6; ++n)
            line += QLatin1Char(' ') + QString::fromLatin1(hashOf(testsupport::readFile(Dm->PicturePath(Dm->CurId(), today, n))));
        say(line);
    }
}

struct StationRun {
    QList<QByteArray> lines;  // the progress lines, "ready" left out
    bool counts = false;      // killed by us after at least one finished operation
};

// Starts a station child, waits for its first finished operation, kills it within factor times
// the time that took, and collects what it reported.
StationRun killStation(const QStringList &args, const QString &errFile, int i, int kills, Counts &counts,
                       const QString &mode)
{
    StationRun run;
    Child c = spawn(args, errFile);
    Lines lines(c.out);
    const std::optional<QByteArray> ready = lines.next(90000);
    const auto start = Clock::now();
    const std::optional<QByteArray> first = ready && *ready == "ready" ? lines.next(90000) : std::nullopt;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (first && !first->startsWith("error"))
        std::this_thread::sleep_for(spreadUpTo(took * 3 / 2, i, kills));
    killChild(c);
    if (first)
        run.lines << *first;
    run.lines << lines.rest();
    QString how;
    const End end = reap(c, &how);
    for (const QByteArray &line : run.lines)
        if (line.startsWith("error")) {
            counts.childFailed(mode + QStringLiteral(": the station reported ") + QString::fromUtf8(line), c);
            return run;
        }
    if (end != End::Killed) {
        counts.childFailed(mode + QStringLiteral(": the station ended by itself (") +
                               (end == End::Finished ? QStringLiteral("status 0") : how) + QLatin1Char(')'),
                           c);
        return run;
    }
    if (!first) {
        counts.childFailed(mode + QStringLiteral(": the station finished no operation before the kill"), c);
        return run;
    }
    ++counts.kills;
    run.counts = true;
    return run;
}

void crashSaves(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/save/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString err = work + QStringLiteral("/save/stderr");
    struct Saved {
        QString id;
        QDate day;
        QList<QByteArray> hashes;
    };
    std::map<QString, Saved> saved; // by client number, since the tables were made
    for (int i = 0; i < kills; ++i) {
        if (i % 50 == 0) {
            QDir(prog).removeRecursively();
            records::createEmptyTables(data, kPassword);
            saved.clear();
        }
        const StationRun run = killStation({self, QStringLiteral("save-child"), prog + QStringLiteral("Venulux")},
                                           err, i, kills, counts, QStringLiteral("save"));
        for (const QByteArray &line : run.lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 10 && f[0] == "saved")
                saved[QString::fromUtf8(f[1])] = {QString::fromUtf8(f[2]),
                                                  QDate::fromString(QString::fromUtf8(f[3]), Qt::ISODate), f.mid(4)};
        }
        if (!run.counts)
            continue;

        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        QString why;
        if (!tablesSound(data, &why)) {
            counts.check(false, QStringLiteral("tables unsound after a killed save: ") + why);
            QDir(prog).removeRecursively();
            records::createEmptyTables(data, kPassword);
            saved.clear();
            continue;
        }
        std::map<QString, QString> ids;   // client number -> id
        QSet<QString> pictureRows;        // "id/yyyyMMdd/slot"
        {
            records::SqlCipherDb db;
            db.open(data, kPassword);
            records::Statement c(db.handle(), QStringLiteral("SELECT C_No, C_Id FROM cust"));
            while (c.step())
                ids[c.column(0).toString()] = c.column(1).toString();
            records::Statement v(db.handle(), QStringLiteral("SELECT M_custid, M_Date, M_Pics FROM vx"));
            bool allFiles = true;
            while (v.step()) {
                const int id = v.column(0).toInt();
                const QDate day = v.column(1).toDate();
                const int slot = v.column(2).toInt();
                pictureRows << QStringLiteral("%1/%2/%3").arg(id).arg(day.toString(Qt::ISODate)).arg(slot);
                try {
                    records::JpegToBitmap(records::PicturePath(data + QStringLiteral("pics/"), id, day, slot));
                } catch (const records::FileError &) {
                    allFiles = false;
                }
            }
            counts.check(allFiles, QStringLiteral("a picture row without its picture file"));
        }
        for (const auto &[no, client] : saved) {
            const auto it = ids.find(no);
            counts.check(it != ids.end() && it->second == client.id,
                         QStringLiteral("a client reported saved is missing"));
            for (int n = 1; n <= 6; ++n) {
                const QString path = records::PicturePath(data + QStringLiteral("pics/"), client.id.toInt(), client.day, n);
                counts.check(pictureRows.contains(QStringLiteral("%1/%2/%3").arg(client.id, client.day.toString(Qt::ISODate)).arg(n)),
                             QStringLiteral("a picture row of a saved client is missing"));
                counts.check(hashOf(testsupport::readFile(path)) == client.hashes[n - 1],
                             QStringLiteral("a picture of a saved client lost its bytes"));
            }
        }
        const QString probe = work + QStringLiteral("/save/probe.backup");
        records::PackFolder(data, records::Subfolders::Include, probe);
        counts.check(!packsLeftovers(probe), QStringLiteral("a leftover was packed"));
    }
}

// The station's Restore command, two backups in turn, until it is killed.
int stationRestoreChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    const auto station = startChildStation(argv[2]);
    TFm_main *w = station->mainForm.get();
    const QString backups[2] = {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])};
    say(QStringLiteral("ready"));
    for (int i = 0;; ++i) {
        ui::TestScript::clear();
        ui::TestScript::queueFileName(backups[i % 2]);
        ui::TestScript::queueAnswer(ui::Answer::Yes); // replace the data folder
        try {
            w->N2Click();
        } catch (const std::exception &e) {
            say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
            return 1;
        }
        if (const QString shown = boxesShown(); !shown.isEmpty()) {
            say(QStringLiteral("error ") + shown);
            return 1;
        }
        say(QStringLiteral("restored %1").arg(i % 2));
    }
}

void crashStationRestores(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/station-restore/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString err = work + QStringLiteral("/station-restore/stderr");
    const QString a = work + QStringLiteral("/station-restore/a/data/");
    const QString b = work + QStringLiteral("/station-restore/b/data/");
    // The same file names with other bytes and rows: after a restore the folder is one or the
    // other whole.
    makeData(a, QStringLiteral("A"), 1, 1);
    makeData(b, QStringLiteral("B"), 2, 1);
    const QString backups[2] = {work + QStringLiteral("/station-restore/a.backup"),
                                work + QStringLiteral("/station-restore/b.backup")};
    records::PackFolder(a, records::Subfolders::Include, backups[0]);
    records::PackFolder(b, records::Subfolders::Include, backups[1]);
    const Tree pictures[2] = {picturesOf(a), picturesOf(b)};
    const QStringList rows[2] = {tableRows(a), tableRows(b)};
    copyTree(a, data);
    for (int i = 0; i < kills; ++i) {
        const StationRun run = killStation({self, QStringLiteral("station-restore-child"), prog + QStringLiteral("Venulux"),
                                            backups[0], backups[1]},
                                           err, i, kills, counts, QStringLiteral("station-restore"));
        if (!run.counts)
            continue;
        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        const Tree now = picturesOf(data);
        const int which = now == pictures[0] ? 0 : now == pictures[1] ? 1 : -1;
        counts.check(which >= 0, QStringLiteral("pictures are a mix of the two backups"));
        QString why;
        if (!tablesSound(data, &why)) {
            counts.check(false, QStringLiteral("tables unsound after a killed restore: ") + why);
            copyTree(a, data);
            continue;
        }
        if (which >= 0)
            counts.check(tableRows(data) == rows[which],
                         QStringLiteral("the rows are not those of the backup the pictures came from"));
        counts.check(!hasEntryStartingWith(data, QStringLiteral(".restore")),
                     QStringLiteral("a restore leftover stayed after recovery"));
    }
}

// The station deleting a picture, a day or a client and undoing it, in turn, until it is killed.
int trashChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    const auto station = startChildStation(argv[2]);
    const int clients = std::atoi(argv[3]);
    const QDate days[2] = {QDate(2024, 1, 1), QDate(2024, 2, 2)};
    say(QStringLiteral("ready"));
    for (int i = 0;; ++i) {
        const int id = 1 + i % clients;
        const int kind = (i / clients) % 3;
        const QDate day = days[i % 2];
        try {
            if (!Dm->LoadClient(id)) {
                say(QStringLiteral("error client %1 is gone").arg(id));
                return 1;
            }
            if (kind == 0 && !Dm->TrashPicture(day, 1 + i % 3)) {
                say(QStringLiteral("error a picture did not go to the trash"));
                return 1;
            }
            if (kind == 1 && !Dm->TrashDay(day).isEmpty()) {
                say(QStringLiteral("error pictures of a day did not go to the trash"));
                return 1;
            }
            if (kind == 2)
                Dm->TrashCurrentClient();
            (void)Dm->UndoLastDelete();
        } catch (const records::FileError &e) {
            say(QStringLiteral("error ") + e.message());
            return 1;
        } catch (const records::DbError &e) {
            say(QStringLiteral("error ") + e.text());
            return 1;
        }
        say(QStringLiteral("undone %1 %2").arg(kind).arg(id));
    }
}

void crashTrash(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/trash/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString home = work + QStringLiteral("/trash/home");
    const QString err = work + QStringLiteral("/trash/stderr");
    const QString pristine = work + QStringLiteral("/trash/pristine/");
    const int clients = 8;
    makeStoredClients(prog, clients, {QDate(2024, 1, 1), QDate(2024, 2, 2)});
    copyTree(prog, pristine);
    const Tree pictures = picturesOf(data);
    // The child's trash is below the work folder, on the data folder's file system.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    const QString trash = shell::homeTrashFolder();
    for (int i = 0; i < kills; ++i) {
        copyTree(pristine, prog);
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        const StationRun run = killStation({self, QStringLiteral("trash-child"), prog + QStringLiteral("Venulux"),
                                            QString::number(clients)},
                                           err, i, kills, counts, QStringLiteral("trash"));
        if (!run.counts)
            continue;
        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        QString why;
        if (!tablesSound(data, &why)) {
            counts.check(false, QStringLiteral("tables unsound after a killed delete or undo: ") + why);
            continue;
        }
        // Every picture is in its place or in the trash, byte for byte.
        QSet<QByteArray> trashed;
        QDirIterator it(trash + QStringLiteral("/files"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            trashed << hashOf(testsupport::readFile(it.next()));
        const Tree now = picturesOf(data);
        for (const auto &[path, bytes] : pictures) {
            const auto here = now.find(path);
            counts.check((here != now.end() && here->second == bytes) || trashed.contains(hashOf(bytes)),
                         QStringLiteral("a picture is neither in its place nor in the trash"));
        }
        // Every picture row has its picture, in its place or in the trash: a deleted picture
        // keeps its row (as the station always has), and a delete killed between its files and
        // its rows leaves rows whose files are in the trash.
        for (const QString &row : tableRows(data)) {
            if (!row.startsWith(QLatin1String("v ")))
                continue;
            const QStringList f = row.mid(2).split(QLatin1Char('|'));
            const QString path = records::PicturePath(data + QStringLiteral("pics/"), f[0].toInt(),
                                                      QDate::fromString(f[1], Qt::ISODate), f[2].toInt());
            const auto original = pictures.find(path.mid(data.size()));
            counts.check(QFile::exists(path) ||
                             (original != pictures.end() && trashed.contains(hashOf(original->second))),
                         QStringLiteral("a picture row whose file is neither in its place nor in the trash"));
        }
    }
    qunsetenv("XDG_DATA_HOME");
}

// The measurements' operations of the confirm mode, the same in the child and the checker: the
// i-th stores a measurement with a new picture (kind 0), on its own (1), or a new picture
// without one, which takes the slot's away (2).
struct ConfirmOp {
    int kind;
    int clientId;
    QDate day;
    int slot;
};
constexpr int kConfirmClients = 4;
const QDate kConfirmDays[2] = {QDate(2024, 1, 1), QDate(2024, 2, 2)};

ConfirmOp confirmOp(int i)
{
    return {i % 3, 1 + i % kConfirmClients, kConfirmDays[(i / kConfirmClients) % 2], 1 + (i / 7) % 3};
}

// The i-th measurement: every column and the document say i, and the document spans several
// table pages, so that half of one would show.
records::StoredMeasurement confirmMeasurement(int i)
{
    const ConfirmOp op = confirmOp(i);
    records::StoredMeasurement m;
    m.clientId = op.clientId, m.day = op.day, m.slot = op.slot;
    m.confirmed = i % 2 == 1;
    m.engineVersion = QStringLiteral("gen %1").arg(i);
    m.when = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).addSecs(i);
    m.umPerPixel = 1 + i / 1000.0;
    m.document = "{\"gen\":" + QByteArray::number(i) + ",\"pad\":\"" +
                 QByteArray(20000 + (i % 7) * 1000, char('a' + i % 26)) + "\"}";
    return m;
}

// The generation a stored measurement is of, or -1 when its columns and document disagree.
int generationOf(const records::StoredMeasurement &m)
{
    const QJsonObject doc = QJsonDocument::fromJson(m.document).object();
    const int gen = doc.value(QStringLiteral("gen")).toInt(-1);
    if (gen < 0)
        return -1;
    const records::StoredMeasurement want = confirmMeasurement(gen);
    const bool whole = m.document == want.document && m.confirmed == want.confirmed &&
                       m.engineVersion == want.engineVersion && m.when == want.when &&
                       m.umPerPixel == want.umPerPixel && m.clientId == want.clientId && m.day == want.day &&
                       m.slot == want.slot;
    return whole ? gen : -1;
}

// The station's data module storing measurements, one operation after another; after each it
// says "done <i>".
int confirmChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    const auto station = startChildStation(argv[2]);
    say(QStringLiteral("ready"));
    for (int i = 0;; ++i) {
        const ConfirmOp op = confirmOp(i);
        try {
            if (op.kind == 1) {
                Dm->StoreMeasurement(confirmMeasurement(i));
            } else {
                records::DayPicture picture{op.slot, pictureFor(i), true};
                if (op.kind == 0)
                    picture.measurement = confirmMeasurement(i);
                Dm->StoreDayPictures(op.clientId, op.day, {picture});
            }
        } catch (const records::FileError &e) {
            say(QStringLiteral("error ") + e.message());
            return 1;
        } catch (const records::DbError &e) {
            say(QStringLiteral("error ") + e.text());
            return 1;
        }
        say(QStringLiteral("done %1").arg(i));
    }
}

void crashConfirms(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/confirm/prog/");
    const QString data = prog + QStringLiteral("data/");
    const QString err = work + QStringLiteral("/confirm/stderr");
    const QString pristine = work + QStringLiteral("/confirm/pristine/");
    makeStoredClients(prog, kConfirmClients, {kConfirmDays[0], kConfirmDays[1]});
    copyTree(prog, pristine);
    using Slot = std::tuple<int, QDate, int>;
    for (int i = 0; i < kills; ++i) {
        copyTree(pristine, prog);
        const StationRun run = killStation({self, QStringLiteral("confirm-child"), prog + QStringLiteral("Venulux")},
                                           err, i, kills, counts, QStringLiteral("confirm"));
        if (!run.counts)
            continue;
        int last = -1;
        for (const QByteArray &line : run.lines)
            if (line.startsWith("done "))
                last = std::max(last, line.mid(5).toInt());
        // Each slot as the reported operations left it; the one after them may have landed too.
        std::map<Slot, int> reported;
        for (int n = 0; n <= last; ++n) {
            const ConfirmOp op = confirmOp(n);
            reported[{op.clientId, op.day, op.slot}] = op.kind == 2 ? -1 : n;
        }
        const ConfirmOp next = confirmOp(last + 1);
        const Slot nextSlot{next.clientId, next.day, next.slot};

        const QString error = records::RecoverDataFolder(data);
        counts.check(error.isEmpty(), QStringLiteral("recovery failed: ") + error);
        QString why;
        if (!tablesSound(data, &why)) {
            counts.check(false, QStringLiteral("tables unsound after a killed confirm: ") + why);
            continue;
        }
        records::SqlCipherDb db;
        db.open(data, kPassword);
        {
            records::Statement orphans(db.handle(), QStringLiteral(
                "SELECT count(*) FROM vx.vx_measure m WHERE NOT EXISTS (SELECT 1 FROM vx.vx v WHERE"
                " v.M_custid = m.M_custid AND v.M_Date = m.M_Date AND v.M_Pics = m.M_Pics)"));
            counts.check(orphans.step() && orphans.column(0, records::FieldType::Integer).toInt() == 0,
                         QStringLiteral("a measurement without its picture row"));
        }
        std::map<Slot, int> stored;
        for (const records::StoredMeasurement &m : records::readAllMeasurements(db)) {
            const int gen = generationOf(m);
            counts.check(gen >= 0, QStringLiteral("a measurement stored in part"));
            stored[{m.clientId, m.day, m.slot}] = gen;
        }
        db.close();
        std::set<Slot> slots;
        for (const auto &entry : reported)
            slots.insert(entry.first);
        for (const auto &entry : stored)
            slots.insert(entry.first);
        for (const Slot &slot : slots) {
            const auto was = reported.find(slot);
            const auto is = stored.find(slot);
            const int want = was == reported.end() ? -1 : was->second;
            const int got = is == stored.end() ? -1 : is->second;
            const int inFlight = next.kind == 2 ? -1 : last + 1;
            counts.check(got == want || (slot == nextSlot && got == inFlight),
                         QStringLiteral("a slot's measurement is neither the old one nor the new one"));
        }
        // No picture row lost its picture file either.
        for (const QString &row : tableRows(data)) {
            if (!row.startsWith(QLatin1String("v ")))
                continue;
            const QStringList f = row.mid(2).split(QLatin1Char('|'));
            bool whole = true;
            try {
                records::JpegToBitmap(records::PicturePath(data + QStringLiteral("pics/"), f[0].toInt(),
                                                           QDate::fromString(f[1], Qt::ISODate), f[2].toInt()));
            } catch (const records::FileError &) {
                whole = false;
            }
            counts.check(whole, QStringLiteral("a picture row without its picture file"));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "save-child") == 0)
        return saveChild(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "station-restore-child") == 0)
        return stationRestoreChild(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "trash-child") == 0)
        return trashChild(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "confirm-child") == 0)
        return confirmChild(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "journal-writer") == 0)
        return journalWriter(argv[2]);

    QCoreApplication app(argc, argv);
    // What the recovery here says it did is no news between the kills.
    QLoggingCategory::setFilterRules(QStringLiteral("venulux.*.info=false"));
    int kills = 200;
    QStringList modes{QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("save"),
                      QStringLiteral("station-restore"), QStringLiteral("rekey"), QStringLiteral("trash"),
                      QStringLiteral("confirm")};
#ifdef VXCRASH_WITH_POSTGRES
    modes << QStringLiteral("import");
#endif
    QString work = QDir::tempPath() + QStringLiteral("/vxcrash");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--kills"))
            kills = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--modes"))
            modes = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--work"))
            work = args[i + 1];
        else if (args[i] == QLatin1String("--seed"))
            killTimes.seed(args[i + 1].toUInt());
    }
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    // The station children take their settings from here, never from the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work + QStringLiteral("/cache")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VENULUX_VIRTUAL_CAMERA", "1");

    const QString self = QCoreApplication::applicationFilePath();
    bool clean = true;
    std::printf("%-16s %6s %7s %9s %9s %9s\n", "mode", "kills", "checks", "failures", "mid-work", "finished");
    for (const QString &mode : modes) {
        Counts counts;
        const auto took = timeOf([&] {
            if (mode == QLatin1String("backup"))
                crashBackups(work, kills, counts);
            else if (mode == QLatin1String("restore"))
                crashRestores(self, work, kills, counts);
            else if (mode == QLatin1String("save"))
                crashSaves(self, work, kills, counts);
            else if (mode == QLatin1String("station-restore"))
                crashStationRestores(self, work, kills, counts);
            else if (mode == QLatin1String("rekey"))
                crashRekeys(work, kills, counts);
            else if (mode == QLatin1String("trash"))
                crashTrash(self, work, kills, counts);
            else if (mode == QLatin1String("confirm"))
                crashConfirms(self, work, kills, counts);
#ifdef VXCRASH_WITH_POSTGRES
            else if (mode == QLatin1String("import"))
                crashImports(work, kills, counts);
#endif
            else
                counts.fail(QStringLiteral("no such mode"));
        });
        // Kills of a tool that never landed while it worked tested nothing.
        const bool tool = mode == QLatin1String("backup") || mode == QLatin1String("restore") ||
                          mode == QLatin1String("rekey") || mode == QLatin1String("import");
        if (tool && counts.kills > 0 && counts.midWork == 0)
            counts.fail(QStringLiteral("no kill landed while the tool was at work"));
        if (counts.kills == 0)
            counts.fail(QStringLiteral("no kill at all"));
        std::printf("%-16s %6d %7d %9d %9d %9d  (%.0f s)\n", qPrintable(mode), counts.kills, counts.checks,
                    counts.failures, counts.midWork, counts.finished, double(took.count()) / 1e6);
        for (const auto &[why, n] : counts.why)
            std::printf("  %d x %s\n", n, qPrintable(why));
        std::fflush(stdout);
        clean = clean && counts.failures == 0;
    }
    QDir(work).removeRecursively();
    return clean ? 0 : 1;
}
