// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a backup container: checking, listing and restoring it.
#include "app/records/BackupContainer.h"
#include "app/records/BackupFormat.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace backupformat;

namespace {

constexpr std::size_t kChunk = 256 * 1024;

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

// Reads a container from start to end through a buffer, checking as it goes.
class Reader
{
public:
    // restoring adds to every fault that nothing was restored.
    Reader(const QString &container, bool restoring)
        : name_(container),
          outcome_(restoring ? QStringLiteral("; nothing was restored") : QString())
    {
        // O_CLOEXEC keeps the container's descriptor from being inherited by any process started
        // while it is open.
        fd_ = ::open(QFile::encodeName(container).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw FileError(QStringLiteral("Cannot open the backup file \"%1\": %2")
                                .arg(container, systemText()));
        struct stat st;
        // Only regular files are accepted, so st_size is the exact byte count that every bounds
        // check in the reader relies on; the descriptor is closed here because a throwing
        // constructor never runs the destructor.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw FileError(QStringLiteral("\"%1\" is not a backup file").arg(container));
        }
        size_ = st.st_size;
        buffer_.reset(new unsigned char[kChunk]);
        in_.reset(new unsigned char[kChunk]);
        out_.reset(new unsigned char[kChunk]);
    }
    ~Reader() { ::close(fd_); }

    // pos_ counts the bytes consumed so far, so a container of zero bytes is at its end at once
    // and lists as no entries.
    bool atEnd() const { return pos_ >= size_; }
    std::int64_t position() const { return pos_; }
    std::int64_t size() const { return size_; }
    // entry_ counts the headers read so far, the current one included; it numbers both the error
    // messages and the staged files, starting at 1.
    int entries() const { return entry_; }

    // Validates a header before any of its data is touched. Example: with size_ 1000 and pos_ 980
    // once the two sizes are read, a compressedSize of 30 is refused because 30 > 20.
    EntryHeader next()
    {
        // Incremented before any field is read, so a fault inside this header already reports the
        // new entry number.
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
        // Unsafe paths get their own message instead of damaged(), carrying the reason that
        // splitFolder or checkName wrote into why.
        if (!splitFolder(h.folder, &h.parts, &why) || !checkName(h.name, &why))
            throw FileError(QStringLiteral("The backup file \"%1\" holds an unsafe path "
                                           "\"%2\" (%3)%4")
                                .arg(name_, current_, why, outcome_));
        if (h.size < 0 || h.compressedSize < 0)
            damaged(QStringLiteral("a negative size"));
        // pos_ now points at the first compressed byte, so size_ - pos_ is what remains for this
        // entry and every later one.
        if (h.compressedSize > size_ - pos_)
            damaged(QStringLiteral("the file ends inside the entry"));
        return h;
    }

    // When the buffer holds all of the entry's data, only used_ moves; otherwise the descriptor is
    // seeked to the absolute offset and the buffer is emptied, so the next fill() reads from
    // there. Example: 100 bytes buffered and compressedSize 300 gives a seek to pos_ + 300.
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
    // where the entry does, with a matching Adler-32.
    template <typename Sink>
    void inflate(const EntryHeader &h, Sink &&sink)
    {
        // An empty compressed stream is accepted without creating an inflater, and size is not
        // compared with anything here.
        std::int64_t remaining = h.compressedSize;
        if (remaining == 0)
            return;
        Inflater inflater;
        z_stream &zs = inflater.zs;
        int rc = Z_OK;
        // Feeds at most kChunk compressed bytes at a time, stopping at the end of the entry's
        // bytes or at the stream's end, whichever comes first.
        while (remaining > 0 && rc != Z_STREAM_END) {
            const std::size_t piece = std::size_t(std::min<std::int64_t>(remaining, kChunk));
            readExact(in_.get(), piece);
            remaining -= std::int64_t(piece);
            zs.next_in = in_.get();
            zs.avail_in = uInt(piece);
            // A completely filled out_ may mean more output is pending for the same input, so
            // inflate runs again; a partly filled out_ means this piece is used up.
            do {
                zs.next_out = out_.get();
                zs.avail_out = uInt(kChunk);
                rc = ::inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR ||
                    rc == Z_STREAM_ERROR)
                    damaged(zs.msg ? QString::fromLatin1(zs.msg)
                                   : QStringLiteral("damaged compressed data"));
                // sink receives only the bytes produced by this call; if sink throws, for example
                // on a failed write, Inflater still ends the stream.
                sink(out_.get(), kChunk - zs.avail_out);
            } while (rc != Z_STREAM_END && zs.avail_out == 0);
        }
        if (rc != Z_STREAM_END)
            damaged(QStringLiteral("the compressed data is cut short"));
        // Without this check, leftover bytes of this entry would be read as the next entry's
        // header.
        if (remaining > 0 || zs.avail_in > 0)
            damaged(QStringLiteral("data follows the end of the compressed stream"));
    }

    // Every integrity fault is reported through here, naming the container, the entry number, the
    // entry's description once known, and outcome_.
    [[noreturn]] void damaged(const QString &why) const
    {
        throw FileError(QStringLiteral("The backup file \"%1\" is damaged at entry %2%3: %4%5")
                            .arg(name_, QString::number(entry_),
                                 current_.isEmpty() ? QString()
                                                    : QStringLiteral(" (%1)").arg(current_),
                                 why, outcome_));
    }

private:
    // A field is one length byte followed by that many bytes, so a folder or name holds at most
    // 255 bytes; a length of zero gives an empty field.
    QByteArray readField()
    {
        unsigned char length;
        readExact(&length, 1);
        QByteArray field(length, Qt::Uninitialized);
        readExact(field.data(), length);
        return field;
    }

    // The whole request is checked against the file size first, so a truncated container is
    // reported as damaged instead of giving a short read.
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

    // Always reads a full kChunk from the descriptor's current offset, retrying reads interrupted
    // by a signal; an end of file here means the file is shorter than fstat reported.
    void fill()
    {
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.get(), kChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            readFailed();
        if (n == 0)
            damaged(QStringLiteral("the file ends inside the entry"));
        // Together with the seek in skip, this keeps filePos_ equal to pos_ + (have_ - used_).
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
    // Empty when listing or verifying; while restoring it is appended to every message so that the
    // operator knows nothing was moved into place.
    QString outcome_;
    QString current_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;     // logical read position in the container
    std::int64_t filePos_ = 0; // position of the descriptor
    std::int64_t have_ = 0;    // bytes in buffer_
    std::int64_t used_ = 0;    // bytes of buffer_ consumed
    int entry_ = 0;
    // buffer_ holds raw file bytes; in_ collects one piece of compressed input and out_ receives
    // inflated output; each holds kChunk bytes.
    std::unique_ptr<unsigned char[]> buffer_, in_, out_;
};

// Names are decoded with the local file-name encoding, while both sizes keep their header values.
BackupEntry toEntry(const EntryHeader &h)
{
    return {QFile::decodeName(h.folder), QFile::decodeName(h.name), h.size, h.compressedSize};
}

// Folders made during a restore, removed again (when still empty) unless the restore finished.
class MadeFolders
{
public:
    // Removes folders newest first so that children go before their parents; rmdir fails on any
    // folder that is not empty, and those failures are ignored.
    ~MadeFolders()
    {
        if (keep_)
            return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::rmdir(it->constData());
    }

    // Creates any missing ancestors first and records each folder it makes. Example: with /a
    // present and path /a/b/c, the recursion makes /a/b and then /a/b/c, and made_ receives both
    // in that order.
    void make(const QByteArray &path)
    {
        struct stat st;
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw FileError(QStringLiteral("Cannot restore into \"%1\": a file of that "
                                               "name is in the way")
                                    .arg(QFile::decodeName(path)));
            return;
        }
        const int slash = path.lastIndexOf('/');
        // slash > 0 stops the recursion at the leading slash of an absolute path.
        if (slash > 0)
            make(path.left(slash));
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("Cannot create the folder \"%1\": %2")
                                .arg(QFile::decodeName(path), systemText()));
        made_.push_back(path);
    }

    void keep() { keep_ = true; }

private:
    std::vector<QByteArray> made_;
    bool keep_ = false;
};

// The hidden folder inside the target where entries are inflated while they are checked.
class Staging
{
public:
    explicit Staging(const QByteArray &root)
    {
        // The staging folder lies inside the target, so the later renames stay on one file system,
        // which rename requires; mkdtemp replaces the six X characters with a unique suffix.
        QByteArray pattern = root + "/.restore-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw FileError(QStringLiteral("Cannot restore into \"%1\": %2")
                                .arg(QFile::decodeName(root), systemText()));
        path_ = pattern;
    }

    // Deletes whatever is still staged: files already renamed into place are no longer here, so
    // after a finished restore only the entries that were skipped remain to be deleted.
    ~Staging()
    {
        if (DIR *d = ::opendir(path_.constData())) {
            while (const dirent *e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlink((path_ + '/' + e->d_name).constData());
            }
            ::closedir(d);
        }
        ::rmdir(path_.constData());
    }

    // Staged files are named by entry number, so two entries with the same name never collide
    // here.
    QByteArray file(int index) const { return path_ + '/' + QByteArray::number(index); }
    QByteArray path() const { return path_; }

private:
    QByteArray path_;
};

// Loops over partial writes and retries a write that a signal interrupted.
void writeAll(int fd, const unsigned char *p, std::size_t n, const QByteArray &path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("Cannot write \"%1\": %2")
                                .arg(QFile::decodeName(path), systemText()));
        }
        p += w;
        n -= std::size_t(w);
    }
}

struct Staged {
    QByteArray staged;
    QByteArray dest;
    QByteArray destFolder;
};

// Strips trailing slashes but keeps a lone "/"; for example "/srv/data//" becomes "/srv/data".
QByteArray rootOf(const QString &folder)
{
    QByteArray root = QFile::encodeName(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

} // namespace

// Reads only the headers and seeks past the data, so paths and sizes are checked but the
// compressed data is not.
std::vector<BackupEntry> ListContainer(const QString &container)
{
    Reader reader(container, false);
    std::vector<BackupEntry> entries;
    while (!reader.atEnd()) {
        const EntryHeader h = reader.next();
        reader.skip(h);
        entries.push_back(toEntry(h));
    }
    return entries;
}

// Inflates every entry and discards the output, so every fault the restore would report from the
// container itself is found; progress gives the bytes consumed against the file size.
std::vector<BackupEntry> VerifyContainer(const QString &container,
                                         const BackupProgressFn &progress)
{
    Reader reader(container, false);
    std::vector<BackupEntry> entries;
    BackupProgress p;
    p.totalBytes = reader.size();
    while (!reader.atEnd()) {
        const EntryHeader h = reader.next();
        reader.inflate(h, [](const unsigned char *, std::size_t) {});
        entries.push_back(toEntry(h));
        if (progress) {
            p.files = reader.entries();
            p.bytes = reader.position();
            progress(p);
        }
    }
    return entries;
}

void UnpackContainer(const QString &container, const QString &targetFolder,
                     bool replaceExisting, bool keepFolders, const UnpackOptions &options)
{
    Reader reader(container, true);
    const QByteArray root = rootOf(targetFolder);
    MadeFolders made;
    // The root is made and recorded first, so a failed restore removes it again if it is left
    // empty.
    made.make(root);
    // Declared after made, so it is destroyed first and the root is empty again when MadeFolders
    // tries to remove it.
    Staging staging(root);

    // First pass, the only one: every entry is inflated into the staging folder and checked.
    std::vector<Staged> staged;
    BackupProgress p;
    p.totalBytes = reader.size();
    while (!reader.atEnd()) {
        const EntryHeader h = reader.next();
        Staged s;
        s.staged = staging.file(reader.entries());
        s.destFolder = root;
        // Example: root /r, folder "a/b", name x.txt gives /r/a/b/x.txt with keepFolders, and
        // /r/x.txt without it; destFolder is built and made in either case.
        for (const QByteArray &part : h.parts)
            s.destFolder += '/' + part;
        s.dest = (keepFolders ? s.destFolder : root) + '/' + h.name;

        // O_EXCL makes the open fail rather than reuse a file that already exists.
        const int fd = ::open(s.staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            throw FileError(QStringLiteral("Cannot restore into \"%1\": %2")
                                .arg(QFile::decodeName(root), systemText()));
        try {
            reader.inflate(h, [&](const unsigned char *data, std::size_t n) {
                writeAll(fd, data, n, s.staged);
            });
        } catch (...) {
            ::close(fd);
            // The descriptor is closed before the exception leaves, and the partial staged file is
            // later deleted by Staging's destructor.
            throw;
        }
        // Start writing it to disk now; the sync before the renames then waits little.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        // close can report a write error that was delayed until now, so its result is checked.
        if (::close(fd) != 0)
            throw FileError(QStringLiteral("Cannot write \"%1\": %2")
                                .arg(QFile::decodeName(s.staged), systemText()));
        staged.push_back(std::move(s));
        if (options.progress) {
            p.files = reader.entries();
            p.bytes = reader.position();
            options.progress(p);
        }
    }

    // Everything is sound: make it durable, make the folders, then move the files into place.
    // One sync of the file system holding the staged files; per-file syncs cost a disk flush
    // each.
    {
        // syncfs flushes the whole file system holding the staging folder, so every file reaches
        // disk before any rename makes it visible under its real name.
        const int dfd = ::open(staging.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dfd >= 0 && ::syncfs(dfd) == 0;
        if (dfd >= 0)
            ::close(dfd);
        if (!synced)
            throw FileError(QStringLiteral("Cannot write below \"%1\": %2")
                                .arg(QFile::decodeName(root), systemText()));
    }
    // Every destination folder is made and checked before the first rename, so a folder blocking a
    // destination stops the restore before any file has moved.
    for (const Staged &s : staged) {
        made.make(s.destFolder);
        struct stat st;
        if (::lstat(s.dest.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            throw FileError(QStringLiteral("Cannot restore \"%1\": a folder of that name is "
                                           "in the way; nothing was restored")
                                .arg(QFile::decodeName(s.dest)));
    }
    for (const Staged &s : staged) {
        // Without replaceExisting an existing destination is kept, and its staged copy is deleted
        // with the staging folder.
        if (!replaceExisting && ::access(s.dest.constData(), F_OK) == 0)
            continue;
        if (::rename(s.staged.constData(), s.dest.constData()) != 0)
            throw FileError(QStringLiteral("Cannot restore \"%1\": %2")
                                .arg(QFile::decodeName(s.dest), systemText()));
    }
    // Reached only after every rename has succeeded; on any earlier exception the folders made
    // during the restore are removed again if they are empty.
    made.keep();
}
