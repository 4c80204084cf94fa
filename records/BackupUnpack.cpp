// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a backup container: checking, listing and restoring it.
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/BackupJournal.h"
#include "records/BackupStreams.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

namespace records {

using namespace backupformat;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// Entries up to this size, both stored and inflated, are read and inflated whole by libdeflate;
// larger ones are streamed through zlib so that memory stays small.
constexpr std::int32_t kWholeEntry = 8 << 20;
// Threads that inflate entries held whole while a check reads the container on.
constexpr int kCheckThreads = 2;

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct EntryHeader {
    QByteArray folder;
    QByteArray name;
    std::int32_t size = 0;
    std::int32_t compressedSize = 0;
    std::vector<QByteArray> parts; // the folder's components, checked safe
};

struct Inflater {
    z_stream zs{};
    Inflater()
    {
        if (inflateInit2(&zs, kWindowBits) != Z_OK)
            throw FileError(QStringLiteral("Out of memory while restoring"));
    }
    ~Inflater() { inflateEnd(&zs); }
};

// Why a zlib stream held whole fails: it must inflate to exactly size bytes (into out, which has
// room for them) and end exactly where the entry does with a matching Adler-32. Null when sound.
const char *wholeStreamFault(const unsigned char *stream, std::size_t streamSize, std::size_t size,
                             unsigned char *out)
{
    std::size_t used = 0, produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        backupstreams::threadDecompressor(), stream, streamSize, out, size, &used, &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
        return "the data inflates beyond its stored size";
    if (rc != LIBDEFLATE_SUCCESS)
        return "damaged compressed data";
    if (used != streamSize)
        return "data follows the end of the compressed stream";
    if (produced != size)
        return "the stored size does not match the data";
    return nullptr;
}

// What a container is read for. A listing lets names a restore would refuse through (it shows
// them escaped); a check refuses them as a restore does; a restore also adds to every fault
// that nothing was restored.
enum class ReadFor { Listing, Checking, Restoring };

// Reads a container from start to end through a buffer, checking as it goes.
class Reader
{
public:
    Reader(const QString &container, ReadFor use)
        : name_(backupformat::escaped(container)), strict_(use != ReadFor::Listing),
          outcome_(use == ReadFor::Restoring ? QStringLiteral("; nothing was restored") : QString())
    {
        fd_ = ::open(QFile::encodeName(container).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw FileError(QStringLiteral("Cannot open the backup file \"%1\": %2")
                                .arg(name_, systemText()));
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw FileError(QStringLiteral("\"%1\" is not a backup file").arg(name_));
        }
        size_ = st.st_size;
        // No larger than the file; the streaming buffers only for an entry that needs them.
        bufferSize_ = std::size_t(std::clamp<std::int64_t>(size_, 1, std::int64_t(kChunk)));
        buffer_.reset(new unsigned char[bufferSize_]);
    }
    ~Reader() { ::close(fd_); }

    bool atEnd() const { return pos_ >= size_; }
    std::int64_t position() const { return pos_; }
    std::int64_t size() const { return size_; }
    int entries() const { return entry_; }

    EntryHeader next()
    {
        ++entry_;
        EntryHeader h;
        h.folder = readField();
        h.name = readField();
        unsigned char sizes[8];
        readExact(sizes, 8);
        h.size = std::int32_t(getLe32(sizes));
        h.compressedSize = std::int32_t(getLe32(sizes + 4));
        current_ = describe(h.folder, h.name);

        QString why;
        if (h.name.isEmpty())
            damaged(QStringLiteral("an entry without a file name"));
        if (!splitFolder(h.folder, &h.parts, &why) || !checkName(h.name, &why))
            throw FileError(QStringLiteral("The backup file \"%1\" holds an unsafe path "
                                           "\"%2\" (%3)%4")
                                .arg(name_, current_, why, outcome_));
        // The rule a backup packs by; a listing shows what a restore refuses, escaped.
        if (strict_) {
            bool restorable = restorableName(h.name, &why);
            for (const QByteArray &part : h.parts)
                restorable = restorable && restorableName(part, &why);
            if (!restorable)
                throw FileError(QStringLiteral("The backup file \"%1\" holds an unsafe path "
                                               "\"%2\" (%3)%4")
                                    .arg(name_, current_, why, outcome_));
        }
        if (h.size < 0 || h.compressedSize < 0)
            damaged(QStringLiteral("a negative size"));
        if (h.compressedSize > size_ - pos_)
            damaged(QStringLiteral("the file ends inside the entry"));
        return h;
    }

    void skip(const EntryHeader &h)
    {
        const std::int64_t inBuffer = have_ - used_;
        if (h.compressedSize <= inBuffer) {
            used_ += h.compressedSize;
        } else {
            const std::int64_t target = pos_ + h.compressedSize;
            if (::lseek(fd_, off_t(target), SEEK_SET) < 0)
                readFailed();
            filePos_ = target;
            have_ = used_ = 0;
        }
        pos_ += h.compressedSize;
    }

    // Inflates the entry's stream, handing the bytes to sink; the stream must end exactly
    // where the entry does, with a matching Adler-32, and give exactly the stored size. Bytes
    // past the stored size never reach sink.
    template <typename Sink>
    void inflate(const EntryHeader &h, Sink &&sink)
    {
        std::int64_t remaining = h.compressedSize;
        if (remaining == 0) {
            if (h.size != 0)
                damaged(QStringLiteral("the stored size does not match the data"));
            return;
        }
        if (heldWhole(h)) {
            inflateWhole(h, sink);
            return;
        }
        if (!in_) {
            in_.reset(new unsigned char[kChunk]);
            out_.reset(new unsigned char[kChunk]);
        }
        std::int64_t produced = 0;
        Inflater inflater;
        z_stream &zs = inflater.zs;
        int rc = Z_OK;
        while (remaining > 0 && rc != Z_STREAM_END) {
            const std::size_t piece = std::size_t(std::min<std::int64_t>(remaining, kChunk));
            readExact(in_.get(), piece);
            remaining -= std::int64_t(piece);
            zs.next_in = in_.get();
            zs.avail_in = uInt(piece);
            do {
                zs.next_out = out_.get();
                zs.avail_out = uInt(kChunk);
                rc = ::inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR ||
                    rc == Z_STREAM_ERROR)
                    damaged(zs.msg ? QString::fromLatin1(zs.msg)
                                   : QStringLiteral("damaged compressed data"));
                const std::size_t n = kChunk - zs.avail_out;
                produced += std::int64_t(n);
                if (produced > h.size)
                    damaged(QStringLiteral("the data inflates beyond its stored size"));
                sink(out_.get(), n);
            } while (rc != Z_STREAM_END && zs.avail_out == 0);
        }
        if (rc != Z_STREAM_END)
            damaged(QStringLiteral("the compressed data is cut short"));
        if (remaining > 0 || zs.avail_in > 0)
            damaged(QStringLiteral("data follows the end of the compressed stream"));
        if (produced != h.size)
            damaged(QStringLiteral("the stored size does not match the data"));
    }

    // The same checks on an entry held whole.
    template <typename Sink>
    void inflateWhole(const EntryHeader &h, Sink &&sink)
    {
        // Neither buffer is cleared first: both are written before they are read.
        unsigned char *whole = whole_.take(std::size_t(h.compressedSize));
        readExact(whole, std::size_t(h.compressedSize));
        unsigned char *inflated = inflated_.take(std::size_t(h.size) + 1);
        if (const char *fault = wholeStreamFault(whole, std::size_t(h.compressedSize),
                                                 std::size_t(h.size), inflated))
            damaged(QString::fromLatin1(fault));
        sink(inflated, std::size_t(h.size));
        // A table's buffers are not kept for the pictures after it.
        whole_.dropAbove(kChunk * 4);
        inflated_.dropAbove(kChunk * 4);
    }

    [[noreturn]] void damaged(const QString &why) const { damagedAt(entry_, current_, why); }

    // The same for an entry read earlier (checked on another thread).
    [[noreturn]] void damagedAt(int entry, const QString &described, const QString &why) const
    {
        throw FileError(QStringLiteral("The backup file \"%1\" is damaged at entry %2%3: %4%5")
                            .arg(name_, QString::number(entry),
                                 described.isEmpty() ? QString()
                                                     : QStringLiteral(" (%1)").arg(described),
                                 why, outcome_));
    }

    // Whether the entry's stream is checked held whole (else it is streamed).
    static bool heldWhole(const EntryHeader &h)
    {
        return h.compressedSize > 0 && h.compressedSize <= kWholeEntry && h.size <= kWholeEntry;
    }

    // The entry's stream as it is, unchecked.
    void readStream(const EntryHeader &h, unsigned char *out) { readExact(out, std::size_t(h.compressedSize)); }

    const QString &current() const { return current_; }

private:
    QByteArray readField()
    {
        unsigned char length;
        readExact(&length, 1);
        QByteArray field(length, Qt::Uninitialized);
        readExact(field.data(), length);
        return field;
    }

    void readExact(void *dst, std::size_t n)
    {
        if (std::int64_t(n) > size_ - pos_)
            damaged(QStringLiteral("the file ends inside the entry"));
        auto *p = static_cast<unsigned char *>(dst);
        while (n > 0) {
            if (used_ == have_)
                fill();
            const std::size_t take = std::min<std::size_t>(n, std::size_t(have_ - used_));
            std::memcpy(p, buffer_.get() + used_, take);
            used_ += std::int64_t(take);
            pos_ += std::int64_t(take);
            p += take;
            n -= take;
        }
    }

    void fill()
    {
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.get(), bufferSize_);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            readFailed();
        if (n == 0)
            damaged(QStringLiteral("the file ends inside the entry"));
        filePos_ += n;
        have_ = n;
        used_ = 0;
    }

    [[noreturn]] void readFailed() const
    {
        throw FileError(QStringLiteral("Cannot read the backup file \"%1\": %2")
                            .arg(name_, systemText()));
    }

    QString name_;
    bool strict_ = false;
    QString outcome_;
    QString current_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;     // logical read position in the container
    std::int64_t filePos_ = 0; // position of the descriptor
    std::int64_t have_ = 0;    // bytes in buffer_
    std::int64_t used_ = 0;    // bytes of buffer_ consumed
    int entry_ = 0;
    std::unique_ptr<unsigned char[]> buffer_, in_, out_;
    std::size_t bufferSize_ = 0;
    // A buffer kept from entry to entry, grown as needed and never cleared.
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        unsigned char *take(std::size_t n)
        {
            if (n > capacity) {
                bytes.reset(new unsigned char[n]);
                capacity = n;
            }
            return bytes.get();
        }
        void dropAbove(std::size_t n)
        {
            if (capacity > n) {
                bytes.reset();
                capacity = 0;
            }
        }
    };
    Buffer whole_, inflated_; // an entry held whole
};

BackupEntry toEntry(const EntryHeader &h)
{
    QByteArray path;
    for (const QByteArray &part : h.parts)
        path += part + '/';
    path += h.name;
    return {QFile::decodeName(h.folder), QFile::decodeName(h.name), QFile::decodeName(path),
            h.size, h.compressedSize};
}

// Folders made during a restore, removed again (when still empty) unless the restore finished.
class MadeFolders
{
public:
    ~MadeFolders()
    {
        if (keep_)
            return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::rmdir(it->constData());
    }

    void make(const QByteArray &path)
    {
        struct stat st;
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw FileError(QStringLiteral("Cannot restore into \"%1\": a file of that "
                                               "name is in the way")
                                    .arg(escaped(path)));
            return;
        }
        const int slash = path.lastIndexOf('/');
        if (slash > 0)
            make(path.left(slash));
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("Cannot create the folder \"%1\": %2")
                                .arg(escaped(path), systemText()));
        made_.push_back(path);
    }

    void keep() { keep_ = true; }

private:
    std::vector<QByteArray> made_;
    bool keep_ = false;
};

// The hidden folder inside the target where entries are inflated while they are checked;
// removed unless the restore was decided (then the journal's replay removes it).
class Staging
{
public:
    explicit Staging(const QByteArray &root)
    {
        QByteArray pattern = root + "/.restore-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw FileError(QStringLiteral("Cannot restore into \"%1\": %2")
                                .arg(escaped(root), systemText()));
        path_ = pattern;
        name_ = path_.mid(root.size() + 1);
    }

    ~Staging()
    {
        if (!kept_)
            backupjournal::removeTree(path_);
    }

    QByteArray file(int index) const { return path_ + '/' + QByteArray::number(index); }
    QByteArray path() const { return path_; }
    QByteArray name() const { return name_; }
    void keep() { kept_ = true; }

private:
    QByteArray path_;
    QByteArray name_;
    bool kept_ = false;
};

void writeAll(int fd, const unsigned char *p, std::size_t n, const QByteArray &path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("Cannot write \"%1\": %2")
                                .arg(escaped(path), systemText()));
        }
        p += w;
        n -= std::size_t(w);
    }
}

QByteArray rootOf(const QString &folder)
{
    QByteArray root = QFile::encodeName(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

// FNV-1a; the set of restored paths is kept as hashes so that memory stays small.
std::uint64_t pathHash(std::string_view s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

// A table file directly in the data folder.
bool isTable(const QByteArray &rel)
{
    return rel == records::kCustFile || rel == records::kVxFile;
}

// Opens each staged table alone and checks it; returns those that fail, by their real names.
std::vector<DamagedTable> checkStagedTables(const Staging &staging,
                                            const std::map<QByteArray, int> &tables,
                                            const QByteArray &password)
{
    std::vector<DamagedTable> damaged;
    for (const auto &[name, index] : tables) {
        const QByteArray path = staging.file(index);
        try {
            records::checkTableFile(QFile::decodeName(path), password,
                                    name == records::kCustFile ? "cust" : "vx",
                                    TableCheck::Full, QFile::decodeName(name));
        } catch (const records::DbError &e) {
            damaged.push_back({QFile::decodeName(name), e.text()});
        }
        // Whatever the check left beside it (an emptied journal) is not restored.
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            ::unlink((path + suffix).constData());
    }
    return damaged;
}

// The paths a restore writes: files as hashes, folders in full. A path that is both a file and
// a folder cannot be restored.
class PathSet
{
public:
    void addFile(const QByteArray &rel)
    {
        fileHashes_.push_back(pathHash(std::string_view(rel.constData(), std::size_t(rel.size()))));
    }
    void addFolder(const QByteArray &rel) { folders_.insert(rel); }

    // Raises FileError naming the first path that is both.
    void checkClashes(const QString &container)
    {
        std::sort(fileHashes_.begin(), fileHashes_.end());
        for (const QByteArray &folder : folders_) {
            const std::uint64_t h =
                pathHash(std::string_view(folder.constData(), std::size_t(folder.size())));
            if (std::binary_search(fileHashes_.begin(), fileHashes_.end(), h))
                throw FileError(QStringLiteral("The backup file \"%1\" holds \"%2\" both as a "
                                               "file and as a folder")
                                    .arg(escaped(container), escaped(folder)));
        }
        fileHashes_ = {};
    }

    const std::set<QByteArray> &folders() const { return folders_; }

private:
    std::vector<std::uint64_t> fileHashes_;
    std::set<QByteArray> folders_;
};

// Checks the streams of entries held whole on worker threads while the container is read on.
// Their outcomes are taken in container order, so that progress comes entry by entry as from a
// single reader and the fault named is always the first one in the container.
class StreamChecks
{
public:
    struct Job {
        std::vector<unsigned char> stream;
        std::size_t size = 0;
        int entry = 0;
        QString described;
        std::int64_t position = 0; // in the container, after the entry
        std::int64_t cost = 0;     // bytes held for it
        const char *fault = nullptr;
        bool done = false;
    };
    // Called in order for each entry whose stream passed.
    using Passed = std::function<void(const Job &)>;

    StreamChecks(int threads, Passed passed) : passed_(std::move(passed))
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }

    ~StreamChecks()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    // Hands the entry over; takes the outcomes that are ready, and waits for some while too
    // much is in flight.
    void submit(const Reader &reader, std::shared_ptr<Job> job)
    {
        job->cost = std::int64_t(job->stream.size() + job->size);
        inFlight_ += job->cost;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        order_.push_back(std::move(job));
        cv_.notify_one();
        while (!order_.empty() && (inFlight_ > kInFlightBudget || order_.size() > kWindow))
            takeFront(reader);
        std::unique_lock lock(mutex_);
        while (!order_.empty() && order_.front()->done) {
            lock.unlock();
            takeFront(reader);
            lock.lock();
        }
    }

    // Waits for every entry handed over. Raises the first fault among them.
    void finish(const Reader &reader)
    {
        while (!order_.empty())
            takeFront(reader);
    }

    bool faulted() const { return faulted_; }

private:
    static constexpr std::int64_t kInFlightBudget = 16 << 20;
    static constexpr std::size_t kWindow = 256;

    void takeFront(const Reader &reader)
    {
        std::shared_ptr<Job> job = std::move(order_.front());
        order_.pop_front();
        {
            std::unique_lock lock(mutex_);
            doneCv_.wait(lock, [&] { return job->done; });
        }
        inFlight_ -= job->cost;
        if (job->fault) {
            faulted_ = true;
            reader.damagedAt(job->entry, job->described, QString::fromLatin1(job->fault));
        }
        passed_(*job);
    }

    void run()
    {
        // The inflated bytes are only counted, never kept: one buffer per thread.
        std::vector<unsigned char> out;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (out.size() < job->size + 1)
                out.resize(job->size + 1);
            const char *fault = wholeStreamFault(job->stream.data(), job->stream.size(), job->size, out.data());
            if (out.size() > (4u << 20))
                std::vector<unsigned char>().swap(out);
            {
                std::lock_guard lock(mutex_);
                job->fault = fault;
                job->done = true;
            }
            doneCv_.notify_all();
        }
    }

    Passed passed_;
    std::deque<std::shared_ptr<Job>> order_; // every entry handed over and not yet taken
    std::int64_t inFlight_ = 0;
    bool faulted_ = false;
    std::mutex mutex_; // Protects queue_, stop_ and every job's fault and done
    std::condition_variable cv_, doneCv_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

void ForEachEntry(const QString &container, const std::function<void(const BackupEntry &)> &fn)
{
    Reader reader(container, ReadFor::Listing);
    while (!reader.atEnd()) {
        const EntryHeader h = reader.next();
        reader.skip(h);
        fn(toEntry(h));
    }
}

std::vector<BackupEntry> ListContainer(const QString &container)
{
    std::vector<BackupEntry> entries;
    ForEachEntry(container, [&](const BackupEntry &e) { entries.push_back(e); });
    return entries;
}

int CheckContainer(const QString &container, const BackupProgressFn &progress,
                   const std::function<void(const BackupEntry &)> &each)
{
    Reader reader(container, ReadFor::Checking);
    BackupProgress p;
    p.totalBytes = reader.size();
    bool progressThrew = false;
    const auto passed = [&](int entry, std::int64_t position) {
        if (!progress)
            return;
        p.files = entry;
        p.bytes = position;
        try {
            progress(p);
        } catch (...) {
            progressThrew = true;
            throw;
        }
    };
    StreamChecks checks(kCheckThreads, [&](const StreamChecks::Job &job) { passed(job.entry, job.position); });
    PathSet paths;
    try {
        while (!reader.atEnd()) {
            const EntryHeader h = reader.next();
            if (each)
                each(toEntry(h));
            QByteArray rel;
            for (const QByteArray &part : h.parts) {
                rel += part;
                paths.addFolder(rel);
                rel += '/';
            }
            paths.addFile(rel + h.name);
            if (Reader::heldWhole(h)) {
                auto job = std::make_shared<StreamChecks::Job>();
                job->stream.resize(std::size_t(h.compressedSize));
                reader.readStream(h, job->stream.data());
                job->size = std::size_t(h.size);
                job->entry = reader.entries();
                job->described = reader.current();
                job->position = reader.position();
                checks.submit(reader, std::move(job));
            } else {
                // Streamed here, after the entries before it.
                checks.finish(reader);
                reader.inflate(h, [](const unsigned char *, std::size_t) {});
                passed(reader.entries(), reader.position());
            }
        }
        checks.finish(reader);
    } catch (...) {
        // A fault met while reading ahead comes after any in the entries still being checked;
        // what the progress callback raised goes out as it is.
        if (!checks.faulted() && !progressThrew)
            checks.finish(reader);
        throw;
    }
    paths.checkClashes(container);
    return reader.entries();
}

std::vector<BackupEntry> VerifyContainer(const QString &container,
                                         const BackupProgressFn &progress)
{
    std::vector<BackupEntry> entries;
    CheckContainer(container, progress, [&](const BackupEntry &e) { entries.push_back(e); });
    return entries;
}

UnpackResult UnpackContainer(const QString &container, const QString &targetFolder,
                             ExistingFiles existing, Placement placement,
                             const UnpackOptions &options)
{
    UnpackResult result;
    Reader reader(container, ReadFor::Restoring);
    const QByteArray root = rootOf(targetFolder);
    MadeFolders made;
    made.make(root);

    backupjournal::FolderLock lock(root);
    if (!lock.tryLock())
        throw FileError(QStringLiteral("Another restore is working on \"%1\"; nothing was "
                                       "restored")
                            .arg(escaped(root)));
    // A restore that was decided but interrupted is finished first, so the two never mix.
    backupjournal::replay(root);
    backupjournal::removeLeftovers(root);

    Staging staging(root);
    backupjournal::Syncer syncer; // every staged file, before the decision
    const QByteArray listPath = staging.path() + "/journal";
    backupjournal::Writer journal(listPath, staging.name());

    // One pass: every entry is inflated into the staging folder and checked, against the
    // folder and against the entries before it. Only hashes of the file paths are kept.
    PathSet paths;
    std::map<QByteArray, int> tables; // replaced table -> its staged file
    BackupProgress p;
    p.totalBytes = reader.size();
    while (!reader.atEnd()) {
        const EntryHeader h = reader.next();
        const int index = reader.entries();

        // Leftovers an older version packed are not brought back.
        bool ours = isOwnTemporaryName(h.name);
        for (const QByteArray &part : h.parts)
            ours = ours || isStagingFolderName(part);
        QByteArray relFolder;
        for (const QByteArray &part : h.parts) {
            relFolder += relFolder.isEmpty() ? part : '/' + part;
            if (!ours)
                paths.addFolder(relFolder);
        }
        const QByteArray rel = placement == Placement::AsStored && !relFolder.isEmpty() ? relFolder + '/' + h.name
                                                                     : h.name;

        const QByteArray staged = staging.file(index);
        const int fd = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw FileError(QStringLiteral("Cannot restore into \"%1\": %2")
                                .arg(escaped(root), systemText()));
        try {
            reader.inflate(h, [&](const unsigned char *data, std::size_t n) {
                writeAll(fd, data, n, staged);
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Start writing it to disk now; the sync before the renames then waits little.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        syncer.add(fd, staged);
        if (ours) {
            ::unlink(staged.constData());
        } else if (isTableCompanion(rel)) {
            // Never written: it would be played into the live table at its next open.
            ::unlink(staged.constData());
            result.skippedCompanions.push_back(QFile::decodeName(rel));
        } else {
            const QByteArray dest = root + '/' + rel;
            struct stat st;
            const bool exists = ::lstat(dest.constData(), &st) == 0;
            if (exists && S_ISDIR(st.st_mode))
                throw FileError(QStringLiteral("Cannot restore \"%1\": a folder of that name is "
                                               "in the way; nothing was restored")
                                    .arg(escaped(dest)));
            paths.addFile(rel);

            if (existing == ExistingFiles::Keep && exists) {
                ::unlink(staged.constData());
            } else if (isTable(rel)) {
                tables[rel] = index; // moved once its check has passed
            } else {
                journal.move(index, rel);
            }
        }
        if (options.progress) {
            p.files = index;
            p.bytes = reader.position();
            options.progress(p);
        }
    }

    // A file and a folder of one name, among the entries or against what is on disk.
    try {
        paths.checkClashes(container);
    } catch (const FileError &e) {
        throw FileError(e.message() + QStringLiteral("; nothing was restored"));
    }
    // Every level is in the set, so lstat sees each link itself rather than where it leads.
    for (const QByteArray &folder : paths.folders()) {
        struct stat st;
        const QByteArray path = root + '/' + folder;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            throw FileError(QStringLiteral("Cannot restore into \"%1\": it is a symbolic link, "
                                           "and a restore never writes through one; nothing was "
                                           "restored")
                                .arg(escaped(path)));
        if (!S_ISDIR(st.st_mode))
            throw FileError(QStringLiteral("Cannot restore into \"%1\": a file of that name is in "
                                           "the way; nothing was restored")
                                .arg(escaped(path)));
    }
    // Every entry's folder is made, even where its file lands elsewhere or is kept.
    for (const QByteArray &folder : paths.folders())
        journal.folder(folder);

    // Every staged file on disk; its descriptor closed before a table is opened, so that
    // closing it cannot drop the table's locks.
    syncer.finish();
    if (options.tablePassword) {
        std::vector<DamagedTable> damaged =
            checkStagedTables(staging, tables, *options.tablePassword);
        if (!damaged.empty() && options.damagedTables == DamagedTables::Refuse) {
            QStringList lines;
            for (const DamagedTable &t : damaged)
                lines << QStringLiteral("The table %1 in the backup file cannot be used (%2)")
                             .arg(t.name, t.why);
            throw DamagedTableError(lines.join(QStringLiteral("; ")) +
                                        QStringLiteral("; nothing was restored"),
                                    std::move(damaged));
        }
        for (const DamagedTable &t : damaged)
            tables.erase(QFile::encodeName(t.name));
        result.damagedTables = std::move(damaged);
        // Whatever opening them wrote is synced too.
        for (const auto &[table, index] : tables)
            syncer.addPath(staging.file(index));
    }
    for (const auto &[table, index] : tables)
        journal.move(index, table);

    // A journal left by a crashed write of a replaced table would be played back into the
    // restored one: it goes before the new table arrives.
    for (const auto &[table, index] : tables) {
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            journal.drop(table + suffix);
    }
    journal.close();

    // Everything is sound and on disk (the staged files and their folder, which the journal's
    // moves rely on): the decision, then the renames (which make the folders).
    syncer.addPath(staging.path());
    syncer.finish();
    backupjournal::commit(root, listPath);
    staging.keep();
    made.keep();
    backupjournal::replay(root);
    return result;
}

QString RecoverDataFolder(const QString &dataFolder)
{
    const QByteArray root = rootOf(dataFolder);
    struct stat st;
    if (::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    backupjournal::FolderLock lock(root);
    if (!lock.tryLock())
        return {}; // a restore of another process is at work
    try {
        backupjournal::replay(root);
        backupjournal::removeLeftovers(root);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace records
