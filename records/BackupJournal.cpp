// SPDX-License-Identifier: GPL-2.0-or-later
// The restore journal: the renames that put a checked restore in place, replayable after a crash.
#include "records/BackupJournal.h"

#include "records/Log.h"
#include "records/BackupFormat.h"
#include "records/FileError.h"

#include <QFile>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

namespace backupjournal {

namespace {

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void fail(const QString &what, const QByteArray &path)
{
    throw FileError(QStringLiteral("%1 \"%2\": %3").arg(what, backupformat::escaped(path), reason()));
}

// Off only in the fuzz harnesses (setRestoreSyncsForTesting).
std::atomic<bool> syncsOn{true};

// Makes the folder's own entries durable: the renames, creations and removals done inside it
// survive a crash only once the folder itself is fsynced. Both a failed open and a failed fsync
// raise FileError. With syncs off it does nothing.
void syncFolder(const QByteArray &path)
{
    if (!syncsOn)
        return;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Cannot sync the folder"), path);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        fail(QStringLiteral("Cannot sync the folder"), path);
}

// Opens the folder of relPath's parent below root one step at a time, never following a
// symbolic link, and makes every missing level (0700). Returns its descriptor (the caller closes
// it). A step that is a link or a file raises FileError: a restore never writes through a link,
// wherever it leads.
int openParentNoFollow(const QByteArray &root, const QByteArray &relPath)
{
    // Root itself is opened without O_NOFOLLOW, so it may be a link. Only the components below it
    // must be real folders.
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Cannot open the folder"), root);
    qsizetype at = 0;
    for (;;) {
        // The part after the last slash is the leaf and is never opened. For example,
        // "pics/17/a.jpg" opens pics and then 17, and returns 17's descriptor. "pics/17/" also
        // returns 17's descriptor, so a trailing slash makes every component a folder.
        const qsizetype slash = relPath.indexOf('/', at);
        if (slash < 0)
            return fd;
        const QByteArray name = relPath.mid(at, slash - at);
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing level is created and then opened again with O_NOFOLLOW. EEXIST is tolerated
        // because the entry is opened anyway, and a link or file put there still fails that open.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
                const int e = errno;
                ::close(fd);
                errno = e;
                fail(QStringLiteral("Cannot create the folder"), root + '/' + relPath.left(slash));
            }
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // errno is saved before close, so the message reports why openat failed.
        const int e = errno;
        ::close(fd);
        if (next < 0) {
            // O_NOFOLLOW on a link yields ELOOP, and a file in the path yields ENOTDIR. Both get
            // their own message rather than the bare errno text.
            if (e == ELOOP || e == ENOTDIR)
                throw FileError(QStringLiteral("Cannot restore through \"%1\": it is a symbolic "
                                               "link or a file, not a folder")
                                    .arg(backupformat::escaped(root + '/' + relPath.left(slash))));
            errno = e;
            fail(QStringLiteral("Cannot open the folder"), root + '/' + relPath.left(slash));
        }
        // The parent descriptor was already closed above, so exactly one descriptor is open at
        // each step.
        fd = next;
        at = slash + 1;
    }
}

// With a relPath ending in '/', every component is created. That is how a journal's folder line
// makes its folder and all the folders above it.
void makeParents(const QByteArray &root, const QByteArray &relPath)
{
    ::close(openParentNoFollow(root, relPath));
}

// Strips the newline. Returns false only at end of file with nothing read, so a last line without
// a newline still counts. Two newlines in a row give true with an empty line.
bool readLine(std::FILE *f, QByteArray *line)
{
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n')
        line->append(char(c));
    return c != EOF || !line->isEmpty();
}

// Closes the journal on every way out of replay, including the FileError thrown by damagedJournal.
struct JournalFile {
    std::FILE *f = nullptr;
    ~JournalFile()
    {
        if (f)
            std::fclose(f);
    }
};

// The journal is left in place, so every later replay meets it again and fails the same way.
[[noreturn]] void damagedJournal(const QByteArray &path)
{
    throw FileError(QStringLiteral("The restore journal \"%1\" is damaged; it is left as it is")
                        .arg(backupformat::escaped(path)));
}

// A path from the journal: relative, no "..", no control character.
QByteArray checkedPath(const QByteArray &rel, const QByteArray &journal)
{
    // After the whole-path checks, split rejects empty components, which catches "a//b" and a
    // trailing slash. It also rejects "." and "..". For example, "pics/../x" fails.
    if (rel.isEmpty() || rel.startsWith('/') || backupformat::hasControl(rel))
        damagedJournal(journal);
    for (const QByteArray &part : rel.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            damagedJournal(journal);
    }
    return rel;
}

} // namespace

// ---- FolderLock ----

FolderLock::FolderLock(const QByteArray &root)
{
    // When the open fails, fd_ stays negative and tryLock returns false.
    fd_ = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

bool FolderLock::tryLock()
{
    // The flock belongs to this open descriptor and is non-blocking, so a second holder gets false
    // at once rather than waiting.
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

// ---- Writer ----

Writer::Writer(const QByteArray &path, const QByteArray &staging) : path_(path)
{
    // O_EXCL makes an existing list file an error instead of appending to it or replacing it. The
    // file is readable by its owner only.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Once fdopen succeeds the FILE owns fd, so the descriptor is closed by hand only when fdopen
    // fails.
    if (fd < 0 || !(file_ = ::fdopen(fd, "w"))) {
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("Cannot write"), path);
    }
    // Replay checks these two lines first: the first must match exactly, and the second must start
    // with "staging ".
    line("venulux-restore 1");
    line("staging " + staging);
}

Writer::~Writer()
{
    if (file_)
        std::fclose(file_);
}

void Writer::line(const QByteArray &text)
{
    if (std::fwrite(text.constData(), 1, std::size_t(text.size()), file_) != std::size_t(text.size()) ||
        std::fputc('\n', file_) == EOF)
        fail(QStringLiteral("Cannot write"), path_);
}

// For example, move(3, "pics/17/a.jpg") writes "move 3 pics/17/a.jpg". Here 3 is the staged file's
// name inside the staging folder.
void Writer::move(int index, const QByteArray &relPath)
{
    line("move " + QByteArray::number(index) + ' ' + relPath);
}

void Writer::drop(const QByteArray &relPath)
{
    line("drop " + relPath);
}

void Writer::folder(const QByteArray &relPath)
{
    line("folder " + relPath);
}

// file_ is cleared before anything can throw, so the destructor never closes it a second time. The
// list is flushed and fsynced before fclose, so it is durable before commit renames it into place.
void Writer::close()
{
    line("end");
    std::FILE *f = file_;
    file_ = nullptr;
    const bool ok = std::fflush(f) == 0 && (!syncsOn || ::fsync(::fileno(f)) == 0);
    if (std::fclose(f) != 0 || !ok)
        fail(QStringLiteral("Cannot write"), path_);
}

// ---- Syncer ----

namespace {
// fsync waits for the disk, not the processor: many in flight let the file system commit them
// together.
constexpr int kSyncThreads = 16;
// At most 256 descriptors wait in the queue, plus one per worker while it syncs.
constexpr std::size_t kMaxWaiting = 256;
} // namespace

Syncer::Syncer()
{
    // With syncs off no worker starts, and an empty threads_ makes add close each descriptor
    // unsynced.
    if (!syncsOn)
        return; // add() closes at once
    for (int i = 0; i < kSyncThreads; ++i)
        threads_.emplace_back([this] { run(); });
}

Syncer::~Syncer()
{
    {
        std::lock_guard lock(mutex_);
        // Workers return as soon as stop_ is set, even with items still queued. Those descriptors
        // are closed below without a sync, so finish must come first for anything to be durable.
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    for (const auto &[fd, path] : queue_)
        ::close(fd);
}

void Syncer::add(int fd, const QByteArray &path)
{
    if (threads_.empty()) {
        ::close(fd);
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // The caller blocks here until a worker's pop leaves room. Each worker notifies idle_
        // right after popping.
        idle_.wait(lock, [&] { return queue_.size() < kMaxWaiting; });
        queue_.emplace_back(fd, path);
    }
    work_.notify_one();
}

void Syncer::addPath(const QByteArray &path)
{
    // Opening read-only works for folders as well as files, which is all fsync needs.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return; // nothing there to make durable
    if (fd < 0)
        fail(QStringLiteral("Cannot sync"), path);
    add(fd, path);
}

void Syncer::finish()
{
    std::unique_lock lock(mutex_);
    // busy_ counts the syncs that have left the queue but not yet finished, so an empty queue
    // alone does not end the wait.
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    if (!failed_.isEmpty()) {
        errno = failedErrno_;
        const QByteArray path = failed_;
        // The first failure is reported once and cleared, so a later finish on the same Syncer
        // starts clean.
        failed_.clear();
        lock.unlock();
        fail(QStringLiteral("Cannot write"), path);
    }
}

void Syncer::run()
{
    for (;;) {
        std::pair<int, QByteArray> item;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            item = std::move(queue_.front());
            queue_.pop_front();
            // busy_ is raised under the same lock as the pop, so finish never sees an empty queue
            // while this fsync is uncounted.
            ++busy_;
        }
        idle_.notify_all();
        const bool ok = ::fsync(item.first) == 0;
        // close overwrites errno, so fsync's errno is saved first. The error recorded is fsync's
        // when fsync failed, and otherwise close's.
        const int e = errno;
        const bool closed = ::close(item.first) == 0;
        {
            std::lock_guard lock(mutex_);
            --busy_;
            // Only the first failure is kept; later ones are dropped.
            if ((!ok || !closed) && failed_.isEmpty()) {
                failed_ = item.second;
                failedErrno_ = ok ? errno : e;
            }
        }
        idle_.notify_all();
    }
}

// ---- commit, replay, clean-up ----

void commit(const QByteArray &root, const QByteArray &listPath)
{
    const QByteArray journal = root + '/' + backupformat::kRestoreJournal;
    // listPath lies in the staging folder below root, so this is a same-file-system rename. Before
    // it no journal exists, and after it the whole journal does. The folder sync makes that
    // decision durable.
    if (::rename(listPath.constData(), journal.constData()) != 0)
        fail(QStringLiteral("Cannot write"), journal);
    syncFolder(root);
}

bool replay(const QByteArray &root)
{
    const QByteArray journal = root + '/' + backupformat::kRestoreJournal;
    JournalFile jf;
    // The "e" mode flag opens the journal close-on-exec.
    jf.f = std::fopen(journal.constData(), "re");
    if (!jf.f) {
        if (errno == ENOENT)
            return false;
        fail(QStringLiteral("Cannot read the restore journal"), journal);
    }

    QByteArray line;
    if (!readLine(jf.f, &line) || line != "venulux-restore 1")
        damagedJournal(journal);
    if (!readLine(jf.f, &line) || !line.startsWith("staging "))
        damagedJournal(journal);
    // The eight characters of "staging " are skipped. The name must have the staging-folder form,
    // so moves are only ever taken from such a folder directly in root.
    const QByteArray stagingName = line.mid(8);
    if (!backupformat::isStagingFolderName(stagingName))
        damagedJournal(journal);
    const QByteArray staging = root + '/' + stagingName;
    // The offset after the two header lines, so the second pass can rewind to the body.
    const long body = std::ftell(jf.f);

    // Folders below root whose entries the replay changes, with every folder above them.
    std::set<QByteArray> touched;
    // Inserts every prefix that ends before a slash. For example, "a/b/c.db" gives "a" and "a/b".
    // A folder line carries a trailing slash, so "x/y/" also gives "x/y" itself. Root is never
    // inserted.
    const auto touch = [&](const QByteArray &rel) {
        for (qsizetype slash = rel.indexOf('/'); slash >= 0; slash = rel.indexOf('/', slash + 1))
            touched.insert(rel.left(slash));
    };

    // First pass: the journal must be whole; the drops go before any move.
    bool ended = false;
    while (readLine(jf.f, &line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        if (line.startsWith("drop ")) {
            const QByteArray path = root + '/' + checkedPath(line.mid(5), journal);
            // ENOENT is tolerated, so a replay repeated after a crash part-way through passes over
            // files it already dropped.
            if (::unlink(path.constData()) != 0 && errno != ENOENT)
                fail(QStringLiteral("Cannot remove"), path);
        } else if (line.startsWith("folder ")) {
            const QByteArray rel = checkedPath(line.mid(7), journal) + '/';
            makeParents(root, rel);
            touch(rel);
        } else if (!line.startsWith("move ")) {
            damagedJournal(journal);
        }
    }
    if (!ended)
        damagedJournal(journal);

    // Second pass: every staged file still there goes to its place, in the journal's order.
    std::fseek(jf.f, body, SEEK_SET);
    int moved = 0;
    while (readLine(jf.f, &line) && line != "end") {
        if (!line.startsWith("move "))
            continue;
        // For example, in "move 12 a/b" the space is at 7 and the index is "12". space > 5
        // requires at least one digit, toInt rejects anything else, and a negative index is
        // refused.
        const qsizetype space = line.indexOf(' ', 5);
        bool ok = false;
        const int index = space > 5 ? line.mid(5, space - 5).toInt(&ok) : 0;
        if (!ok || index < 0)
            damagedJournal(journal);
        const QByteArray rel = checkedPath(line.mid(space + 1), journal);
        const QByteArray staged = staging + '/' + QByteArray::number(index);
        touch(rel); // also when moved before an interruption that came before the sync
        struct stat st;
        // A staged file that is gone was moved by an earlier, interrupted replay. This makes
        // replaying twice harmless.
        if (::lstat(staged.constData(), &st) != 0)
            continue; // moved before the interruption
        const QByteArray dest = root + '/' + rel;
        // The destination folder is opened (and made) without following links. renameat then
        // places the leaf through that descriptor, replacing any file already there.
        const int folder = openParentNoFollow(root, rel);
        const QByteArray leaf = rel.mid(rel.lastIndexOf('/') + 1);
        const int rc = ::renameat(AT_FDCWD, staged.constData(), folder, leaf.constData());
        const int e = errno;
        ::close(folder);
        errno = e;
        if (rc != 0)
            fail(QStringLiteral("Cannot restore"), dest);
        ++moved;
    }

    // The folders the renames, drops and new folders changed are synced, each once; then the
    // journal may go. The moved files were synced where they were staged.
    Syncer syncer;
    for (const QByteArray &folder : touched)
        syncer.addPath(root + '/' + folder);
    // Root is synced as well, because touch never inserts it and renames of top-level files change
    // it.
    syncer.addPath(root);
    syncer.finish();
    // The journal goes only after every touched folder is durable. The root sync then makes its
    // removal durable. A crash before removeTree leaves a staging folder that removeLeftovers
    // clears later.
    if (::unlink(journal.constData()) != 0)
        fail(QStringLiteral("Cannot remove"), journal);
    syncFolder(root);
    removeTree(staging);
    qCInfo(lcRecords) << "restore journal of" << QFile::decodeName(root) << "replayed," << moved
                      << "files moved";
    return true;
}

void removeTree(const QByteArray &path)
{
    // lstat keeps links from being followed: a link is unlinked, never descended into. Every
    // failure is ignored.
    if (DIR *d = ::opendir(path.constData())) {
        while (const dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            const QByteArray child = path + '/' + e->d_name;
            struct stat st;
            if (::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                ::unlink(child.constData());
        }
        ::closedir(d);
    }
    ::rmdir(path.constData());
}

bool removeStaleTemporary(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    // Staging folders and the journal are refused even if their names fit the temporary-name rule,
    // so this never deletes restore state.
    if (!backupformat::isOwnTemporaryName(name) || backupformat::isStagingFolderName(name) ||
        name == backupformat::kRestoreJournal)
        return false;
    // O_NOFOLLOW refuses links, and O_NONBLOCK keeps a pipe from blocking the open. The S_ISREG
    // check below then limits removal to plain files.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The lock is obtained only when no writer holds one. It is kept until close, so the unlink
    // happens while it is held.
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Table files being created hold no lock; a minute of quiet tells they were abandoned.
    if (stale && name.contains(".new-"))
        stale = std::time(nullptr) - st.st_mtime > 60;
    bool removed = false;
    if (stale) {
        removed = ::unlink(path.constData()) == 0;
        if (removed)
            qCInfo(lcRecords) << "removed the leftover" << QFile::decodeName(path);
    }
    ::close(fd);
    return removed;
}

void removeLeftovers(const QByteArray &root)
{
    DIR *d = ::opendir(root.constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        // Every staging folder directly in root is removed, whether or not a journal names it. So
        // a journal still present must be replayed before this runs.
        if (backupformat::isStagingFolderName(name)) {
            qCInfo(lcRecords) << "removed the unfinished restore" << QFile::decodeName(root + '/' + name);
            removeTree(root + '/' + name);
        } else if (backupformat::isOwnTemporaryName(name)) {
            removeStaleTemporary(root + '/' + name);
        }
    }
    ::closedir(d);
}

} // namespace backupjournal

void setRestoreSyncsForTesting(bool on)
{
    // The flag is read by syncFolder, Writer::close and the Syncer constructor. A Syncer built
    // while syncs were on keeps its workers.
    backupjournal::syncsOn = on;
}

} // namespace records
