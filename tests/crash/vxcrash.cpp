// SPDX-License-Identifier: GPL-2.0-or-later
// Kills backups, restores and station saves at random instants and checks what each kill left.
//
//   vxcrash [--kills N] [--modes backup,restore,save] [--work DIR] [--seed S]
//
// After every kill the next start's recovery runs (RecoverDataFolder), then:
//   backup   the target is the previous backup or a complete new one, the data folder is
//            untouched, and no temporary name of ours is packed;
//   restore  the data folder is all old or all new, both tables open and pass integrity_check,
//            no staging folder or journal remains;
//   save     both tables open and pass integrity_check (a crash-left journal played back),
//            every picture row has its picture file, and a backup packs no leftover.
// Prints the counts and exits 1 when any check failed.
#include "app/StationStartup.h"
#include "tests/support/TestSupport.h"
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/JpegFiles.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "app/JvWidgets.h"
#include "app/uFm_main.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <cstdio>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using Tree = std::map<QString, QByteArray>;
using testsupport::snapshot;
const QByteArray kPassword = records::defaultTablePassword();

// Files only: folders a restore makes on its way are not data.
Tree filesOf(const Tree &tree)
{
    Tree files;
    for (const auto &[path, bytes] : tree)
        if (!path.endsWith(QLatin1Char('/')))
            files[path] = bytes;
    return files;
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

// A data folder: tables with clients, pictures per client.
void makeData(const QString &data, const QString &name, quint32 seed)
{
    QDir(data).removeRecursively();
    records::createEmptyTables(data, kPassword);
    addClients(data, name, 300);
    for (int client = 1; client <= 40; ++client)
        for (int slot = 1; slot <= 6; ++slot)
            put(data + QStringLiteral("pics/%1/2024010%2_%3.jpg").arg(client).arg(seed % 5 + 1).arg(slot),
                noise(6000 + slot * 500, seed * 1000 + quint32(client * 6 + slot)));
    // Both sets also share names, with other bytes.
    for (int client = 1; client <= 40; ++client)
        put(data + QStringLiteral("pics/%1/20230101_1.jpg").arg(client), noise(5000, seed + quint32(client)));
}

struct Child {
    pid_t pid = -1;
    int out = -1; // its stdout, when piped
};

Child spawn(const QStringList &args, bool pipeOut = false)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipeOut) {
        if (::pipe(fds) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!pipeOut)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "vxcrash: cannot start %s\n", argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOut) {
        ::close(fds[1]);
        c.out = fds[0];
    }
    return c;
}

// Waits for the child; true when it ended by itself with status 0.
bool reap(const Child &c)
{
    if (c.pid <= 0)
        return false;
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    if (c.out >= 0)
        ::close(c.out);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only ever the child itself: a pid of -1 or 0 would signal every process of the user.
void killChild(const Child &c)
{
    if (c.pid > 0)
        ::kill(c.pid, SIGKILL);
}

void killAfter(const Child &c, std::chrono::microseconds delay)
{
    std::this_thread::sleep_for(delay);
    killChild(c);
}

bool tablesSound(const QString &data, QString *why)
{
    try {
        records::checkTableFile(data + QStringLiteral("cust.db"), kPassword, "cust");
        records::checkTableFile(data + QStringLiteral("vx.db"), kPassword, "vx");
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

struct Counts {
    int kills = 0;
    int failures = 0;
    std::map<QString, int> why;
    void fail(const QString &what)
    {
        ++failures;
        ++why[what];
    }
};

std::chrono::microseconds randomUpTo(std::chrono::microseconds limit)
{
    return std::chrono::microseconds(QRandomGenerator::global()->bounded(qint64(limit.count()) + 1));
}

std::chrono::microseconds timeOf(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

void crashBackups(const QString &work, int kills, Counts &counts)
{
    const QString data = work + QStringLiteral("/backup/data/");
    const QString out = work + QStringLiteral("/backup/out/");
    makeData(data, QStringLiteral("Backup"), 1);
    QDir().mkpath(out);
    const QString target = out + QStringLiteral("night.backup");
    const QString reference = work + QStringLiteral("/backup/reference.backup");
    records::PackFolder(data, true, reference);
    QFile ref(reference);
    ref.open(QIODevice::ReadOnly);
    const QByteArray referenceBytes = ref.readAll();
    put(target, "the backup of the night before");
    const Tree dataBefore = snapshot(data);

    const auto full = timeOf([&] {
        reap(spawn({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, out + "probe.backup"}));
    });
    for (int i = 0; i < kills; ++i) {
        // Leftovers of killed saves sit in the folder now and then.
        if (i % 3 == 0)
            put(data + QStringLiteral("pics/1/.20240101_2.jpg.k%1.tmp").arg(i), "half a picture");
        const Child c = spawn({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, target});
        killAfter(c, randomUpTo(full * 12 / 10));
        reap(c);
        ++counts.kills;

        QFile t(target);
        t.open(QIODevice::ReadOnly);
        const QByteArray bytes = t.readAll();
        if (bytes != "the backup of the night before" && bytes != referenceBytes)
            counts.fail(QStringLiteral("backup target neither old nor the complete new one"));
        if (bytes == referenceBytes && packsLeftovers(target))
            counts.fail(QStringLiteral("a leftover was packed"));
        Tree now = snapshot(data);
        for (auto it = now.begin(); it != now.end();)
            it = it->first.contains(QLatin1String(".tmp")) ? now.erase(it) : std::next(it);
        if (now != dataBefore)
            counts.fail(QStringLiteral("backup changed the data folder"));
        if (bytes == referenceBytes)
            put(target, "the backup of the night before");
    }
    // The next run removes what killed runs left beside the target.
    reap(spawn({QStringLiteral(VXBACKUP_PATH), QStringLiteral("backup"), data, target}));
    for (const QString &name : QDir(out).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(QLatin1String(".night.backup.")))
            counts.fail(QStringLiteral("a killed backup's temporary file stayed after the next run"));
}

void crashRestores(const QString &work, int kills, Counts &counts)
{
    const QString oldData = work + QStringLiteral("/restore/old/data/");
    const QString newData = work + QStringLiteral("/restore/new/data/");
    const QString data = work + QStringLiteral("/restore/prog/data/");
    makeData(oldData, QStringLiteral("Old"), 1);
    makeData(newData, QStringLiteral("New"), 2);
    const QString container = work + QStringLiteral("/restore/new.backup");
    records::PackFolder(newData, true, container);
    const Tree oldTree = filesOf(snapshot(oldData));
    Tree newTree = oldTree;
    for (const auto &[path, bytes] : filesOf(snapshot(newData)))
        newTree[path] = bytes;

    copyTree(oldData, data);
    const auto full = timeOf([&] {
        reap(spawn({QStringLiteral(VXBACKUP_PATH), QStringLiteral("restore"), container, data}));
    });
    for (int i = 0; i < kills; ++i) {
        copyTree(oldData, data);
        // A crashed save of the old station left a hot journal now and then.
        if (i % 2 == 0)
            put(data + QStringLiteral("cust.db-journal"), noise(4096, quint32(i)));
        const Child c = spawn({QStringLiteral(VXBACKUP_PATH), QStringLiteral("restore"), container, data});
        killAfter(c, randomUpTo(full * 12 / 10));
        reap(c);
        ++counts.kills;

        const QString error = records::RecoverDataFolder(data);
        if (!error.isEmpty())
            counts.fail(QStringLiteral("recovery failed: ") + error);
        Tree now = filesOf(snapshot(data));
        now.erase(QStringLiteral("cust.db-journal"));
        const bool isOld = now == oldTree;
        const bool isNew = now == newTree;
        if (!isOld && !isNew)
            counts.fail(QStringLiteral("data folder is a mix of old and new"));
        if (isNew && QFile::exists(data + QStringLiteral("cust.db-journal")))
            counts.fail(QStringLiteral("an old table journal stayed beside the restored table"));
        QString why;
        if (isNew && !tablesSound(data, &why))
            counts.fail(QStringLiteral("restored tables unsound: ") + why);
        for (const QString &name : QDir(data).entryList(QDir::AllEntries | QDir::Hidden))
            if (name.startsWith(QLatin1String(".restore")))
                counts.fail(QStringLiteral("a restore leftover stayed after recovery"));
    }
}

void crashSaves(const QString &self, const QString &work, int kills, Counts &counts)
{
    const QString prog = work + QStringLiteral("/save/prog/");
    for (int i = 0; i < kills; ++i) {
        if (i % 50 == 0) {
            QDir(prog).removeRecursively();
            records::createEmptyTables(prog + QStringLiteral("data/"), kPassword);
        }
        const Child c = spawn({self, QStringLiteral("save-child"), prog + QStringLiteral("Venulux")}, true);
        // Wait until the station stands and saves, then kill within the next 400 ms.
        char ready = 0;
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1 || ::read(c.out, &ready, 1) != 1) {
            killChild(c);
            reap(c);
            counts.fail(QStringLiteral("the station did not start"));
            continue;
        }
        killAfter(c, randomUpTo(std::chrono::milliseconds(400)));
        reap(c);
        ++counts.kills;

        const QString data = prog + QStringLiteral("data/");
        const QString error = records::RecoverDataFolder(data);
        if (!error.isEmpty())
            counts.fail(QStringLiteral("recovery failed: ") + error);
        QString why;
        if (!tablesSound(data, &why)) {
            counts.fail(QStringLiteral("tables unsound after a killed save: ") + why);
            QDir(prog).removeRecursively();
            records::createEmptyTables(prog + QStringLiteral("data/"), kPassword);
            continue;
        }
        {
            records::SqlCipherDb db;
            db.open(data, kPassword);
            records::Statement st(db.handle(),
                                  QStringLiteral("SELECT M_custid, M_Date, M_Pics FROM vx"));
            while (st.step()) {
                const QString file = data + QStringLiteral("pics/%1/%2_%3.jpg")
                                                .arg(st.column(0).toInt())
                                                .arg(st.column(1).toDate().toString(QStringLiteral("yyyyMMdd")))
                                                .arg(st.column(2).toInt());
                try {
                    records::JpegToBitmap(file);
                } catch (const records::FileError &) {
                    counts.fail(QStringLiteral("a picture row without its picture file"));
                    break;
                }
            }
        }
        const QString probe = work + QStringLiteral("/save/probe.backup");
        records::PackFolder(data, true, probe);
        if (packsLeftovers(probe))
            counts.fail(QStringLiteral("a leftover was packed"));
    }
}

// The station, saving one new client after another with six pictures.
int saveChild(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    shell::setModuleFileNameForTesting(QString::fromLocal8Bit(argv[2]));
    ui::TestScript::enable();
    StartupOptions options;
    options.pause = [](int) {};
    options.showMainForm = false;
    const auto station = StartStation(options);
    TFm_main *w = station->mainForm.get();
    QImage picture(640, 480, QImage::Format_RGB888);
    for (int n = 1; n <= 6; ++n) {
        picture.fill(QColor(40 * n, 200 - 20 * n, 90));
        w->JvSpecialImage[n]->setBitmap(picture);
    }
    std::fputc('r', stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        Dm->ResetCurrentClient();
        w->Edit1->setText(QStringLiteral("K%1-%2").arg(::getpid()).arg(i));
        w->Edit2->setText(QStringLiteral("Client %1").arg(i));
        w->JvTransparentButton7Click();
        ui::TestScript::clear();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "save-child") == 0)
        return saveChild(argc, argv);

    QCoreApplication app(argc, argv);
    int kills = 200;
    QStringList modes{QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("save")};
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
            QRandomGenerator::global()->seed(args[i + 1].toUInt());
    }
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    bool clean = true;
    for (const QString &mode : modes) {
        Counts counts;
        const auto took = timeOf([&] {
            if (mode == QLatin1String("backup"))
                crashBackups(work, kills, counts);
            else if (mode == QLatin1String("restore"))
                crashRestores(work, kills, counts);
            else if (mode == QLatin1String("save"))
                crashSaves(QCoreApplication::applicationFilePath(), work, kills, counts);
        });
        std::printf("%s: %d kills, %d failed checks (%.0f s)\n", qPrintable(mode), counts.kills,
                    counts.failures, double(took.count()) / 1e6);
        for (const auto &[why, n] : counts.why)
            std::printf("  %d x %s\n", n, qPrintable(why));
        clean = clean && counts.failures == 0;
    }
    QDir(work).removeRecursively();
    return clean ? 0 : 1;
}
