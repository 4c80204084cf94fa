// SPDX-License-Identifier: GPL-2.0-or-later
// Backup and restore under crashes and leftovers: journals, interrupted restores, links, modes.
#include "records/BackupContainer.h"
#include "records/BackupJournal.h"
#include "records/JpegFiles.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "platform/shell/StagedFile.h"
#include "tests/records/files/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using filetree::entry;
using filetree::put;
using filetree::snapshot;

namespace {

// The password every table in these tests is created, opened and checked with.
const QByteArray kPassword = records::defaultTablePassword();

// Opens the tables in dataFolder and returns every C_Name in cust ordered by C_Id, showing which
// copy of the table survived a restore.
QStringList clientNames(const QString &dataFolder)
{
    records::SqlCipherDb db;
    db.open(dataFolder, kPassword);
    records::Statement st(db.handle(), QStringLiteral("SELECT C_Name FROM cust ORDER BY C_Id"));
    QStringList names;
    while (st.step())
        names << st.column(0, records::FieldType::String).toString();
    return names;
}

// Adds one row whose C_No and C_Name both take the bound name; without BEGIN, each call is its own
// SQLite transaction.
void addClient(const QString &dataFolder, const QString &name)
{
    records::SqlCipherDb db;
    db.open(dataFolder, kPassword);
    records::Statement st(db.handle(), QStringLiteral("INSERT INTO cust (C_No, C_Name) VALUES (?1, ?1)"));
    st.bind(1, name);
    st.step();
}

// A process that dies in the middle of a large transaction, as a killed save does, leaving a
// hot journal beside cust.db.
void dieInsideATransaction(const QString &dataFolder)
{
    // The child writes 3000 rows in one open transaction and exits without closing the database;
    // the parent waits for it and then requires a non-empty journal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        records::SqlCipherDb db;
        db.open(dataFolder, kPassword);
        // With a cache of four pages, changed pages are spilled to cust.db before commit, so the
        // journal holds the originals and stays hot.
        db.exec(QStringLiteral("PRAGMA main.cache_size = 4"));
        db.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < 3000; ++i)
            db.exec(QStringLiteral("INSERT INTO cust (C_No, C_Name) VALUES ('n%1', '%2')")
                        .arg(i)
                        .arg(QString(25, QLatin1Char('x'))));
        ::_exit(0); // no commit, no rollback
    }
    // The exit status is not checked; only the journal left behind matters.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GT(QFileInfo(dataFolder + "cust.db-journal").size(), 0) << "no hot journal was left";
}

// Reads a whole file; an unreadable path gives empty bytes.
QByteArray snapshotFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// lstat reports a link's own mode rather than its target's; the mask keeps permission, setuid,
// setgid and sticky bits.
mode_t modeOf(const QString &path)
{
    struct stat st;
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// A journal left by a crashed save must not be played back into the restored tables.
TEST(BackupSafety, RestoreLeavesNoCrashLeftJournalOfTheTablesItReplaces)
{
    // The backup holds one client; 200 later clients and a hot journal are in the live folder when
    // the backup is restored.
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    records::createEmptyTables(data, kPassword);
    addClient(data, QStringLiteral("Backed up"));
    const QString backup = dir.path() + "/b.backup";
    records::PackFolder(data, records::Subfolders::Include, backup);

    for (int i = 0; i < 200; ++i)
        addClient(data, QStringLiteral("Later %1").arg(i));
    dieInsideATransaction(data);

    records::UnpackOptions options;
    options.tablePassword = kPassword;
    records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored, options);

    // No journal, write-ahead log or shared-memory file may survive beside the restored tables.
    for (const char *left : {"cust.db-journal", "vx.db-journal", "cust.db-wal", "cust.db-shm"})
        EXPECT_FALSE(QFileInfo::exists(data + left)) << left;
    EXPECT_NO_THROW(records::checkTableFile(data + "cust.db", kPassword, "cust"));
    // Only the backed-up client remains, so the hot journal was not played back into the restored
    // table.
    EXPECT_EQ(clientNames(data), QStringList{QStringLiteral("Backed up")});
}

// A table's journal in a backup, from another station or another time, is never written beside
// the live table, where its next open would play it back; with or without its table, the rest
// of the backup is restored and the journal named.
TEST(BackupSafety, RestoreNeverWritesATablesJournal)
{
    // A journal from a crashed transaction in another folder is placed in containers in three
    // ways.
    QTemporaryDir dir;
    const QString other = dir.path() + "/other/";
    records::createEmptyTables(other, kPassword);
    for (int i = 0; i < 50; ++i)
        addClient(other, QStringLiteral("Foreign %1").arg(i));
    dieInsideATransaction(other);
    // Captured while the journal is hot, so it holds real rollback pages.
    const QByteArray foreignJournal = snapshotFile(other + "cust.db-journal");
    const QString backedUp = dir.path() + "/backed-up/";
    records::createEmptyTables(backedUp, kPassword);
    addClient(backedUp, QStringLiteral("Backed up"));
    const QByteArray backedUpTable = snapshotFile(backedUp + "cust.db");

    const struct {
        const char *name;
        QByteArray container;
        // Expected clients after the restore: Kept when the live table stays, Backed up when the
        // backup's table replaces it.
        QStringList kept; // clients in the live table afterwards
    } cases[] = {
        {"journal alone", entry("", "cust.db-journal", foreignJournal), {"Kept"}},
        {"journal beside a picture", entry("pics\\17\\", "20240102_1.jpg", "picture") +
                                         entry("", "cust.db-journal", foreignJournal) +
                                         entry("", "vx.db-wal", "wal") + entry("", "cust.db-shm", "shm"),
         {"Kept"}},
        {"journal with a table", entry("", "cust.db", backedUpTable) +
                                     entry("", "cust.db-journal", foreignJournal),
         {"Backed up"}},
    };
    // Each case starts from a fresh data folder holding one client, Kept.
    for (const auto &c : cases) {
        const QString data = dir.path() + "/data/";
        QDir(data).removeRecursively();
        records::createEmptyTables(data, kPassword);
        addClient(data, QStringLiteral("Kept"));
        const QString backup = dir.path() + "/foreign.backup";
        put(backup, c.container);

        records::UnpackOptions options;
        options.tablePassword = kPassword;
        records::UnpackResult result;
        // No case throws, so a companion file alone does not stop the restore.
        ASSERT_NO_THROW(result = records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored, options)) << c.name;
        // Names the restore skipped; the journal must be among them in every case.
        QStringList skipped(result.skippedCompanions.begin(), result.skippedCompanions.end());
        EXPECT_TRUE(skipped.contains("cust.db-journal")) << c.name;
        // Checked in every case, though the log and shared-memory files occur only in the second
        // container.
        for (const char *companion : {"cust.db-journal", "vx.db-wal", "cust.db-shm"})
            EXPECT_FALSE(QFileInfo::exists(data + companion)) << c.name << " " << companion;
        EXPECT_NO_THROW(records::checkTableFile(data + "cust.db", kPassword, "cust")) << c.name;
        // In the third case the table is replaced but its journal is not, so the backup's own rows
        // appear.
        EXPECT_EQ(clientNames(data), c.kept) << c.name;
        // Searching the container bytes for the file name tells the one case that carries a
        // picture.
        if (c.container.contains("20240102_1.jpg")) {
            EXPECT_TRUE(QFileInfo::exists(data + "pics/17/20240102_1.jpg")) << c.name;
        }
    }
}

// Tables that do not open with the installation's password, or are damaged, change nothing.
TEST(BackupSafety, RestoreRefusesTablesThatFailTheirCheck)
{
    // Three bad backups, each of which must throw FileError and leave the folder byte for byte as
    // it was.
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    records::createEmptyTables(data, kPassword);
    addClient(data, QStringLiteral("Kept"));
    const QString backup = dir.path() + "/b.backup";
    records::PackFolder(data, records::Subfolders::Include, backup);
    // The first half of a real cust.db, so its header reads as a table while the rest is missing.
    QByteArray torn = filetree::snapshot(data).at("cust.db");
    torn.truncate(torn.size() / 2);

    const struct {
        const char *name;
        QByteArray container;
        QByteArray password;
    } cases[] = {
        {"another password", snapshotFile(backup), "not the password"},
        {"torn table", entry("", "cust.db", torn), kPassword},
        {"not a table", entry("", "vx.db", "plain text"), kPassword},
    };
    for (const auto &c : cases) {
        const QString file = dir.path() + "/case.backup";
        put(file, c.container);
        const auto before = snapshot(data);
        records::UnpackOptions options;
        options.tablePassword = c.password;
        EXPECT_THROW(records::UnpackContainer(file, data, records::ExistingFiles::Replace, records::Placement::AsStored, options), records::FileError) << c.name;
        EXPECT_EQ(snapshot(data), before) << c.name;
        QFile::remove(file);
    }
    // After all three refusals the live table still holds its one client.
    EXPECT_EQ(clientNames(data), QStringList{QStringLiteral("Kept")});
}

// Past its first pages, so that the table still opens and only a check finds the damage.
void damageTable(const QString &dataFolder, const char *file)
{
    {
        // 400 rows in one transaction grow the file well past its first pages; the inner block
        // closes the database before the file is edited.
        records::SqlCipherDb db;
        db.open(dataFolder, kPassword);
        db.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < 400; ++i)
            db.exec(QStringLiteral("INSERT INTO cust (C_No, C_Name) VALUES ('n%1', 'Client %1')").arg(i));
        db.exec(QStringLiteral("COMMIT"));
    }
    QFile table(dataFolder + file);
    ASSERT_TRUE(table.open(QIODevice::ReadWrite));
    // More than four 4096-byte blocks, so the damage 3000 bytes from the end misses the first
    // ones.
    ASSERT_GT(table.size(), 4 * 4096);
    table.seek(table.size() - 3000);
    // 200 zero bytes written at that offset.
    table.write(QByteArray(200, '\0'));
}

// A damaged table is found when it is packed, packed all the same with everything else, and
// named by its own name when a restore refuses it; the restore then can take everything else
// and keep the table that is there.
TEST(BackupSafety, DamagedTableIsToldAtBackupAndLeftOutOnRequest)
{
    // Packing checks tables only when given a password; a restore refuses the damaged table unless
    // told to leave it out.
    QTemporaryDir dir;
    const QString source = dir.path() + "/source/";
    records::createEmptyTables(source, kPassword);
    damageTable(source, "cust.db");
    put(source + "pics/17/20240102_1.jpg", "picture");
    const QString backup = dir.path() + "/b.backup";
    records::PackOptions packOptions;
    packOptions.tablePassword = kPassword;
    const records::PackResult packed = records::PackFolder(source, records::Subfolders::Include, backup, packOptions);
    ASSERT_EQ(packed.damagedTables.size(), 1u);
    EXPECT_EQ(packed.damagedTables[0].name, QStringLiteral("cust.db"));
    // cust.db, vx.db and the picture: the damaged table is packed all the same.
    EXPECT_EQ(packed.files, 3);
    // The same folder packed without a password reports no damage, because no check runs.
    EXPECT_TRUE(records::PackFolder(source, records::Subfolders::Include, dir.path() + "/unchecked.backup").damagedTables.empty());

    const QString data = dir.path() + "/data/";
    records::createEmptyTables(data, kPassword);
    addClient(data, QStringLiteral("Kept"));
    const auto before = snapshot(data);
    records::UnpackOptions options;
    options.tablePassword = kPassword;
    try {
        records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored, options);
        ADD_FAILURE() << "a damaged table was restored";
    } catch (const records::DamagedTableError &e) {
        // The message names the table first, then a reason in parentheses.
        EXPECT_TRUE(e.message().contains("The table cust.db in the backup file cannot be used (cust.db "))
            << e.message().toStdString();
        ASSERT_EQ(e.tables().size(), 1u);
        EXPECT_EQ(e.tables()[0].name, QStringLiteral("cust.db"));
    }
    // The refused restore wrote nothing, not even the sound vx.db or the picture.
    EXPECT_EQ(snapshot(data), before);

    // Leaving damaged tables out lets the rest of the backup in.
    options.damagedTables = records::DamagedTables::LeaveOut;
    const records::UnpackResult restored = records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored, options);
    ASSERT_EQ(restored.damagedTables.size(), 1u);
    EXPECT_EQ(restored.damagedTables[0].name, QStringLiteral("cust.db"));
    const auto after = snapshot(data);
    // The live cust.db is kept unchanged, while vx.db and the picture come from the backup.
    EXPECT_EQ(after.at("cust.db"), before.at("cust.db"));
    EXPECT_EQ(after.at("vx.db"), snapshot(source).at("vx.db"));
    EXPECT_EQ(after.at("pics/17/20240102_1.jpg"), "picture");
    EXPECT_EQ(clientNames(data), QStringList{QStringLiteral("Kept")});
}

// Killed before its decision a restore leaves the old data; killed after it, the next start
// finishes it. Either way the folder is all old or all new, never a mix.
TEST(BackupSafety, KilledRestoreIsAllOldOrAllNewAfterRecovery)
{
    // Old and new trees differ in 360 pictures and the table, and the 20000-byte pictures make the
    // restore slow enough to be caught mid-way.
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    const QString source = dir.path() + "/source/";
    for (int client = 1; client <= 60; ++client) {
        for (int slot = 1; slot <= 6; ++slot) {
            put(data + QStringLiteral("pics/%1/20230101_%2.jpg").arg(client).arg(slot), "old");
            put(source + QStringLiteral("pics/%1/20240101_%2.jpg").arg(client).arg(slot),
                QByteArray(20000, char('a' + slot)));
            // Overwrites each old picture's name with new bytes, so a mixed result would show as
            // "old" beside "new".
            put(source + QStringLiteral("pics/%1/20230101_%2.jpg").arg(client).arg(slot), "new");
        }
    }
    put(data + "cust.db", "old clients");
    put(source + "cust.db", "new clients");
    const QString backup = dir.path() + "/b.backup";
    records::PackFolder(source, records::Subfolders::Include, backup);
    // Replace keeps files the backup lacks, so the new tree is the old one with every source path
    // laid over it.
    const auto oldTree = snapshot(data);
    auto newTree = oldTree;
    for (const auto &[path, bytes] : snapshot(source))
        newTree[path] = bytes;

    // Kill at the first sight of the staging folder, of the journal, and not at all.
    for (const char *waitFor : std::initializer_list<const char *>{".restore-", ".restore-journal", nullptr}) {
        // Rebuilds the old tree; folder entries end in '/' and are skipped, since put creates
        // folders as needed.
        QDir(data).removeRecursively();
        for (const auto &[path, bytes] : oldTree) {
            if (!path.endsWith('/'))
                put(data + path, bytes);
        }

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child exits with _exit, never returning into the test runner, and with status 1 if
        // the unpack threw.
        if (child == 0) {
            try {
                records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        if (waitFor) {
            // Polls up to 200000 times with 50-microsecond sleeps, then kills even if the name was
            // never seen.
            for (int i = 0; i < 200000; ++i) {
                // Hidden is needed because the staging folder and journal names start with a dot.
                const QStringList names = QDir(data).entryList(QDir::AllEntries | QDir::Hidden);
                if (std::any_of(names.begin(), names.end(),
                                [&](const QString &n) { return n.startsWith(QLatin1String(waitFor)) && (QByteArray(waitFor) != ".restore-" || n != ".restore-journal"); }))
                    break;
                ::usleep(50);
            }
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);

        // Recovery is expected to report nothing, whether it rolled back, rolled forward or found
        // no restore.
        EXPECT_EQ(records::RecoverDataFolder(data), QString());
        const auto after = snapshot(data);
        // Only a whole old or whole new tree passes; the unkilled round must end with the new one.
        EXPECT_TRUE(after == oldTree || after == newTree)
            << (waitFor ? waitFor : "no kill") << ": " << after.size() << " entries";
        if (!waitFor) {
            EXPECT_EQ(after, newTree);
        }
    }
}

// Temporary files left by killed saves, backups and restores are neither packed nor brought back,
// while a save still in progress keeps its file.
TEST(BackupSafety, LeftoversAreNeitherPackedNorKept)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    put(data + "cust.db", "clients");
    put(data + "pics/17/20240102_1.jpg", "picture");
    // What killed saves, backups and restores leave behind.
    put(data + "pics/17/.20240102_2.jpg.k3j9x1.tmp", "half a picture");
    put(data + ".b.backup.a1b2c3.tmp", "half a backup");
    put(data + ".restore-Ab12Cd/1", QByteArray(1000, 's'));
    put(data + "cust.db.new-Qw12Er", "half a table");
    // A save that is writing right now keeps its temporary file.
    shell::StagedFile busy(data + "pics/17/20240102_3.jpg");
    ASSERT_TRUE(busy.open());
    ASSERT_TRUE(busy.write("in progress", 11));

    // Packing also deletes the abandoned temporary picture but not the busy one.
    records::PackFolder(data, records::Subfolders::Include, dir.path() + "/b.backup");
    QStringList packed;
    // path is the stored path with forward slashes, unlike folder plus name in the flow tests.
    for (const records::BackupEntry &e : records::ListContainer(dir.path() + "/b.backup"))
        packed << e.path;
    packed.sort();
    EXPECT_EQ(packed, QStringList({"cust.db", "pics/17/20240102_1.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(data + "pics/17/.20240102_2.jpg.k3j9x1.tmp"));
    EXPECT_TRUE(QFileInfo::exists(busy.tempPath()));

    // Recovery removes the staging folder and the half backup but keeps the fresh table file and
    // the busy save.
    EXPECT_EQ(records::RecoverDataFolder(data), QString());
    EXPECT_FALSE(QFileInfo::exists(data + ".restore-Ab12Cd"));
    EXPECT_FALSE(QFileInfo::exists(data + ".b.backup.a1b2c3.tmp"));
    // A table file being made is given a minute before it counts as abandoned.
    EXPECT_TRUE(QFileInfo::exists(data + "cust.db.new-Qw12Er"));
    EXPECT_TRUE(QFileInfo::exists(busy.tempPath()));

    // An old backup that packed such leftovers does not bring them back.
    put(dir.path() + "/old.backup", entry("", "cust.db", "clients") +
                                        entry(".restore-Zz99Yy\\", "1", "staged") +
                                        entry("pics\\17\\", ".20240102_4.jpg.abc.tmp", "x"));
    QTemporaryDir other;
    // Unpacked into a folder that does not exist yet; only cust.db ends up in it.
    records::UnpackContainer(dir.path() + "/old.backup", other.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored);
    EXPECT_EQ(snapshot(other.path() + "/data"),
              (std::map<QString, QByteArray>{{"cust.db", "clients"}}));
}

// A link to a folder, a link to a file and a dangling link are each skipped and counted; only
// cust.db is packed.
TEST(BackupSafety, SymbolicLinksAreSkippedAndCounted)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    put(data + "cust.db", "clients");
    put(dir.path() + "/outside/secret.txt", "not ours");
    QFile::link(dir.path() + "/outside", data + "pics");
    QFile::link(dir.path() + "/outside/secret.txt", data + "vx.db");
    QFile::link(data + "gone", data + "dangling.db");

    const records::PackResult result = records::PackFolder(data, records::Subfolders::Include, dir.path() + "/b.backup");
    EXPECT_EQ(result.files, 1);
    EXPECT_EQ(result.skippedLinks, 3);
    ASSERT_EQ(records::ListContainer(dir.path() + "/b.backup").size(), 1u);
}

// A linked folder in the target is never written through: the restore refuses before its
// decision, and a link put there after the decision stops the replay, not the guard.
TEST(BackupSafety, RestoreNeverWritesThroughALink)
{
    // In both cases the restore must throw before writing anything, and the folder outside must be
    // unchanged.
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    const QString outside = dir.path() + "/outside/";
    put(outside + "17/kept.jpg", "not ours");
    put(data + "cust.db", "clients");
    const QString backup = dir.path() + "/b.backup";
    put(backup, entry("pics\\17\\", "20240102_1.jpg", "picture") + entry("", "vx.db", "rows"));

    const struct {
        const char *name;
        const char *link; // below the data folder, to outside
    } cases[] = {{"pics", "pics"}, {"client folder", "pics/17"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link left by the previous case before the folder is cleared and a new link
        // made.
        QFile::remove(data + "pics"); // the link itself, never what it leads to
        QDir(data + "pics").removeRecursively();
        const bool wholePics = QString::fromLatin1(c.link) == QStringLiteral("pics");
        // For the client-folder case pics is a real folder and only pics/17 is a link.
        if (!wholePics)
            QDir().mkpath(data + "pics");
        ASSERT_TRUE(QFile::link(wholePics ? outside : outside + "17", data + c.link));
        const auto before = snapshot(outside);
        EXPECT_THROW(records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored), records::FileError);
        EXPECT_EQ(snapshot(outside), before);
        // vx.db lies outside any link, yet it is not written either: the restore refuses as a
        // whole.
        EXPECT_FALSE(QFileInfo::exists(data + "vx.db"));
    }

    // A decided restore whose folder became a link before its replay.
    QDir(data).mkpath(".restore-Ab12Cd");
    put(data + ".restore-Ab12Cd/1", "picture");
    put(data + ".restore-journal", "venulux-restore 1\nstaging .restore-Ab12Cd\n"
                                   "move 1 pics/17/20240102_1.jpg\nend\n");
    const auto before = snapshot(outside);
    // Replay gets the folder path encoded for the file system, without a trailing slash.
    EXPECT_THROW(records::backupjournal::replay(QFile::encodeName(dir.path() + "/data")), records::FileError);
    EXPECT_EQ(snapshot(outside), before);
    // The throw leaves the journal in place, so a later start can replay it.
    EXPECT_TRUE(QFileInfo::exists(data + ".restore-journal")); // kept for the next try
}

// A umask of 022 alone would give 0644 files and 0755 folders, so the expected 0600 and 0700 must
// be set by the code itself.
TEST(BackupSafety, DataFilesAndBackupsAreTheOperatorsAlone)
{
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog/";
    QDir().mkpath(prog);
    records::createEmptyTables(prog + "data/", kPassword);
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::red);
    // Saves a small red JPEG, creating pics/17 on the way.
    records::SaveAsJpeg(picture, prog + "data/pics/17/20240102_1.jpg");
    const QString backup = dir.path() + "/b.backup";
    records::PackFolder(prog + "data/", records::Subfolders::Include, backup);
    // Deleting the folder makes the restore create every folder whose mode is checked.
    QDir(prog + "data").removeRecursively();
    records::UnpackOptions options;
    options.tablePassword = kPassword;
    records::UnpackContainer(backup, prog + "data/", records::ExistingFiles::Replace, records::Placement::AsStored, options);
    ::umask(oldMask);

    // The backup file itself is readable and writable only by its owner.
    EXPECT_EQ(modeOf(backup), 0600u);
    for (const char *folder : {"data", "data/pics", "data/pics/17"})
        EXPECT_EQ(modeOf(prog + folder), 0700u) << folder;
    for (const char *file : {"data/cust.db", "data/vx.db", "data/pics/17/20240102_1.jpg"})
        EXPECT_EQ(modeOf(prog + file), 0600u) << file;
}

// vxtables rekey: both tables take the new password, or neither does.
TEST(BackupSafety, RekeyChangesBothTablesOrNeither)
{
    // Rekeying either succeeds for both tables or leaves the folder byte for byte unchanged.
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    records::createEmptyTables(data, kPassword);
    addClient(data, QStringLiteral("Someone"));

    const auto before = snapshot(data);
    // A wrong old password and an empty new one both fail with DbError.
    EXPECT_THROW(records::rekeyTables(data, "wrong", "new secret"), records::DbError);
    EXPECT_THROW(records::rekeyTables(data, kPassword, ""), records::DbError);
    EXPECT_EQ(snapshot(data), before);

    records::rekeyTables(data, kPassword, "new secret");
    records::SqlCipherDb db;
    // After rekeying, the old password no longer opens the tables and the new one does.
    EXPECT_THROW(db.open(data, kPassword), records::DbError);
    EXPECT_NO_THROW(db.open(data, "new secret"));
    // Closed before listing, so no file of an open connection is counted.
    db.close();
    // Exactly the two tables, hidden files included: no journal or temporary file is left behind.
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"cust.db", "vx.db"}));
    // Each table passes its check under the new password.
    for (const auto &[name, table] : {std::pair{"cust.db", "cust"}, std::pair{"vx.db", "vx"}})
        EXPECT_NO_THROW(records::checkTableFile(data + name, "new secret", table)) << name;
}
