// SPDX-License-Identifier: GPL-2.0-or-later
// The folder copier: one file, or the entries of a folder matching a mask, listed in a memo.
#include "setup/fcopynew.h"

#include "platform/shell/StagedFile.h"
#include "setup/SetupLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRecursionText = QStringLiteral("ERROR : folder recursion\r\rCan't copy !");
const QString kNoMemoText = QStringLiteral(
    "Error : you must assign an exsisting TMemo to memo property,\r"
    "before setting ShowProgressOnMemo = True");

constexpr int kVolumeLabel = 8;
constexpr int kPlainFolder = 16;
constexpr int kHidden = 2;
constexpr int kArchive = 32;
constexpr int kReparsePoint = 1024;

// Linux has no attribute numbers, so an entry gets the number the copier would see for the
// nearest kind of entry: a real folder is 16; a folder whose name starts with a dot is hidden
// (+2); a symbolic link is a reparse point (+1024); anything else is an archived file (32). Only
// exactly 16 is descended into; everything else, a linked or hidden folder included, is copied
// as a file, and opening a folder as a file then fails. A folder's write permission is not taken
// for the read-only attribute: on Linux it only guards the folder's own entries.
int attributesOf(const QString &path, const QString &name)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return kArchive;
    int attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= kReparsePoint;
        struct stat target {};
        if (::stat(QFile::encodeName(path).constData(), &target) == 0 && S_ISDIR(target.st_mode))
            attributes |= kPlainFolder;
        else
            attributes |= kArchive;
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= kPlainFolder;
    } else {
        attributes |= kArchive;
    }
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
        name != QLatin1String(".."))
        attributes |= kHidden;
    return attributes;
}

QString asciiUpper(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

// File-name masks match the way the copier's masks always have: '*' any run, '?' one character,
// letter case ignored, and "*.*" matching every name, dotted or not.
bool maskMatches(QStringView mask, QStringView name)
{
    if (mask == QLatin1String("*.*"))
        mask = u"*";
    qsizetype m = 0, n = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == QLatin1Char('?') ||
                    mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

QString withSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

void makeFolder(const QString &folder)
{
    // A folder that cannot be made fails the copies into it, which say so.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        qCWarning(lcSetup) << "folder" << folder << "cannot be made";
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reported percentages are 16-bit: the whole part is cut off and wraps like any 16-bit value.
quint16 percentOf(double value)
{
    return static_cast<quint16>(static_cast<std::int64_t>(std::trunc(value)));
}

} // namespace

TFileCopyNew::TFileCopyNew(QObject *owner) : QObject(owner) {}

TFileCopyNew::~TFileCopyNew() = default;

void TFileCopyNew::Execute()
{
    if (sourceFile_.isEmpty()) {
        qCWarning(lcSetup) << "copy without a source, target" << targetFile_;
        ReportError(QStringLiteral("I can't copy\rSource File name missing"));
        return;
    }
    if (targetFile_.isEmpty()) {
        qCWarning(lcSetup) << "copy without a target, source" << sourceFile_;
        ReportError(QStringLiteral("I can't copy\rTarget File name missing"));
        return;
    }
    qCDebug(lcSetup) << "copying" << sourceFile_ << "to" << targetFile_;
    // A failure below has been logged where it happened.
    if (!CopyFiles(sourceFile_, targetFile_))
        ReportError(QStringLiteral("Execution failed :\r\r") + sourceFile_ + QStringLiteral(" -> ") +
                    targetFile_);
}

void TFileCopyNew::ReportError(const QString &text)
{
    if (onError_)
        onError_(this, text);
}

void TFileCopyNew::ShowProgress(const QString &line)
{
    if (!showProgressOnMemo_)
        return;
    if (memo_) {
        appendToMemo(line);
    } else {
        qCWarning(lcSetup) << "progress line without a memo:" << line;
        ReportError(kNoMemoText);
    }
}

void TFileCopyNew::appendToMemo(const QString &line)
{
    memo_->appendPlainText(line);
}

bool TFileCopyNew::CopyFiles(const QString &source, const QString &target)
{
    if (source.contains(QLatin1Char('*')))
        return copyFolder(source, target);

    const bool ok = CopyOneFile(source, target);
    // The single-file form writes its line whatever ShowProgressOnMemo says.
    if (memo_)
        appendToMemo((ok ? QStringLiteral("Ok - ") : QStringLiteral("failed - ")) + source);
    return ok;
}

bool TFileCopyNew::copyFolder(const QString &source, const QString &target)
{
    const qsizetype cut = source.lastIndexOf(QLatin1Char('/')) + 1;
    const QString mask = source.mid(cut);
    const QString sourceFolder = source.left(cut);
    const QString targetFolder = target.left(target.lastIndexOf(QLatin1Char('/')) + 1);

    // A mask that matches nothing (a missing folder included) copies nothing and is no failure.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(
        QFile::encodeName(sourceFolder.isEmpty() ? QStringLiteral(".") : sourceFolder).constData()));
    if (!dir) {
        qCDebug(lcSetup) << "nothing copied from" << sourceFolder << ":" << std::strerror(errno);
        return true;
    }

    while (const dirent *entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!maskMatches(mask, name))
            continue;
        if (asciiUpper(name) == QLatin1String("THUMBS.DB"))
            continue;

        makeFolder(targetFolder);

        const int attributes = attributesOf(sourceFolder + name, name);
        if (attributes == kVolumeLabel)
            continue;
        if (attributes == kPlainFolder) {
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            if (!includeSubFolders_)
                continue;
            // Copying into a folder below the source would copy the copies again without end.
            if (!sourceFolder.isEmpty() && targetFolder.contains(sourceFolder)) {
                qCWarning(lcSetup)
                    << "not copied:" << targetFolder << "lies in the source" << sourceFolder;
                dir.reset();
                ReportError(kRecursionText);
                return false;
            }
            const QString subTarget = withSlash(targetFolder) + name;
            makeFolder(subTarget);
            // A failure further down is listed there and does not fail this level.
            CopyFiles(sourceFolder + name + QLatin1Char('/') + mask, subTarget + QLatin1Char('/'));
            continue;
        }

        const QString targetFile = withSlash(targetFolder) + name;
        if (keepExisting_) {
            const QFileInfo existing(targetFile);
            if (existing.exists() && !existing.isDir() && keepExisting_(this, targetFile)) {
                qCDebug(lcSetup) << "kept" << targetFile;
                ShowProgress(QStringLiteral("Kept - ") + targetFile);
                continue;
            }
        }
        if (CopyOneFile(sourceFolder + name, targetFile)) {
            ShowProgress(QStringLiteral("Ok - ") + sourceFolder + name);
        } else {
            // The rest of this folder is not visited; the folders above carry on.
            dir.reset();
            ShowProgress(QStringLiteral("failed - ") + sourceFolder + name);
            return false;
        }
    }
    return true;
}

bool TFileCopyNew::CopyOneFile(const QString &source, const QString &target)
{
    if (source == target) {
        qCWarning(lcSetup) << "not copied onto itself:" << source;
        ReportError(QStringLiteral("Error !!!\rI can't copy ") + source + QStringLiteral(" on itself"));
        return false;
    }

    struct BufferRelease {
        std::unique_ptr<char[]> &buffer;
        ~BufferRelease() { buffer.reset(); }
    } release{FBuffer};
    FBuffer = std::make_unique<char[]>(BlockSize);

    // Linux has no share modes, so the source is only opened, not locked. Non-blocking, so that
    // a pipe among the entries fails below instead of waiting for a writer.
    FdCloser in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const bool sized = in.fd >= 0 && ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       st.st_size <= INT32_MAX;
    if (!sized) {
        if (in.fd < 0)
            qCWarning(lcSetup) << "cannot open" << source << ":" << std::strerror(errno);
        else
            qCWarning(lcSetup) << source << "is not a plain file of at most 2 GiB";
        QApplication::beep();
        ReportError(source + QStringLiteral(" missing or corrupted or opened for exclusive use"));
        return false;
    }
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    const qint64 size = st.st_size;
    const double blocks = static_cast<double>(size) / BlockSize;
    // An empty file has no blocks to count: it reports only the closing (100, 100).
    const double step = size > 0 ? 100.0 / blocks : 0.0;
    double readPercent = 0;
    double writtenPercent = 0;
    quint16 reportedRead = 0;
    quint16 reportedWritten = 0;

    const QFileInfo existing(target);
    bool allowed = true;
    if (existing.exists() && !existing.isDir()) {
        allowed = false;
        if (onOverriding_)
            onOverriding_(this, allowed);
    }
    if (!allowed) {
        qCWarning(lcSetup) << "not copied:" << target << "exists and may not be replaced";
        return false;
    }

    // The copy goes to a temporary file that replaces the target only when complete. A folder or
    // a read-only file (no owner write permission) at the target cannot be created anew.
    shell::StagedFile out(target);
    const bool readOnlyTarget = existing.exists() && !existing.isDir() &&
                                !(existing.permissions() & QFileDevice::WriteOwner);
    if (existing.isDir() || readOnlyTarget || !out.open(0666 | (st.st_mode & 0111))) {
        // A failed open was logged by the file itself.
        if (existing.isDir())
            qCWarning(lcSetup) << "not copied:" << target << "is a folder";
        else if (readOnlyTarget)
            qCWarning(lcSetup) << "not copied:" << target << "is read-only";
        ReportError(QStringLiteral("Error on creating ") + target);
        return false;
    }

    for (;;) {
        ssize_t n;
        do {
            n = ::read(in.fd, FBuffer.get(), BlockSize);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            qCWarning(lcSetup) << "read error on" << source << ":" << std::strerror(errno);
            ReportError(QStringLiteral("Read error on \r") + source + QStringLiteral("\rCopy failed."));
            return false;
        }
        if (size > 0) {
            readPercent += step;
            reportedRead = percentOf(readPercent);
            reportProgress(reportedRead, reportedWritten);
        }
        if (!out.write(FBuffer.get(), static_cast<size_t>(n))) {
            ReportError(QStringLiteral("Write error on \r") + target + QStringLiteral("\rCopy failed."));
            return false;
        }
        if (size > 0) {
            writtenPercent += step;
            reportedWritten = percentOf(writtenPercent);
            reportProgress(reportedRead, reportedWritten);
        }
        if (n == 0)
            break;
    }

    ::close(in.fd);
    in.fd = -1;
    FBuffer.reset();
    if (!out.commit()) {
        ReportError(QStringLiteral("Error on creating ") + target);
        return false;
    }
    reportProgress(100, 100);
    return true;
}

void TFileCopyNew::reportProgress(quint16 read, quint16 written)
{
    if (onCopyProgress_)
        onCopyProgress_(this, read, written);
}
