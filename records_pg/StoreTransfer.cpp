// SPDX-License-Identifier: GPL-2.0-or-later
// Moving a station's data folder onto the record server and the server's store back into one.
// The bulk copy reads and writes the server's tables (as PgStore lays them out) directly, each
// direction in one transaction.
#include "records_pg/StoreTransfer.h"

#include "records/FileError.h"
#include "records/MeasurementTable.h"
#include "records/PictureFiles.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "records_pg/PgLog.h"
#include "records_pg/StoreError.h"

#include <QtEndian>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records::pg {

namespace {

// A picture of a client, a day and a slot; the key both sides compare by.
struct PictureKey
{
    // Holds a positive 32-bit id from idFrom, or 0 when the text could not be read as one; every
    // caller treats 0 as unusable.
    qint32 clientId = 0;
    QDate day;
    int slot = 0;
    // Gives the key as client/day_slot, so client 7, slot 3 gives "7/" then the day as yyyyMMdd,
    // then "_3". Folder rows and server rows meet under this same string, so both sides must parse
    // the day into a valid QDate first.
    QString text() const
    {
        return QStringLiteral("%1/%2_%3").arg(clientId).arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(slot);
    }
};

// Everything readFolder gathers before the server is touched. importDataFolder keeps pointers into
// these vectors while it copies, so the vectors must not change once filled.
struct FolderContent
{
    std::vector<Client> clients;          // in id order
    std::vector<PictureKey> pictures;     // rows of known clients, once each, with a file
    std::vector<PictureKey> clips;        // of those pictures, the ones with a clip file
    std::vector<StoredMeasurement> measurements;  // of those pictures (documents are small)
    // Stays 0 when sqlite_sequence has no row for cust. The import later raises the server's id
    // sequence to at least this, clamped to INT_MAX.
    qint64 idCounter = 0;                 // the folder's own id counter (sqlite_sequence)
    // Readable lines for rows and files that are skipped rather than refused; they go unchanged
    // into the import report.
    QStringList notImported;
};

// Reads errno at the moment of the call, so the callers below take it before a close() that could
// overwrite it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A picture file's bytes as they are on disk.
QByteArray readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read the picture %1: %2").arg(path, file.errorString()));
    // readAll can stop short on a read error without reporting it, so the error state is checked
    // after it rather than trusting the length.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read the picture %1: %2").arg(path, file.errorString()));
    return bytes;
}

// Lower-case hex, the same form as PostgreSQL's encode(..., 'hex'), so the two digests compare as
// plain strings.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A slot's clip beside its picture.
QString ClipPath(const QString &pictureFolder, const PictureKey &key)
{
    // Has the same stem as the picture file, yyyyMMdd_slot, but ends in .mkv; the stray-file scan
    // in readFolder matches both forms with one pattern.
    return ClientPictureFolder(pictureFolder, key.clientId) + key.day.toString(QStringLiteral("yyyyMMdd")) +
           QLatin1Char('_') + QString::number(key.slot) + QStringLiteral(".mkv");
}

// Size and SHA-256 of a clip file, read a piece at a time.
ClipInfo clipFileInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read the clip %1: %2").arg(path, file.errorString()));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // addData reads the device to its end and returns false on a read failure. The size is taken
    // after the hash, and the later copy checks both values against a second reading.
    if (!digest.addData(&file) || file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read the clip %1: %2").arg(path, file.errorString()));
    return {file.size(), digest.result()};
}

// A file's bytes into a copy's value, a part at a time; the file must still be size bytes long.
void copyFile(CopyIn &copy, const QString &path, qint64 size, const char *what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read the %1 %2: %3").arg(QLatin1String(what), path, file.errorString()));
    // The binary COPY field carries its length before its data, so exactly size bytes must follow.
    // A file that has shrunk gives a read of 0 and throws. A file that has grown has its extra
    // bytes left unread.
    copy.beginBytes(size);
    // The buffer is capped at 256 KiB, so a 100-byte picture gets a 100-byte buffer and a 10 MB
    // one is sent in 40 reads.
    QByteArray buffer(int(std::min<qint64>(size, 256 * 1024)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(buffer.data(), std::min<qint64>(buffer.size(), size - done));
        if (n <= 0)
            throw FileError(QStringLiteral("The %1 %2 changed while it was copied").arg(QLatin1String(what), path));
        copy.part(buffer.constData(), n);
        done += n;
    }
}

QString clientText(const Client &c)
{
    // Quotes each field so that a conflict message shows empty or spaced values plainly.
    return QStringLiteral("\"%1\" \"%2\" \"%3\" \"%4\"").arg(c.no, c.name, c.addr, c.tel);
}

bool sameFields(const Client &a, const Client &b)
{
    // Compares the four text fields only; it is called only where the ids already match.
    return a.no == b.no && a.name == b.name && a.addr == b.addr && a.tel == b.tel;
}

// A whole positive 32-bit id from a table's text, or 0.
qint32 idFrom(const QString &text)
{
    bool ok = false;
    // toLongLong fails on anything that is not a whole number, so "12abc" gives 0, as do "0", "-3"
    // and "2147483648", the last being above INT_MAX.
    const qint64 id = text.toLongLong(&ok);
    return ok && id > 0 && id <= INT_MAX ? qint32(id) : 0;
}

// Reads both tables and scans the picture folder, sorting rows into what can be imported and what
// is listed as skipped. It throws a refusal only for content the server cannot keep: a bad client
// id, a duplicate member number or a memo.
FolderContent readFolder(const QString &dataFolder, const QByteArray &password)
{
    // Opened once, each file's slow key derivation once (both at once), then checked whole
    // before a row is read, so that a damaged file is named as such instead of failing half way.
    SqlCipherDb db;
    db.open(dataFolder, password);
    for (const char *file : {"main", "vx"}) {
        // integrity_check returns a single row "ok" for a sound file and problem rows otherwise.
        // The "vx" schema is the second table file opened with main.
        Statement check(db.handle(), QStringLiteral("PRAGMA %1.integrity_check").arg(QLatin1String(file)));
        // The name of the file as the operator sees it, for the message.
        const QString shown = QLatin1String(std::strcmp(file, "main") == 0 ? kCustFile : kVxFile);
        bool sound = false;
        // A DbError raised by the check counts as damage too, so the message names the file
        // instead of passing on a low-level error.
        try {
            sound = check.step() && check.column(0, FieldType::String).toString() == QLatin1String("ok");
        } catch (const DbError &) {
        }
        if (!sound)
            throw DbError(QStringLiteral("%1 is damaged").arg(shown));
    }

    FolderContent content;
    // Maps a client id to its position in content.clients; picture rows of ids not found here are
    // skipped.
    QHash<qint32, int> clientIndex;
    // Maps a member number to the first client seen with it, so that a second client with the same
    // number is named together with the first.
    QHash<QString, qint32> numbers;
    {
        // The id is read as text so that idFrom can refuse values outside 1 to INT_MAX instead of
        // truncating them. ORDER BY gives the id order the clients field promises.
        Statement s(db.handle(), QStringLiteral("SELECT CAST(C_Id AS TEXT), C_No, C_Name, C_Addr, C_Tel"
                                                " FROM main.cust ORDER BY C_Id"));
        while (s.step()) {
            Client c;
            const QString idText = s.column(0, FieldType::String).toString();
            c.id = idFrom(idText);
            if (c.id == 0)
                throw TransferRefused(QStringLiteral("client id %1 cannot be kept on the server (ids "
                                                     "run from 1 to %2)").arg(idText).arg(INT_MAX));
            c.no = s.column(1, FieldType::String).toString();
            c.name = s.column(2, FieldType::String).toString();
            c.addr = s.column(3, FieldType::String).toString();
            c.tel = s.column(4, FieldType::String).toString();
            if (numbers.contains(c.no))
                throw TransferRefused(QStringLiteral("member number \"%1\" is used by clients %2 and %3 "
                                                     "in the folder; the server keeps member numbers "
                                                     "unique: change one at the station first")
                                          .arg(c.no).arg(numbers.value(c.no)).arg(c.id));
            numbers.insert(c.no, c.id);
            // Taken before push_back, the current size is the index the new client will have.
            clientIndex.insert(c.id, int(content.clients.size()));
            content.clients.push_back(c);
        }
    }
    {
        Statement s(db.handle(), QStringLiteral("SELECT seq FROM main.sqlite_sequence WHERE name = 'cust'"));
        if (s.step())
            content.idCounter = s.column(0, FieldType::String).toString().toLongLong();
    }

    // dataFolder ends in '/', as importDataFolder makes it, so plain concatenation gives a path
    // inside it.
    const QString pictureFolder = dataFolder + QStringLiteral("pics/");
    QSet<QString> rows;  // every readable picture row, known client or not
    // Casting every key column to text lets malformed values be reported as they are. Ordering by
    // rowid last makes the first of two equal rows the one that counts.
    Statement s(db.handle(), QStringLiteral("SELECT CAST(M_custid AS TEXT), CAST(M_Date AS TEXT),"
                                            " CAST(M_Pics AS TEXT), M_memo FROM vx.vx"
                                            " ORDER BY M_custid, M_Date, M_Pics, rowid"));
    while (s.step()) {
        PictureKey key;
        const QString idText = s.column(0, FieldType::String).toString();
        const QString dayText = s.column(1, FieldType::String).toString();
        const QString slotText = s.column(2, FieldType::String).toString();
        key.clientId = idFrom(idText);
        key.day = QDate::fromString(dayText, QStringLiteral("yyyy-MM-dd"));
        key.slot = slotText.toInt();
        // Slots run from 1 to 6, the same range as the [1-6] in the file-name pattern below. Rows
        // that fail are listed, not refused.
        if (key.clientId == 0 || !key.day.isValid() || key.slot < 1 || key.slot > 6) {
            content.notImported << QStringLiteral("picture row (client %1, day %2, slot %3): not a "
                                                  "client, day and slot 1 to 6")
                                       .arg(idText, dayText, slotText);
            continue;
        }
        // This check comes before the duplicate test, so a memo on any copy of a duplicated row
        // refuses the whole import.
        if (!s.column(3, FieldType::Memo).toString().isEmpty())
            throw TransferRefused(QStringLiteral("the picture row %1 carries a memo, which the server "
                                                 "store does not keep").arg(key.text()));
        // A repeated key keeps its first row; its file is imported once.
        if (rows.contains(key.text()))
            continue;  // the same picture twice: one file, one picture
        rows.insert(key.text());
        const QString path = PicturePath(pictureFolder, key.clientId, key.day, key.slot);
        // Such a row stays in rows, so its jpg is not reported as stray below. It is never in
        // imported, so its clip is reported as a clip without its picture.
        if (!clientIndex.contains(key.clientId)) {
            content.notImported << QStringLiteral("%1: its client %2 is not in the client table")
                                       .arg(path).arg(key.clientId);
            continue;
        }
        const QFileInfo file(path);
        // A missing or empty picture file skips the row, and its clip is then not considered at
        // all.
        if (!file.isFile() || file.size() == 0) {
            content.notImported << QStringLiteral("%1: the picture row has no picture file").arg(path);
            continue;
        }
        content.pictures.push_back(key);
        const QFileInfo clip(ClipPath(pictureFolder, key));
        // A clip counts only as a non-empty regular file. An existing entry that is empty, or is
        // not a regular file, is listed instead.
        if (clip.isFile() && clip.size() > 0)
            content.clips.push_back(key);
        else if (clip.exists())
            content.notImported << QStringLiteral("%1: an empty clip").arg(clip.filePath());
    }
    // Keys of the pictures that will be imported; measurements are kept only for these, and the
    // scan below checks clips against them.
    QSet<QString> imported;
    for (const PictureKey &key : content.pictures)
        imported.insert(key.text());
    for (StoredMeasurement &m : readAllMeasurements(db)) {
        // The measurement's client id is narrowed to qint32, the same width the picture keys use.
        const PictureKey key{qint32(m.clientId), m.day, m.slot};
        if (imported.contains(key.text()))
            content.measurements.push_back(std::move(m));
        else
            content.notImported << QStringLiteral("the measurement of picture %1: the picture is not imported")
                                       .arg(key.text());
    }

    // Files the station would never show: a save interrupted after the file, before its row.
    static const QRegularExpression pictureName(QStringLiteral("^(\\d{8})_([1-6])\\.(jpg|mkv)$"));
    // Has no leading zero, so a folder "007" is passed over and each folder name stands for one
    // id; idFrom still drops names above INT_MAX.
    static const QRegularExpression idName(QStringLiteral("^[1-9]\\d*$"));
    // Scans the folders in name order, so the lines for stray files come out in a fixed order.
    const QFileInfoList folders = QDir(pictureFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders) {
        const qint32 id = idName.match(folder.fileName()).hasMatch() ? idFrom(folder.fileName()) : 0;
        if (id == 0)
            continue;
        const QFileInfoList files = QDir(folder.filePath()).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &f : files) {
            // Only yyyyMMdd_N.jpg and .mkv names with N from 1 to 6 are looked at; every other
            // file is passed over without a line.
            const QRegularExpressionMatch m = pictureName.match(f.fileName());
            if (!m.hasMatch())
                continue;
            const PictureKey key{id, QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")),
                                 m.captured(2).toInt()};
            // A name with an impossible date, such as month 13, fails to parse and is passed over.
            if (!key.day.isValid())
                continue;
            // A jpg with any row, even a skipped one, is already accounted for. A clip of an
            // imported picture that was found empty is already listed above, so it is not listed
            // again here.
            if (m.captured(3) == QLatin1String("jpg")) {
                if (!rows.contains(key.text()))
                    content.notImported << QStringLiteral("%1: a picture file without a picture row")
                                               .arg(f.filePath());
            } else if (!imported.contains(key.text())) {
                content.notImported << QStringLiteral("%1: a clip without its picture").arg(f.filePath());
            }
        }
    }
    return content;
}

// At most this many lines of a refusal, then a count of the rest.
QString listed(const QStringList &lines)
{
    // Of 25 lines, the first 20 are shown, followed by "... and 5 more".
    constexpr int kShown = 20;
    QString text = lines.mid(0, kShown).join(QLatin1Char('\n'));
    if (lines.size() > kShown)
        text += QStringLiteral("\n... and %1 more").arg(lines.size() - kShown);
    return text;
}

// A file made new with the operator's mode; synced later with the whole folder.
void writeNewFile(const QString &path, const QByteArray &bytes)
{
    // O_EXCL makes creation fail when the path already exists, so an export never writes over a
    // file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot create %1: %2").arg(path, errnoText()));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is retried. A write of 0 bytes is treated as a failure so that the
        // loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Taken before close(), which may change errno.
            const QString why = errnoText();
            ::close(fd);
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(path, why));
        }
        done += n;
    }
    // Some file systems report write failures only at close, so its result is checked too.
    if (::close(fd) != 0)
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path, errnoText()));
}

// A file made new with the operator's mode, written as a device (a clip's pieces); synced later
// with the whole folder.
class NewFile : public QIODevice
{
public:
    explicit NewFile(const QString &path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw FileError(QStringLiteral("Cannot create %1: %2").arg(path, errnoText()));
        // Unbuffered: each write() from the reader reaches writeData at once. The descriptor is
        // already open; this call only sets the device's mode.
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // If finish() was not reached, for instance because reading the clip threw, the descriptor is
    // closed here without any error being reported.
    ~NewFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void finish()
    {
        // fd_ becomes -1 before close, so the destructor never closes the descriptor a second
        // time, even when close fails.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(path_, errnoText()));
    }

protected:
    // The device is write-only; any read fails.
    qint64 readData(char *, qint64) override { return -1; }
    // A failed write throws instead of returning -1, so the export stops with the file's path
    // instead of a short write going unnoticed.
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileError(QStringLiteral("Cannot write %1: %2").arg(path_, errnoText()));
            done += n;
        }
        return size;
    }

private:
    QString path_;
    int fd_ = -1;
};

void makeFolder(const QString &path)
{
    // An existing entry is accepted, so the call can be repeated for the same client. New folders
    // get mode 0700, like the files' 0600.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(QStringLiteral("Cannot create the folder %1: %2").arg(path, errnoText()));
}

// Flushes the file system that holds path, then the folder itself.
void syncFolder(const QString &path, bool wholeFileSystem)
{
    // syncfs flushes every file written on that file system in one call, instead of one fsync per
    // picture. fsync of the folder alone makes its entries, such as a rename, durable.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot open the folder %1: %2").arg(path, errnoText()));
    const int rc = wholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
    // Taken before close(), which may change errno.
    const QString why = errnoText();
    ::close(fd);
    if (rc != 0)
        throw FileError(QStringLiteral("Cannot write %1 to disk: %2").arg(path, why));
}

} // namespace

// Merges the folder into the server in one transaction, under a lock. It compares every folder
// client, picture, clip and measurement with what the server holds, and refuses everything on the
// first list of conflicts. Only then does it stream new rows in by COPY, writes one audit line
// each and raises the id sequence.
ImportReport importDataFolder(PgStore &store, const QString &dataFolder, const QByteArray &tablePassword)
{
    // An absolute path with a trailing '/', which readFolder and the picture paths below
    // concatenate onto.
    const QString folder = QDir(dataFolder).absolutePath() + QLatin1Char('/');
    if (!QFileInfo(folder).isDir())
        throw FileError(QStringLiteral("%1 is not a folder").arg(folder));
    // Everything of the folder is read before the server is touched: a wrong password or a
    // damaged table stops here.
    FolderContent content = readFolder(folder, tablePassword);
    ImportReport report;
    report.notImported = content.notImported;
    const QString pictureFolder = folder + QStringLiteral("pics/");

    // The server's schema is checked before any of its tables is read.
    store.checkSchema();
    Connection &c = store.connection();
    c.ensureOpen();
    // Nothing written below is kept unless t.commit() at the end is reached; every throw before
    // that leaves the server's tables as they were.
    Transaction t(c);
    // Stations may read meanwhile but not write, so that no new client takes an id being imported.
    c.exec("LOCK TABLE customers, pictures, clips, clip_pieces, measurements IN SHARE ROW EXCLUSIVE MODE");

    QHash<qint32, Client> serverClients;
    QHash<QString, qint32> serverNumbers;
    {
        // Every server client is loaded, by id and by member number, since a folder client can
        // clash on either.
        const Result r = c.exec((QByteArray("SELECT ") + kClientColumns + " FROM customers").constData());
        for (int i = 0; i < r.rows(); ++i) {
            const Client s = clientAt(r, i);
            serverClients.insert(s.id, s);
            serverNumbers.insert(s.no, s.id);
        }
    }
    QStringList conflicts;
    std::vector<const Client *> newClients;
    QStringList ids;
    // Same id and same fields: already there. Same id with other fields: a conflict. A new id
    // whose member number the server gives to another client: a conflict. Anything else is new.
    // For example, folder client 5 "A12" against server client 9 "A12" is a conflict.
    for (const Client &f : content.clients) {
        // Every folder client's id is listed, including those already there, since their pictures
        // may be on the server as well.
        ids << QString::number(f.id);
        const auto there = serverClients.constFind(f.id);
        if (there != serverClients.constEnd()) {
            if (sameFields(*there, f))
                ++report.clientsThere;
            else
                conflicts << QStringLiteral("client %1 is %2 in the folder but %3 on the server")
                                 .arg(f.id).arg(clientText(f), clientText(*there));
            continue;
        }
        const auto number = serverNumbers.constFind(f.no);
        if (number != serverNumbers.constEnd()) {
            conflicts << QStringLiteral("member number \"%1\" is client %2 in the folder but client "
                                        "%3 on the server").arg(f.no).arg(f.id).arg(*number);
            continue;
        }
        // A pointer into content.clients, which is not changed again, so the pointer stays valid
        // until the end.
        newClients.push_back(&f);
    }

    // The server's pictures and clips of these clients, by their bytes' digest.
    QHash<QString, QString> serverPictures, serverClips;
    if (!ids.isEmpty()) {
        // Builds an array literal such as {1,2,3} that the query casts to integer[]; every id is a
        // positive integer, so the literal is well formed.
        const Param idList = Param::text(QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
        const Result r = c.exec("SELECT m_custid, to_char(m_date, 'YYYY-MM-DD'), m_pics,"
                                " encode(sha256(jpeg), 'hex') FROM pictures"
                                " WHERE m_custid = ANY ($1::integer[])",
                                {idList});
        for (int i = 0; i < r.rows(); ++i) {
            const PictureKey key{qint32(r.integer(i, 0)),
                                 QDate::fromString(r.text(i, 1), QStringLiteral("yyyy-MM-dd")),
                                 int(r.integer(i, 2))};
            // The server's day is formatted and parsed in the same way as the folder's, so equal
            // pictures give equal key text.
            serverPictures.insert(key.text(), r.text(i, 3));
        }
        const Result clips = c.exec("SELECT m_custid, to_char(m_date, 'YYYY-MM-DD'), m_pics,"
                                    " encode(sha256, 'hex') FROM clips WHERE m_custid = ANY ($1::integer[])",
                                    {idList});
        for (int i = 0; i < clips.rows(); ++i) {
            const PictureKey key{qint32(clips.integer(i, 0)),
                                 QDate::fromString(clips.text(i, 1), QStringLiteral("yyyy-MM-dd")),
                                 int(clips.integer(i, 2))};
            serverClips.insert(key.text(), clips.text(i, 3));
        }
    }
    std::vector<const PictureKey *> newPictures;
    // A picture the server lacks is new. One it has is read in full and compared by digest: an
    // equal digest counts as already there, and any difference is a conflict.
    for (const PictureKey &key : content.pictures) {
        const auto there = serverPictures.constFind(key.text());
        if (there == serverPictures.constEnd()) {
            newPictures.push_back(&key);
            continue;
        }
        const QString path = PicturePath(pictureFolder, key.clientId, key.day, key.slot);
        if (sha256Hex(readPicture(path)) == *there)
            ++report.picturesThere;
        else
            conflicts << QStringLiteral("%1 differs from the server's picture of client %2, day %3, slot %4")
                             .arg(path).arg(key.clientId).arg(key.day.toString(QStringLiteral("yyyy-MM-dd")))
                             .arg(key.slot);
    }
    // Each new clip with its size and digest, read once before the copy.
    std::vector<std::pair<const PictureKey *, ClipInfo>> newClips;
    // Every clip is hashed, new ones included, because their size and digest go into the clip head
    // and are checked again during the copy.
    for (const PictureKey &key : content.clips) {
        const QString path = ClipPath(pictureFolder, key);
        ClipInfo info = clipFileInfo(path);
        const auto there = serverClips.constFind(key.text());
        if (there == serverClips.constEnd())
            newClips.emplace_back(&key, std::move(info));
        else if (QString::fromLatin1(info.sha256.toHex()) == *there)
            ++report.clipsThere;
        else
            conflicts << QStringLiteral("%1 differs from the server's clip of client %2, day %3, slot %4")
                             .arg(path).arg(key.clientId).arg(key.day.toString(QStringLiteral("yyyy-MM-dd")))
                             .arg(key.slot);
    }
    // Measurements: the same when every field is; the server's document by its digest.
    std::vector<const StoredMeasurement *> newMeasurements;
    if (!content.measurements.empty()) {
        // ids is not empty here: measurements are kept only for imported pictures, and those
        // belong to known clients.
        const Param idList = Param::text(QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
        // measured_at is formatted as UTC with milliseconds and a Z, the same text
        // Qt::ISODateWithMs gives for a UTC time, so the two compare as strings.
        const Result r = c.exec("SELECT m_custid, to_char(m_date, 'YYYY-MM-DD'), m_pics, confirmed::text, engine,"
                                " to_char(measured_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
                                " um_per_pixel::text, encode(sha256(document), 'hex') FROM measurements"
                                " WHERE m_custid = ANY ($1::integer[])",
                                {idList});
        QHash<QString, int> serverRow;
        for (int i = 0; i < r.rows(); ++i) {
            const PictureKey key{qint32(r.integer(i, 0)), QDate::fromString(r.text(i, 1), QStringLiteral("yyyy-MM-dd")),
                                 int(r.integer(i, 2))};
            serverRow.insert(key.text(), i);
        }
        for (const StoredMeasurement &m : content.measurements) {
            const PictureKey key{qint32(m.clientId), m.day, m.slot};
            const auto there = serverRow.constFind(key.text());
            if (there == serverRow.constEnd()) {
                newMeasurements.push_back(&m);
                continue;
            }
            const int i = *there;
            // confirmed::text reads as "true" or "false". The scale is parsed back from text and
            // compared exactly; the document is compared by digest instead of by its bytes.
            const bool same = (r.text(i, 3) == QLatin1String("true")) == m.confirmed && r.text(i, 4) == m.engineVersion &&
                              r.text(i, 5) == m.when.toUTC().toString(Qt::ISODateWithMs) &&
                              r.text(i, 6).toDouble() == m.umPerPixel && r.text(i, 7) == sha256Hex(m.document);
            if (same)
                ++report.measurementsThere;
            else
                conflicts << QStringLiteral("the measurement of picture %1 differs from the server's").arg(key.text());
        }
    }
    // A single conflict stops the import before any row is written; at most 20 of them are listed.
    if (!conflicts.isEmpty()) {
        throw TransferRefused(QStringLiteral("nothing imported: the server holds other content "
                                             "under %1 of the folder's ids or pictures:\n%2")
                                  .arg(conflicts.size()).arg(listed(conflicts)));
    }

    // The rows go in by COPY, a stream the server takes without a round trip per row; the
    // files are read into it a part at a time.
    if (!newClients.empty()) {
        // In each binary COPY, row(n) announces the field count, and exactly n values must follow
        // in table order.
        CopyIn copy(c, "COPY customers (c_id, c_no, c_name, c_addr, c_tel) FROM STDIN (FORMAT binary)");
        for (const Client *f : newClients) {
            copy.row(5);
            copy.int4(f->id);
            copy.text(f->no);
            copy.text(f->name);
            copy.text(f->addr);
            copy.text(f->tel);
        }
        copy.end();
        report.clientsAdded = int(newClients.size());
    }
    if (!newPictures.empty()) {
        CopyIn copy(c, "COPY pictures (m_custid, m_date, m_pics, jpeg) FROM STDIN (FORMAT binary)");
        for (const PictureKey *key : newPictures) {
            const QString path = PicturePath(pictureFolder, key->clientId, key->day, key->slot);
            // The size is taken again now; copyFile throws if the file no longer has that many
            // bytes.
            const qint64 size = QFileInfo(path).size();
            copy.row(4);
            copy.int4(key->clientId);
            copy.date(key->day);
            copy.int2(qint16(key->slot));
            copyFile(copy, path, size, "picture");
        }
        copy.end();
        report.picturesAdded = int(newPictures.size());
    }
    if (!newClips.empty()) {
        {
            // The clip heads form a COPY of their own, ended before the pieces start, since a
            // connection carries one COPY at a time.
            CopyIn copy(c, "COPY clips (m_custid, m_date, m_pics, bytes, sha256) FROM STDIN (FORMAT binary)");
            for (const auto &[key, info] : newClips) {
                copy.row(5);
                copy.int4(key->clientId);
                copy.date(key->day);
                copy.int2(qint16(key->slot));
                copy.int8(info.bytes);
                copy.bytes(info.sha256);
            }
            copy.end();
        }
        CopyIn copy(c, "COPY clip_pieces (m_custid, m_date, m_pics, piece, data) FROM STDIN (FORMAT binary)");
        QByteArray piece(int(kClipPieceBytes), Qt::Uninitialized);
        for (const auto &[key, info] : newClips) {
            const QString path = ClipPath(pictureFolder, *key);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw FileError(QStringLiteral("Cannot read the clip %1: %2").arg(path, file.errorString()));
            QCryptographicHash digest(QCryptographicHash::Sha256);
            qint64 total = 0;
            // Pieces are numbered from 0 for each clip, and each holds kClipPieceBytes except the
            // last, which holds the rest. A clip two and a half pieces long gives pieces 0, 1 and
            // 2. Empty clips were left out, so each clip gives at least one piece.
            for (qint32 n = 0;; ++n) {
                const qint64 got = file.read(piece.data(), kClipPieceBytes);
                if (got < 0)
                    throw FileError(QStringLiteral("Cannot read the clip %1: %2").arg(path, file.errorString()));
                if (got == 0)
                    break;
                digest.addData(QByteArrayView(piece.constData(), got));
                total += got;
                copy.row(5);
                copy.int4(key->clientId);
                copy.date(key->day);
                copy.int2(qint16(key->slot));
                copy.int4(n);
                copy.bytes(piece.constData(), got);
            }
            // The head was written from the first reading: the clip must not have changed since.
            if (total != info.bytes || digest.result() != info.sha256)
                throw FileError(QStringLiteral("The clip %1 changed while it was copied").arg(path));
        }
        copy.end();
        report.clipsAdded = int(newClips.size());
    }

    if (!newMeasurements.empty()) {
        // The eight fields follow in the same order as the column list.
        CopyIn copy(c, "COPY measurements (m_custid, m_date, m_pics, confirmed, engine, measured_at, um_per_pixel,"
                       " document) FROM STDIN (FORMAT binary)");
        for (const StoredMeasurement *m : newMeasurements) {
            copy.row(8);
            copy.int4(m->clientId);
            copy.date(m->day);
            copy.int2(qint16(m->slot));
            copy.boolean(m->confirmed);
            copy.text(m->engineVersion);
            copy.timestamptz(m->when);
            copy.float8(m->umPerPixel);
            copy.bytes(m->document);
        }
        copy.end();
        report.measurementsAdded = int(newMeasurements.size());
    }

    // The audit trail names what was imported, as a station's saves are named.
    if (!newClients.empty() || !newPictures.empty() || !newClips.empty() || !newMeasurements.empty()) {
        // Every added picture, clip and measurement belongs to a client in content.clients, since
        // readFolder drops the rest, so each value() lookup below finds one.
        QHash<qint32, const Client *> byId;
        for (const Client &f : content.clients)
            byId.insert(f.id, &f);
        CopyIn copy(c, "COPY audit (a_station, a_os_user, a_action, a_what, a_client, a_client_no,"
                       " a_client_name, a_day, a_slot, a_old_version, a_new_version) FROM STDIN (FORMAT binary)");
        // Picture, clip and measurement lines carry their day and slot, with no versions. Client
        // lines carry no day, slot or old version.
        const auto line = [&](const char *what, const Client &client, const PictureKey *key) {
            copy.row(11);
            copy.text(store.stationName());
            copy.text(store.osUser());
            copy.text(QStringLiteral("save"));
            copy.text(QLatin1String(what));
            copy.int4(client.id);
            copy.text(client.no);
            copy.text(client.name);
            if (key) {
                copy.date(key->day);
                copy.int2(qint16(key->slot));
                copy.null();
                copy.null();
            } else {
                copy.null();
                copy.null();
                copy.null();
                copy.int8(1);  // a new row's first version
            }
        };
        // Lines are written per kind in the same order the data went in: clients, pictures, clips,
        // measurements.
        for (const Client *f : newClients)
            line("client", *f, nullptr);
        for (const PictureKey *key : newPictures)
            line("picture", *byId.value(key->clientId), key);
        for (const auto &clip : newClips)
            line("clip", *byId.value(clip.first->clientId), clip.first);
        for (const StoredMeasurement *m : newMeasurements) {
            const PictureKey key{qint32(m->clientId), m->day, m->slot};
            line("measurement", *byId.value(key.clientId), &key);
        }
        copy.end();
    }

    // New clients get ids above everything imported and above what the station ever gave out.
    // The counter is outside the transaction: it moves last and only upwards.
    const Result highest = c.exec("SELECT COALESCE(max(c_id), 0) FROM customers");
    // The counter is the larger of the highest id now in the table and the folder's counter capped
    // at INT_MAX. A server maximum of 120 with a folder counter of 150 gives 150; with 90 it gives
    // 120.
    const qint64 counter = std::max<qint64>(highest.integer(0, 0), std::min<qint64>(content.idCounter, INT_MAX));
    // 0 means an empty table and no counter, so nothing is set. setval runs only above the
    // sequence's last value, which is treated as 0 when it has never been used.
    if (counter > 0)
        c.exec("SELECT setval(s, $1) FROM (SELECT pg_get_serial_sequence('customers', 'c_id')::regclass AS s) q"
               " WHERE $1 > COALESCE(pg_sequence_last_value(s), 0)",
               {Param::int8(counter)});
    t.commit();
    qCDebug(lcRecordsPg) << "imported" << folder << ":" << report.clientsAdded << "clients,"
                        << report.picturesAdded << "pictures," << report.clipsAdded << "clips,"
                        << report.measurementsAdded << "measurements";
    return report;
}

// Builds a new data folder from one snapshot of the server: tables and picture folders in a hidden
// temporary folder beside the target, server cursors read a few rows at a time, and each file is
// created afresh. The folder is then flushed to disk and renamed into place.
ExportReport exportDataFolder(PgStore &store, const QString &dataFolder, const QByteArray &tablePassword)
{
    // cleanPath drops a trailing '/', so fileName() below gives the folder's own name.
    const QString target = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QFileInfo info(target);
    // A dangling symlink does not "exist", hence the separate test. The target must be missing, or
    // a real folder that is empty, hidden entries included.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir() || info.isSymLink())
            throw TransferRefused(QStringLiteral("%1 is there and is not a folder").arg(target));
        const QDir dir(target);
        if (QFileInfo::exists(dir.filePath(QLatin1String(kCustFile))) ||
            QFileInfo::exists(dir.filePath(QLatin1String(kVxFile))))
            throw TransferRefused(QStringLiteral("%1 already holds tables; export into a new folder").arg(target));
        if (!dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw TransferRefused(QStringLiteral("%1 is not empty; export into a new folder").arg(target));
    }
    const QString parent = info.path();
    if (!QDir().mkpath(parent))
        throw FileError(QStringLiteral("Cannot create the folder %1").arg(parent));
    // Built beside the target, so that the final rename stays on one file system.
    QTemporaryDir temp(parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".export-XXXXXX"));
    if (!temp.isValid())
        throw FileError(QStringLiteral("Cannot create a folder in %1: %2").arg(parent, temp.errorString()));
    const QString building = temp.path() + QLatin1Char('/');
    const QString pictureFolder = building + QStringLiteral("pics/");

    // The pictures' root is made here, and each client's folder inside it is made as their
    // pictures arrive.
    createEmptyTables(building, tablePassword);
    makeFolder(pictureFolder);
    SqlCipherDb db;
    db.open(building, tablePassword);
    // All table inserts share one local transaction, committed only after the server side has been
    // read in full.
    records::Transaction tables(db);

    Connection &c = store.connection();
    c.ensureOpen();
    Transaction t(c);
    // One snapshot: stations may go on saving while the export runs.
    c.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");

    ExportReport report;
    {
        // Clients are written in id order, with the four text columns bound to ?2 to ?5.
        const Result r = c.exec("SELECT c_id, c_no, c_name, c_addr, c_tel FROM customers ORDER BY c_id");
        Statement &add = db.cached(QStringLiteral("INSERT INTO main.cust (C_Id, C_No, C_Name, C_Addr, C_Tel)"
                                                  " VALUES (?1, ?2, ?3, ?4, ?5)"));
        for (int i = 0; i < r.rows(); ++i) {
            add.bind(1, int(r.integer(i, 0)));
            for (int column = 1; column <= 4; ++column)
                add.bind(column + 1, r.text(i, column));
            add.step();
            add.reset();
            ++report.clients;
        }
    }
    // A few pictures at a time, so that memory stays small whatever the store's size.
    c.exec("DECLARE export_pictures NO SCROLL CURSOR FOR"
           " SELECT m_custid::text, to_char(m_date, 'YYYYMMDD'), m_pics::text, jpeg FROM pictures"
           " ORDER BY m_custid, m_date, m_pics");
    Statement &addRow = db.cached(QStringLiteral("INSERT INTO vx.vx (M_custid, M_Date, M_Pics) VALUES (?1, ?2, ?3)"));
    // Rows arrive ordered by client, so each client's folder is made once, when its first picture
    // comes. A client without pictures gets no folder.
    qint32 lastClient = 0;
    for (;;) {
        // Binary results: the JPEG bytes as they are; the other columns are text either way.
        const Result r = c.exec("FETCH FORWARD 32 FROM export_pictures", {}, Connection::Format::Binary);
        if (r.rows() == 0)
            break;
        for (int i = 0; i < r.rows(); ++i) {
            const qint32 id = idFrom(QString::fromLatin1(r.bytes(i, 0)));
            const QDate day = QDate::fromString(QString::fromLatin1(r.bytes(i, 1)), QStringLiteral("yyyyMMdd"));
            const int slot = QString::fromLatin1(r.bytes(i, 2)).toInt();
            if (id == 0 || !day.isValid())
                throw StoreError(StoreError::Kind::Failed, QStringLiteral("the server sent a picture row "
                                                                          "that cannot be read"));
            if (id != lastClient) {
                makeFolder(ClientPictureFolder(pictureFolder, id));
                lastClient = id;
            }
            // O_EXCL inside writeNewFile means every picture file is created new in the building
            // folder.
            writeNewFile(PicturePath(pictureFolder, id, day, slot), r.bytes(i, 3));
            addRow.bind(1, id);
            addRow.bind(2, day);
            addRow.bind(3, slot);
            addRow.step();
            addRow.reset();
            ++report.pictures;
        }
    }
    // Clips a piece at a time, each straight into its file.
    c.exec("DECLARE export_clips NO SCROLL CURSOR FOR"
           " SELECT m_custid::text, to_char(m_date, 'YYYYMMDD'), m_pics::text FROM clips"
           " ORDER BY m_custid, m_date, m_pics");
    for (;;) {
        // Text results are enough here, since no bytes come with these rows; the clip data is read
        // separately for each row.
        const Result r = c.exec("FETCH FORWARD 32 FROM export_clips");
        if (r.rows() == 0)
            break;
        for (int i = 0; i < r.rows(); ++i) {
            const PictureKey key{idFrom(r.text(i, 0)), QDate::fromString(r.text(i, 1), QStringLiteral("yyyyMMdd")),
                                 r.text(i, 2).toInt()};
            if (key.clientId == 0 || !key.day.isValid())
                throw StoreError(StoreError::Kind::Failed, QStringLiteral("the server sent a clip row "
                                                                          "that cannot be read"));
            // The clip is read inside the same transaction and so from the same snapshot. finish()
            // reports a failed close before the clip is counted.
            NewFile file(ClipPath(pictureFolder, key));
            store.readClipInTransaction(key.clientId, key.day, key.slot, file);
            file.finish();
            ++report.clips;
        }
    }
    // Measurements after their pictures' rows (the table's rule), a few at a time.
    c.exec((QByteArray("DECLARE export_measurements NO SCROLL CURSOR FOR SELECT ") + PgStore::measurementColumns() +
            " FROM measurements ORDER BY m_custid, m_date, m_pics")
               .constData());
    for (;;) {
        const std::vector<StoredMeasurement> rows =
            PgStore::measurementRows(c.exec("FETCH FORWARD 256 FROM export_measurements", {}, Connection::Format::Binary));
        if (rows.empty())
            break;
        for (const StoredMeasurement &m : rows)
            writeMeasurement(db, m);
        report.measurements += int(rows.size());
    }
    // The read-only server transaction ends first; the local tables are then committed and closed
    // before the folder is flushed.
    t.commit();
    tables.commit();
    db.close();

    // Everything written is flushed before the rename, so the folder's final name never points at
    // data still unwritten.
    syncFolder(building, true);
    const QByteArray from = QFile::encodeName(temp.path());
    const QByteArray to = QFile::encodeName(target);
    // Over a missing or an empty folder; anything that appeared there meanwhile is not replaced.
    if (::rename(from.constData(), to.constData()) != 0)
        throw FileError(QStringLiteral("Cannot put the exported folder in place as %1: %2").arg(target, errnoText()));
    // The temporary path no longer exists after the rename; auto-remove is turned off so nothing
    // is removed at scope exit.
    temp.setAutoRemove(false);
    // Syncing the parent makes the rename itself durable.
    syncFolder(parent, false);
    qCDebug(lcRecordsPg) << "exported" << report.clients << "clients," << report.pictures << "pictures into" << target;
    return report;
}

} // namespace records::pg
