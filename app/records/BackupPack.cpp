// SPDX-License-Identifier: GPL-2.0-or-later
// Writing a backup container: walking the folder, compressing files on worker threads and
// writing their entries in walk order.
#include "app/records/AtomicFile.h"
#include "app/records/BackupContainer.h"
#include "app/records/BackupFormat.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <zlib.h>

using namespace backupformat;

namespace {

// Size of both the read buffer and the deflate output buffer.
constexpr std::size_t kChunk = 64 * 1024;
// Files above this are compressed by the writer straight into the container, so that a large
// table file never sits in memory; smaller ones go to the workers.
constexpr std::int64_t kStreamThreshold = 4 << 20;
// Uncompressed bytes the workers may hold ahead of the writer.
constexpr std::int64_t kInFlightBudget = 24 << 20;

[[noreturn]] void systemFail(const QString &what, const QByteArray &path)
{
    // errno is saved before any QString work can change it.
    const int e = errno;
    throw FileError(QStringLiteral("%1 \"%2\": %3")
                        .arg(what, QFile::decodeName(path),
                             QString::fromLocal8Bit(std::strerror(e))));
}

// One regular file to back up; jobs are kept in walk order, and the same index selects its Slot in
// CompressPool.
struct Job {
    QByteArray path;   // full path as the file system spells it
    QByteArray folder; // stored relative folder ("pics\17\")
    QByteArray name;
    // Used only for planning (the streamed choice, the memory budget, the reserve); the bytes
    // actually read can differ if the file changes after the walk.
    std::int64_t sizeAtWalk = 0;
    bool streamed = false;
};

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

class Walker
{
public:
    Walker(bool includeSubfolders, const struct stat *skip, std::vector<Job> &jobs)
        : includeSubfolders_(includeSubfolders), skip_(skip), jobs_(jobs) {}

    // Depth first: a folder's entries are taken in readdir order, and a subfolder's files are
    // added where that subfolder is met, before the folder's remaining entries.
    void walk(const QByteArray &dir, const QByteArray &relFolder)
    {
        std::unique_ptr<DIR, DirCloser> d(::opendir(dir.constData()));
        if (!d)
            systemFail(QStringLiteral("Cannot read the folder"), dir);
        struct stat self;
        if (::fstat(::dirfd(d.get()), &self) != 0)
            systemFail(QStringLiteral("Cannot read the folder"), dir);
        // A link back up the tree would walk for ever.
        const auto key = std::make_pair(self.st_dev, self.st_ino);
        // onPath_ holds only the folders on the current descent (each is erased when it ends), so
        // a folder reached twice through sibling links is walked twice, but a link back to an
        // ancestor throws.
        if (!onPath_.insert(key).second)
            throw FileError(QStringLiteral("The folder \"%1\" contains itself through a link")
                                .arg(QFile::decodeName(dir)));

        for (;;) {
            errno = 0;
            const dirent *e = ::readdir(d.get());
            if (!e) {
                if (errno != 0)
                    systemFail(QStringLiteral("Cannot read the folder"), dir);
                break;
            }
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = dir + '/' + name;
            struct stat st;
            // stat, not lstat, follows links: a link to a file is backed up with its target's
            // contents.
            if (::stat(path.constData(), &st) != 0)
                systemFail(QStringLiteral("Cannot read"), path);

            if (S_ISDIR(st.st_mode)) {
                // Without subfolders, folders are skipped silently.
                if (!includeSubfolders_)
                    continue;
                checkName(path, name);
                // The stored folder gains the name and a backslash: "pics\" plus "17" gives
                // "pics\17\".
                const QByteArray sub = relFolder + name + '\\';
                // The limit applies because the folder's length is stored in one byte.
                if (sub.size() > kMaxField)
                    throw FileError(
                        QStringLiteral("The folder \"%1\" is too deep to back up (over 255 "
                                       "bytes below the data folder)")
                            .arg(QFile::decodeName(path)));
                walk(path, sub);
            } else if (S_ISREG(st.st_mode)) {
                // The target is matched by device and inode from a stat taken before the walk; the
                // temporary container is created only after the walk, so it is never listed.
                if (skip_ && st.st_dev == skip_->st_dev && st.st_ino == skip_->st_ino)
                    continue; // the backup file itself, when it is written into the folder
                checkName(path, name);
                // kMaxFileSize is 2147483647, so a file of exactly 2 GiB (2147483648 bytes) is
                // refused.
                if (st.st_size > kMaxFileSize)
                    throw FileError(QStringLiteral("The file \"%1\" is 2 GiB or larger and "
                                                   "cannot be backed up")
                                        .arg(QFile::decodeName(path)));
                Job job;
                job.path = path;
                job.folder = relFolder;
                job.name = name;
                job.sizeAtWalk = st.st_size;
                // Files over 4 MiB (4194304 bytes) are compressed by the writer straight into the
                // container; a file of exactly 4 MiB goes to the workers.
                job.streamed = st.st_size > kStreamThreshold;
                jobs_.push_back(std::move(job));
            }
            // Sockets, pipes and devices hold no data worth keeping.
        }
        onPath_.erase(key);
    }

private:
    static void checkName(const QByteArray &path, const QByteArray &name)
    {
        if (name.size() > kMaxField)
            throw FileError(QStringLiteral("The name \"%1\" is longer than 255 bytes and "
                                           "cannot be backed up")
                                .arg(QFile::decodeName(path)));
        if (name.contains('\\'))
            throw FileError(QStringLiteral("The name \"%1\" holds a backslash and cannot be "
                                           "backed up")
                                .arg(QFile::decodeName(path)));
    }

    bool includeSubfolders_;
    const struct stat *skip_;
    std::vector<Job> &jobs_;
    std::set<std::pair<dev_t, ino_t>> onPath_;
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

// Compresses one file into a zlib stream handed to sink piece by piece; an empty file gives
// no stream at all. Returns the number of bytes read.
template <typename Sink>
std::uint32_t deflateFile(const QByteArray &path, Sink &&sink)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        systemFail(QStringLiteral("Cannot open"), path);
    FdCloser closer{fd};

    std::unique_ptr<unsigned char[]> in(new unsigned char[kChunk]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kChunk]);
    // Created only when the first data arrives, so an empty file never builds a stream.
    std::unique_ptr<Deflater> deflater;
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, in.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            systemFail(QStringLiteral("Cannot read"), path);
        }
        // A first read of zero bytes means an empty file: the sink is never called and the entry
        // gets no stream.
        if (n == 0 && total == 0)
            return 0;
        total += n;
        // Checked again while reading because the file may have grown since the walk.
        if (total > kMaxFileSize)
            throw FileError(QStringLiteral("The file \"%1\" is 2 GiB or larger and cannot be "
                                           "backed up")
                                .arg(QFile::decodeName(path)));
        if (!deflater)
            deflater = std::make_unique<Deflater>();
        z_stream &zs = deflater->zs;
        zs.next_in = in.get();
        zs.avail_in = uInt(n);
        // Every non-empty file ends with one extra read returning 0, which finishes the stream
        // with no new input.
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            zs.next_out = out.get();
            zs.avail_out = uInt(kChunk);
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR)
                throw FileError(QStringLiteral("Compression failed for \"%1\"")
                                    .arg(QFile::decodeName(path)));
            // The sink can be called with zero bytes when deflate produced nothing on this round.
            sink(out.get(), kChunk - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH)
            return std::uint32_t(total);
    }
}

// One compressed file waiting to be written.
struct Slot {
    std::vector<unsigned char> data;
    std::uint32_t size = 0;
    bool done = false;
    std::exception_ptr error;
};

Slot compressToMemory(const Job &job)
{
    Slot s;
    try {
        // The uncompressed size is taken as a guess for the compressed size, with at least 64
        // bytes.
        s.data.reserve(std::size_t(std::max<std::int64_t>(job.sizeAtWalk, 64)));
        s.size = deflateFile(job.path, [&](const unsigned char *p, std::size_t n) {
            s.data.insert(s.data.end(), p, p + n);
        });
    } catch (...) {
        // A worker thread never lets an exception escape; the error is raised again on the
        // writer's thread when it reaches this file in walk order.
        s.error = std::current_exception();
    }
    // Set even on error, so take() never waits for ever on a failed file.
    s.done = true;
    return s;
}

// Workers compress the small files in walk order, at most kInFlightBudget bytes ahead of the
// writer. The writer takes the finished slots in order.
class CompressPool
{
public:
    // Workers start at once and keep a reference to jobs, which must outlive the pool.
    CompressPool(const std::vector<Job> &jobs, int threads)
        : jobs_(jobs), slots_(jobs.size())
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }

    ~CompressPool()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so a waiting worker sees it; a worker busy compressing finishes
            // that file before it stops.
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    // Blocks until job i is compressed and hands its slot over.
    Slot take(std::size_t i)
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return slots_[i].done; });
        Slot s = std::move(slots_[i]);
        // Giving back the file's cost wakes workers that were waiting for room in the budget.
        inFlight_ -= cost(i);
        lock.unlock();
        cv_.notify_all();
        return s;
    }

private:
    // At least 1, so a held empty file still counts as in flight.
    std::int64_t cost(std::size_t i) const { return std::max<std::int64_t>(jobs_[i].sizeAtWalk, 1); }

    void run()
    {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    // next_ is shared, so workers take files strictly in walk order and streamed
                    // files are never compressed here.
                    while (next_ < jobs_.size() && jobs_[next_].streamed)
                        ++next_;
                    if (stop_ || next_ >= jobs_.size())
                        return;
                    // A single file is always let through when nothing is in flight. Six 4 MiB
                    // files fill the 24 MiB budget exactly; a seventh waits until take() frees
                    // one.
                    if (inFlight_ == 0 || inFlight_ + cost(next_) <= kInFlightBudget) {
                        i = next_++;
                        inFlight_ += cost(i);
                        break;
                    }
                    cv_.wait(lock);
                }
            }
            // Compression runs outside the lock so the workers work in parallel.
            Slot s = compressToMemory(jobs_[i]);
            {
                std::lock_guard lock(mutex_);
                slots_[i] = std::move(s);
            }
            cv_.notify_all();
        }
    }

    const std::vector<Job> &jobs_;
    std::mutex mutex_; // Protects slots_, next_, inFlight_ and stop_
    std::condition_variable cv_;
    // One slot per job, streamed jobs included, whose slots stay empty.
    std::vector<Slot> slots_;
    std::size_t next_ = 0;
    std::int64_t inFlight_ = 0;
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
        // With 900 KiB buffered, a 200 KiB append flushes first and is then buffered; a piece of 1
        // MiB or more is written straight to the file after the flush.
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

    // Includes the buffered bytes, so an entry's start offset is correct before anything is
    // flushed.
    std::uint64_t position() const { return file_.size() + buffer_.size(); }
    void patch(std::uint64_t offset, const void *data, std::size_t size)
    {
        // Flushes first because writeAt only overwrites bytes already in the file.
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
    // The sizes are unknown until the stream ends, so the header is written with zeros and the
    // last 8 bytes of the header are patched afterwards.
    const QByteArray header = encodeHeader(job.folder, job.name, 0, 0);
    const std::uint64_t start = out.position();
    out.append(header.constData(), std::size_t(header.size()));
    std::uint64_t compressed = 0;
    const std::uint32_t size =
        deflateFile(job.path, [&](const unsigned char *p, std::size_t n) {
            out.append(p, n);
            compressed += n;
        });
    // Counted in 64 bits, so a stream over 2147483647 bytes is caught before its size is cut to 32
    // bits.
    if (compressed > std::uint64_t(kMaxFileSize))
        throw FileError(QStringLiteral("The file \"%1\" does not compress into a backup entry")
                            .arg(QFile::decodeName(job.path)));
    char sizes[8];
    putLe32(sizes, size);
    putLe32(sizes + 4, std::uint32_t(compressed));
    out.patch(start + std::uint64_t(header.size()) - 8, sizes, 8);
}

void writeSlot(Output &out, const Job &job, Slot &slot)
{
    // Raises the error the worker caught for this file.
    if (slot.error)
        std::rethrow_exception(slot.error);
    if (slot.data.size() > std::size_t(kMaxFileSize))
        throw FileError(QStringLiteral("The file \"%1\" does not compress into a backup entry")
                            .arg(QFile::decodeName(job.path)));
    const QByteArray header =
        encodeHeader(job.folder, job.name, slot.size, std::uint32_t(slot.data.size()));
    out.append(header.constData(), std::size_t(header.size()));
    out.append(slot.data.data(), slot.data.size());
}

} // namespace

void PackFolder(const QString &folder, bool includeSubfolders, const QString &target,
                const PackOptions &options)
{
    // Trailing slashes are trimmed, except for "/" itself: "/data//" becomes "/data".
    QByteArray root = QFile::encodeName(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat targetStat;
    // Taken before the output exists, so only a container already in place is skipped by the walk.
    const bool targetExists = ::stat(targetPath.constData(), &targetStat) == 0;

    std::vector<Job> jobs;
    // The whole tree is walked before the container is opened, so a refused name or file fails
    // before anything is created.
    Walker(includeSubfolders, targetExists ? &targetStat : nullptr, jobs).walk(root, QByteArray());

    Output out(target);
    BackupProgress progress;
    progress.totalFiles = int(jobs.size());
    // With one thread no pool is made and each small file is compressed on this thread when its
    // turn comes.
    const int threads = std::max(1, options.threads);
    std::unique_ptr<CompressPool> pool;
    if (threads > 1)
        pool = std::make_unique<CompressPool>(jobs, threads);

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].streamed) {
            writeStreamed(out, jobs[i]);
        } else {
            Slot slot = pool ? pool->take(i) : compressToMemory(jobs[i]);
            writeSlot(out, jobs[i], slot);
        }
        if (options.progress) {
            progress.files = int(i + 1);
            // Includes the bytes still in the write buffer.
            progress.bytes = std::int64_t(out.position());
            options.progress(progress);
        }
    }
    // The workers are joined before the commit; on an exception the pool, declared after out, is
    // destroyed first, so the workers have stopped before the temporary file is removed.
    pool.reset();
    out.commit();
}
