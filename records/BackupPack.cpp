// SPDX-License-Identifier: GPL-2.0-or-later
// Writing a backup container: walking the folder, compressing files on worker threads and
// writing their entries in walk order.
#include "records/AtomicFile.h"
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/BackupJournal.h"
#include "records/BackupStreams.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <deque>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace records {

using namespace backupformat;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Files above this are compressed by the writer straight into the container, so that a large
// table file never sits in memory; smaller ones go to the workers.
constexpr std::int64_t kStreamThreshold = 4 << 20;
// Uncompressed bytes the workers may hold ahead of the writer.
constexpr std::int64_t kInFlightBudget = 8 << 20;

[[noreturn]] void systemFail(const QString &what, const QByteArray &path)
{
    const int e = errno;
    throw FileError(QStringLiteral("%1 \"%2\": %3")
                        .arg(what, escaped(path),
                             QString::fromLocal8Bit(std::strerror(e))));
}

struct Job {
    QByteArray path;   // full path as the file system spells it
    QByteArray folder; // stored relative folder ("pics\17\")
    QByteArray name;
    std::int64_t sizeAtWalk = 0;
    bool streamed = false;
};

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

// Walks a folder depth first, one entry at a time: a file is handed out when it is met, a
// subfolder entered when it is met. Only the open folders along the current path are held, so
// memory does not grow with the number of files. Symbolic links are never followed; the
// station's own temporary files are not packed, and removed when no process writes them.
class Walker
{
public:
    Walker(const QByteArray &root, Subfolders subfolders, const struct stat *skip)
        : subfolders_(subfolders), skip_(skip)
    {
        enter(root, QByteArray());
    }

    // The next file, or false at the end.
    bool next(Job *job)
    {
        while (!stack_.empty()) {
            Level &level = stack_.back();
            errno = 0;
            const dirent *e = ::readdir(level.dir.get());
            if (!e) {
                if (errno != 0)
                    systemFail(QStringLiteral("Cannot read the folder"), level.path);
                stack_.pop_back();
                continue;
            }
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = level.path + '/' + name;
            struct stat st;
            if (::fstatat(::dirfd(level.dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                systemFail(QStringLiteral("Cannot read"), path);

            if (S_ISLNK(st.st_mode)) {
                // A link may lead out of the data folder, or back into it.
                ++skippedLinks_;
                if (skippedLinkNames_.size() < 20)
                    skippedLinkNames_.push_back(QFile::decodeName(path));
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (subfolders_ == Subfolders::Leave || (stack_.size() == 1 && isStagingFolderName(name)))
                    continue;
                const QByteArray sub = level.relFolder + name + '\\';
                QString why;
                if (!restorableName(name, &why)) {
                    leaveOut(path + '/', why);
                    continue;
                }
                if (sub.size() > kMaxField)
                    throw FileError(
                        QStringLiteral("The folder \"%1\" is too deep to back up (over 255 "
                                       "bytes below the data folder)")
                            .arg(escaped(path)));
                enter(path, sub);
                continue;
            }
            if (!S_ISREG(st.st_mode))
                continue; // sockets, pipes and devices hold no data worth keeping
            if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino)
                continue; // the backup file itself, when it is written into the folder
            if (isOwnTemporaryName(name)) {
                backupjournal::removeStaleTemporary(path);
                continue;
            }
            QString why;
            if (!restorableName(name, &why)) {
                leaveOut(path, why);
                continue;
            }
            if (stack_.size() == 1 && isTableCompanion(name)) {
                leaveOut(path, QStringLiteral("a table's journal, never backed up: start the "
                                              "station once so that it is played back, then back "
                                              "up again"));
                continue;
            }
            if (st.st_size > kMaxFileSize)
                throw FileError(QStringLiteral("The file \"%1\" is 2 GiB or larger and "
                                               "cannot be backed up")
                                    .arg(escaped(path)));
            job->path = path;
            job->folder = level.relFolder;
            job->name = name;
            job->sizeAtWalk = st.st_size;
            job->streamed = st.st_size > kStreamThreshold;
            return true;
        }
        return false;
    }

    int skippedLinks() const { return skippedLinks_; }
    const std::vector<QString> &skippedLinkNames() const { return skippedLinkNames_; }
    int leftOutCount() const { return leftOutCount_; }
    const std::vector<LeftOut> &leftOut() const { return leftOut_; }

private:
    struct Level {
        std::unique_ptr<DIR, DirCloser> dir;
        QByteArray path;
        QByteArray relFolder;
    };

    void enter(const QByteArray &path, const QByteArray &relFolder)
    {
        std::unique_ptr<DIR, DirCloser> d(::opendir(path.constData()));
        if (!d)
            systemFail(QStringLiteral("Cannot read the folder"), path);
        stack_.push_back({std::move(d), path, relFolder});
    }

    void leaveOut(const QByteArray &path, const QString &why)
    {
        ++leftOutCount_;
        if (leftOut_.size() < 500)
            leftOut_.push_back({QFile::decodeName(path), why});
    }

    Subfolders subfolders_;
    const struct stat *skip_;
    std::vector<Level> stack_;
    int skippedLinks_ = 0;
    std::vector<QString> skippedLinkNames_;
    int leftOutCount_ = 0;
    std::vector<LeftOut> leftOut_;
};

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

struct Deflater {
    z_stream zs{};
    Deflater()
    {
        if (deflateInit2(&zs, kZlibLevel, Z_DEFLATED, kWindowBits, kMemLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw FileError(QStringLiteral("Out of memory while compressing"));
    }
    ~Deflater() { deflateEnd(&zs); }
};

[[noreturn]] void tooLarge(const QByteArray &path)
{
    throw FileError(QStringLiteral("The file \"%1\" is 2 GiB or larger and cannot be backed up")
                        .arg(escaped(path)));
}

// Reads up to size bytes, fewer only at the end of the file.
std::size_t readFully(int fd, unsigned char *buffer, std::size_t size, const QByteArray &path)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            systemFail(QStringLiteral("Cannot read"), path);
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

// Streams a large file into one zlib stream handed to sink piece by piece, so that it never
// sits in memory: stored blocks when its first bytes do not deflate, else zlib's deflate.
// An empty file gives no stream at all. Returns the number of bytes read.
template <typename Sink>
std::uint32_t streamFile(const QByteArray &path, Sink &&sink)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        systemFail(QStringLiteral("Cannot open"), path);
    FdCloser closer{fd};

    std::vector<unsigned char> in(backupstreams::kTrialBytes);
    std::size_t n = readFully(fd, in.data(), in.size(), path);
    if (n == 0)
        return 0;
    std::int64_t total = 0;
    if (!backupstreams::worthDeflating(in.data(), n)) {
        backupstreams::StoredStream stored(sink);
        while (n > 0) {
            total += std::int64_t(n);
            if (total > kMaxFileSize)
                tooLarge(path);
            stored.add(in.data(), n);
            n = readFully(fd, in.data(), in.size(), path);
        }
        stored.finish();
        return std::uint32_t(total);
    }

    std::vector<unsigned char> out(kChunk);
    Deflater deflater;
    z_stream &zs = deflater.zs;
    for (;;) {
        total += std::int64_t(n);
        if (total > kMaxFileSize)
            tooLarge(path);
        zs.next_in = in.data();
        zs.avail_in = uInt(n);
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR)
                throw FileError(QStringLiteral("Compression failed for \"%1\"")
                                    .arg(escaped(path)));
            sink(out.data(), out.size() - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH)
            return std::uint32_t(total);
        n = readFully(fd, in.data(), in.size(), path);
    }
}

// One compressed file waiting to be written.
struct Slot {
    std::vector<unsigned char> data;
    std::uint32_t size = 0;
    bool done = false;
    std::exception_ptr error;
};

// Reads a small file whole and makes its stream: deflated by libdeflate when that is worth
// it, else stored blocks. An empty file gives no stream.
Slot compressToMemory(const Job &job)
{
    Slot s;
    try {
        const int fd = ::open(job.path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            systemFail(QStringLiteral("Cannot open"), job.path);
        FdCloser closer{fd};
        // The buffer stays with the thread from file to file.
        thread_local std::vector<unsigned char> in;
        std::size_t size = 0;
        in.resize(std::size_t(std::max<std::int64_t>(job.sizeAtWalk, 0)) + 1);
        for (;;) {
            size += readFully(fd, in.data() + size, in.size() - size, job.path);
            if (size < in.size())
                break;
            // It grew since the walk.
            if (std::int64_t(size) > kMaxFileSize)
                tooLarge(job.path);
            in.resize(in.size() * 2);
        }
        s.size = std::uint32_t(size);
        backupstreams::compressEntry(in.data(), size, &s.data);
        // A picture's buffer is kept; a table's larger one is not.
        if (in.capacity() > (1u << 20))
            std::vector<unsigned char>().swap(in);
    } catch (...) {
        s.error = std::current_exception();
    }
    s.done = true;
    return s;
}

// A job on its way to the container; the workers fill slot for the small files.
struct Pending {
    Job job;
    std::shared_ptr<Slot> slot; // null for a file the writer streams itself
};

// Workers compress the small files handed to them, in the order given.
class CompressPool
{
public:
    explicit CompressPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }

    ~CompressPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void submit(const Job &job, std::shared_ptr<Slot> slot)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({job, std::move(slot)});
        }
        cv_.notify_all();
    }

    // Blocks until the slot is filled and hands its contents over.
    Slot take(const std::shared_ptr<Slot> &slot)
    {
        std::unique_lock lock(mutex_);
        doneCv_.wait(lock, [&] { return slot->done; });
        return std::move(*slot);
    }

private:
    void run()
    {
        for (;;) {
            Pending p;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                p = std::move(queue_.front());
                queue_.pop_front();
            }
            Slot s = compressToMemory(p.job);
            {
                std::lock_guard lock(mutex_);
                *p.slot = std::move(s);
            }
            doneCv_.notify_all();
        }
    }

    std::mutex mutex_; // Protects queue_, stop_ and the contents of every submitted slot
    std::condition_variable cv_;
    std::condition_variable doneCv_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The container file with a write buffer in front of it.
class Output
{
public:
    explicit Output(const QString &target) : file_(target) { buffer_.reserve(kBuffer); }

    void append(const void *data, std::size_t size)
    {
        if (buffer_.size() + size > kBuffer)
            flush();
        if (size >= kBuffer) {
            file_.write(data, size);
            return;
        }
        const char *p = static_cast<const char *>(data);
        buffer_.insert(buffer_.end(), p, p + size);
    }

    void flush()
    {
        if (!buffer_.empty())
            file_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
        // Let the disk work while the next files are compressed.
        if (file_.size() >= writebackAt_) {
            file_.startWriteback();
            writebackAt_ = file_.size() + kWritebackStep;
        }
    }

    std::uint64_t position() const { return file_.size() + buffer_.size(); }
    void patch(std::uint64_t offset, const void *data, std::size_t size)
    {
        flush();
        file_.writeAt(offset, data, size);
    }

    void commit()
    {
        flush();
        file_.commit();
    }

private:
    static constexpr std::size_t kBuffer = 1 << 20;
    static constexpr std::uint64_t kWritebackStep = 8 << 20;
    AtomicFile file_;
    std::uint64_t writebackAt_ = kWritebackStep;
    std::vector<char> buffer_;
};

void writeStreamed(Output &out, const Job &job)
{
    const QByteArray header = encodeHeader(job.folder, job.name, 0, 0);
    const std::uint64_t start = out.position();
    out.append(header.constData(), std::size_t(header.size()));
    std::uint64_t compressed = 0;
    const std::uint32_t size =
        streamFile(job.path, [&](const unsigned char *p, std::size_t n) {
            out.append(p, n);
            compressed += n;
        });
    if (compressed > std::uint64_t(kMaxFileSize))
        throw FileError(QStringLiteral("The file \"%1\" does not compress into a backup entry")
                            .arg(escaped(job.path)));
    char sizes[8];
    putLe32(sizes, size);
    putLe32(sizes + 4, std::uint32_t(compressed));
    out.patch(start + std::uint64_t(header.size()) - 8, sizes, 8);
}

void writeSlot(Output &out, const Job &job, Slot &slot)
{
    if (slot.error)
        std::rethrow_exception(slot.error);
    if (slot.data.size() > std::size_t(kMaxFileSize))
        throw FileError(QStringLiteral("The file \"%1\" does not compress into a backup entry")
                            .arg(escaped(job.path)));
    const QByteArray header =
        encodeHeader(job.folder, job.name, slot.size, std::uint32_t(slot.data.size()));
    out.append(header.constData(), std::size_t(header.size()));
    out.append(slot.data.data(), slot.data.size());
}

// Temporary files of earlier backups into the same target that were killed half way.
void removeStaleTargets(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray prefix = '.' + target.mid(slash + 1).left(100) + '.';
    std::unique_ptr<DIR, DirCloser> d(::opendir(folder.constData()));
    if (!d)
        return;
    while (const dirent *e = ::readdir(d.get())) {
        const QByteArray name(e->d_name);
        if (name.startsWith(prefix) && isOwnTemporaryName(name))
            backupjournal::removeStaleTemporary(folder + '/' + name);
    }
}

// The tables directly in root that fail a quick check with the password. A missing table is
// not checked: a folder without tables may still be backed up.
std::vector<DamagedTable> checkTables(const QByteArray &root, const QByteArray &password)
{
    std::vector<DamagedTable> damaged;
    for (const auto &[file, table] : {std::pair{kCustFile, "cust"}, std::pair{kVxFile, "vx"}}) {
        const QByteArray path = root + '/' + file;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        try {
            checkTableFile(QFile::decodeName(path), password, table, TableCheck::Quick);
        } catch (const DbError &e) {
            damaged.push_back({QString::fromLatin1(file), e.text()});
        }
    }
    return damaged;
}

} // namespace

std::vector<LeftOut> PackResult::namedLeftOut() const
{
    std::vector<LeftOut> named;
    named.reserve(skippedLinkNames.size() + leftOut.size());
    for (const QString &link : skippedLinkNames)
        named.push_back({link, QStringLiteral("a symbolic link: what it leads to is not backed up")});
    named.insert(named.end(), leftOut.begin(), leftOut.end());
    return named;
}

PackResult PackFolder(const QString &folder, Subfolders subfolders, const QString &target,
                      const PackOptions &options)
{
    QByteArray root = QFile::encodeName(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat targetStat;
    const bool targetExists = ::stat(targetPath.constData(), &targetStat) == 0;
    const struct stat *skip = targetExists ? &targetStat : nullptr;

    std::vector<DamagedTable> damaged;
    if (options.tablePassword)
        damaged = checkTables(root, *options.tablePassword);

    // A first walk only counts, so that progress can show a total without holding the list.
    BackupProgress progress;
    if (options.progress) {
        Walker counter(root, subfolders, skip);
        Job job;
        int files = 0;
        while (counter.next(&job))
            ++files;
        progress.totalFiles = files;
    }

    removeStaleTargets(targetPath);
    Walker walker(root, subfolders, skip);
    Output out(target);
    const int threads = std::max(1, options.threads);
    std::unique_ptr<CompressPool> pool;
    if (threads > 1)
        pool = std::make_unique<CompressPool>(threads);

    // The files between the walk and the writer: at most kWindow of them and about
    // kInFlightBudget bytes, whatever the size of the folder.
    constexpr std::size_t kWindow = 256;
    std::deque<Pending> window;
    std::int64_t inFlight = 0;
    bool walked = false;
    int written = 0;
    for (;;) {
        while (!walked && window.size() < kWindow && (window.empty() || inFlight < kInFlightBudget)) {
            Pending p;
            if (!walker.next(&p.job)) {
                walked = true;
                break;
            }
            if (!p.job.streamed) {
                p.slot = std::make_shared<Slot>();
                inFlight += std::max<std::int64_t>(p.job.sizeAtWalk, 1);
                if (pool)
                    pool->submit(p.job, p.slot);
            }
            window.push_back(std::move(p));
        }
        if (window.empty())
            break;
        Pending p = std::move(window.front());
        window.pop_front();
        if (p.job.streamed) {
            writeStreamed(out, p.job);
        } else {
            Slot slot = pool ? pool->take(p.slot) : compressToMemory(p.job);
            inFlight -= std::max<std::int64_t>(p.job.sizeAtWalk, 1);
            writeSlot(out, p.job, slot);
        }
        ++written;
        if (options.progress) {
            progress.files = written;
            progress.bytes = std::int64_t(out.position());
            options.progress(progress);
        }
    }
    pool.reset();
    out.commit();

    PackResult result;
    result.files = written;
    result.skippedLinks = walker.skippedLinks();
    result.skippedLinkNames = walker.skippedLinkNames();
    result.leftOutCount = walker.leftOutCount();
    result.leftOut = walker.leftOut();
    result.damagedTables = std::move(damaged);
    return result;
}

} // namespace records
