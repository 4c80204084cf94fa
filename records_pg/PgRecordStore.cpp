// SPDX-License-Identifier: GPL-2.0-or-later
// The station's record store on a PostgreSQL server, shared by several stations.
#include "records_pg/PgRecordStore.h"

#include "records/AtomicFile.h"
#include "records/DataSet.h"
#include "records/FileError.h"
#include "records/JpegFiles.h"
#include "records/PictureFiles.h"
#include "records_pg/PgLog.h"
#include "records_pg/StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <memory>

namespace records::pg {

namespace {

// Rows of the client search read at a time, as on the tables: a little more than the grid shows.
constexpr int kSearchPageRows = 40;
// Clients of the number order a search page looks through before it asks the trigram index: a
// few milliseconds' read of the order index, enough for a page of matches one in 250 clients.
constexpr int kSearchProbeRows = 10000;

// How long cached pictures show without asking the server again after it was found away.
constexpr qint64 kAwayPause_ms = 10000;

// The same widths and words as the tables' own refusal.
void checkWidth(const char *field, const QString &value, int size)
{
    if (value.size() > size)
        throw DbError(QStringLiteral("The value of %1 is longer than %2 characters")
                          .arg(QLatin1String(field))
                          .arg(size));
}

[[noreturn]] void raise(const StoreError &e)
{
    using Kind = StoreError::Kind;
    using Reason = ConflictError::Reason;
    switch (e.kind()) {
    case Kind::ServerAway:
        throw ServerAwayError(e.text());
    case Kind::Busy:
        throw ServerBusyError(e.text());
    case Kind::Changed:
        throw ConflictError(Reason::Changed, e.text());
    case Kind::Deleted:
        throw ConflictError(Reason::Deleted, e.text());
    case Kind::DuplicateNumber:
        throw ConflictError(Reason::DuplicateNumber, e.text());
    default:
        throw DbError(e.text());
    }
}

// Runs a server operation, turning its errors into the record store's.
template <typename F>
auto guard(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const StoreError &e) {
        raise(e);
    }
}

records::Client toRecord(const records::pg::Client &c)
{
    return {int(c.id), c.no, c.name, c.addr, c.tel};
}

std::vector<TFieldDef> clientFields()
{
    return {{QStringLiteral("C_No"), FieldType::String, 20},
            {QStringLiteral("C_Id"), FieldType::AutoInc, 0},
            {QStringLiteral("C_Name"), FieldType::String, 30},
            {QStringLiteral("C_Addr"), FieldType::String, 60},
            {QStringLiteral("C_Tel"), FieldType::String, 30}};
}

} // namespace

template <typename F>
auto PgRecordStore::read(F &&f) -> decltype(f())
{
    // A connection that was good before this read and is lost during it (a server restarted
    // while this station was idle, a network that broke and came back) gets one more try on a
    // new connection: a read changes nothing. A write is never tried again here.
    const bool wasOpen = store_->connection().isOpen();
    try {
        return f();
    } catch (const StoreError &e) {
        if (!wasOpen || e.kind() != StoreError::Kind::ServerAway)
            raise(e);
        qCWarning(lcRecordsPg) << "read again on a new connection after:" << e.text();
    }
    return guard(f);
}

PgRecordStore::PgRecordStore(ConnectionSettings settings, QString cacheFolder)
    : settings_(std::move(settings)), cache_(std::move(cacheFolder)),
      store_(std::make_unique<PgStore>(settings_))
{
    if (!cache_.endsWith(QLatin1Char('/')))
        cache_ += QLatin1Char('/');
}

PgRecordStore::~PgRecordStore() = default;

QString PgRecordStore::defaultCacheFolder(const ConnectionSettings &settings)
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    // ConnInfo names the server, database and role (never a password): one cache for each.
    const QByteArray name =
        QCryptographicHash::hash(settings.connInfo.simplified().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return base + QStringLiteral("/venulux/pg/") + QString::fromLatin1(name) + QLatin1Char('/');
}

std::unique_ptr<PgRecordStore> PgRecordStore::fromSettingsFile(const QString &confFile)
{
    try {
        ConnectionSettings settings = readConnectionSettings(confFile);
        QString cache = defaultCacheFolder(settings);
        return std::make_unique<PgRecordStore>(std::move(settings), std::move(cache));
    } catch (const StoreError &e) {
        qCWarning(lcRecordsPg) << "record server settings in" << confFile << "refused:" << e.text();
        return refusing(e.text());
    }
}

std::unique_ptr<PgRecordStore> PgRecordStore::refusing(const QString &reason)
{
    auto store = std::make_unique<PgRecordStore>(ConnectionSettings{}, defaultCacheFolder({}));
    store->settingsError_ = reason;
    return store;
}

void PgRecordStore::open()
{
    if (open_)
        return;
    if (!settingsError_.isEmpty())
        throw DbError(settingsError_);
    guard([this] {
        store_->open();
        // Missing tables are told now, as the station tells missing table files, and tables of
        // another schema version before anything reads them wrong.
        store_->checkSchema();
    });
    if (!records::makePrivateFolders(cache_))
        throw DbError(QStringLiteral("Cannot make %1").arg(cache_));
    open_ = true;
    sweepCache();
}

void PgRecordStore::sweepCache()
{
    QStringList ids;
    for (const QString &name : QDir(cache_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int id = name.toInt(&number);
        if (number && id > 0 && name == QString::number(id))
            ids << name;
    }
    if (ids.isEmpty())
        return;
    try {
        const Result r = connection().exec("SELECT c_id FROM customers WHERE c_id = ANY($1::int4[])",
                                           {Param::text(QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'))});
        QSet<int> kept;
        for (int i = 0; i < r.rows(); ++i)
            kept.insert(int(r.integer(i, 0)));
        for (const QString &id : ids)
            if (!kept.contains(id.toInt()))
                dropCachedClient(id.toInt());
    } catch (const StoreError &e) {
        // Only a cache: swept at the next open.
        qCWarning(lcRecordsPg) << "picture cache not swept:" << e.text();
    }
}

void PgRecordStore::dropCachedClient(int clientId)
{
    loaded_.erase(clientId);
    forgetSeen(clientId);
    const QString folder = ClientPictureFolder(cache_, clientId);
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        qCWarning(lcRecordsPg) << "picture cache: cannot remove" << folder;
}

void PgRecordStore::close()
{
    // A fresh store holds no connection: the server sees this station go.
    open_ = false;
    store_ = std::make_unique<PgStore>(settings_);
}

Connection &PgRecordStore::connection()
{
    store_->connection().ensureOpen();
    return store_->connection();
}

void PgRecordStore::requireOpen() const
{
    if (!open_)
        throw DbError(QStringLiteral("The record store is closed"));
}

records::Client PgRecordStore::remember(const records::pg::Client &row)
{
    loaded_[int(row.id)] = row;
    return toRecord(row);
}

records::pg::Client PgRecordStore::loaded(int id)
{
    const auto it = loaded_.find(id);
    if (it != loaded_.end())
        return it->second;
    const std::optional<records::pg::Client> row = read([&] { return store_->clientById(id); });
    if (!row) {
        dropCachedClient(id);
        throw ConflictError(ConflictError::Reason::Deleted,
                            QStringLiteral("Client %1 is no longer in the table").arg(id));
    }
    loaded_[id] = *row;
    return *row;
}

std::optional<records::Client> PgRecordStore::firstClient()
{
    requireOpen();
    const std::optional<int> id = read([this]() -> std::optional<int> {
        const Result r = connection().exec("SELECT min(c_id) FROM customers");
        if (r.isNull(0, 0))
            return std::nullopt;
        return int(r.integer(0, 0));
    });
    if (!id)
        return std::nullopt;
    return findClient(*id);
}

std::optional<records::Client> PgRecordStore::findClient(int id)
{
    requireOpen();
    const std::optional<records::pg::Client> row = read([&] { return store_->clientById(id); });
    if (!row) {
        dropCachedClient(id);
        return std::nullopt;
    }
    return remember(*row);
}

bool PgRecordStore::clientNoExists(const QString &no)
{
    requireOpen();
    return read([&] { return store_->clientNoExists(no); });
}

std::optional<records::Client> PgRecordStore::findClientByNo(const QString &no)
{
    requireOpen();
    // Numbers are unique on the server: "the oldest one" is the only one.
    const std::optional<records::pg::Client> row = read([&] { return store_->clientByNumber(no); });
    if (!row)
        return std::nullopt;
    return remember(*row);
}

records::Client PgRecordStore::saveClient(const records::Client &client)
{
    records::Client stored = client;
    saveClientWithDayPictures(stored, QDate::currentDate(), {});
    return stored;
}

void PgRecordStore::deleteClient(int id)
{
    requireOpen();
    records::pg::Client row;
    if (const auto it = loaded_.find(id); it != loaded_.end()) {
        row = it->second;
    } else {
        const std::optional<records::pg::Client> now = read([&] { return store_->clientById(id); });
        if (!now)
            return;  // gone already
        row = *now;
    }
    // Refused (ConflictError) when another station changed the client since it was read here.
    guard([&] { return store_->deleteClient(row); });
    loaded_.erase(id);
    forgetSeen(id);
}

void PgRecordStore::forgetSeen(int clientId, const QDate &day) const
{
    for (auto it = seen_.lower_bound({clientId, day, 0}); it != seen_.end() && std::get<0>(it->first) == clientId;) {
        if (day.isValid() && std::get<1>(it->first) != day)
            break;
        it = seen_.erase(it);
    }
}

void PgRecordStore::openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern)
{
    requireOpen();
    // Keyset paging: each page starts right after the last row of the one before, so that a
    // page costs the same at the end of 100 000 clients as at the start. LIKE as the tables
    // read it: % and _ only (a backslash is an ordinary character), ASCII letters in either
    // case; lower() in the "C" collation folds nothing else. Numbers and names are never NULL
    // on the server.
    struct Cursor {
        bool started = false;
        QString no, name;
        qint32 id = 0;
    };
    auto cursor = std::make_shared<Cursor>();
    // A pattern without letters and with a fixed start (the data module's "----__________" for
    // an empty field) reads the column's own index; any other the trigram index of lower().
    const auto condition = [](const char *column, const QString &pattern, int n) {
        const bool letters = std::any_of(pattern.begin(), pattern.end(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
        const bool fixedStart = !pattern.startsWith(QLatin1Char('%')) && !pattern.startsWith(QLatin1Char('_'));
        const QByteArray param = "$" + QByteArray::number(n);
        if (!letters && fixedStart)
            return QByteArray(column) + " LIKE " + param;
        return "lower(" + QByteArray(column) + ") LIKE lower(" + param + " COLLATE \"C\")";
    };
    const QByteArray where = "(" + condition("c_no", noPattern, 1) + " OR " + condition("c_name", namePattern, 2) + ")";
    const QByteArray match = "SELECT c_id, c_no, c_name, c_addr, c_tel FROM customers WHERE " + where;
    // The server's LIKE escape character is the backslash: doubled, it stands for itself.
    const auto literalBackslashes = [](QString pattern) {
        return pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    };
    TRowFeed feed = [this, cursor, match, where, no = literalBackslashes(noPattern),
                     name = literalBackslashes(namePattern)](int maxRows) {
        std::vector<Param> params{Param::text(no), Param::text(name), Param::int4(maxRows)};
        QByteArray after;
        if (cursor->started) {
            after = " AND (c_no, c_name, c_id) > ($4, $5, $6)";
            params.push_back(Param::text(cursor->no));
            params.push_back(Param::text(cursor->name));
            params.push_back(Param::int4(cursor->id));
        }
        // First the next clients in number order, read from the order index alone: a search
        // whose matches are frequent fills its page there, whatever the planner would have
        // guessed of the trigram index (it guesses few rows for most names). A page not filled
        // there comes from the trigram index.
        const QByteArray probe =
            "SELECT c.c_id, c.c_no, c.c_name, c.c_addr, c.c_tel FROM (SELECT c_id, c_no, c_name FROM ("
            "SELECT c_no, c_name, c_id FROM customers WHERE true" + after +
            " ORDER BY c_no, c_name, c_id LIMIT " + QByteArray::number(kSearchProbeRows) + ") AS head WHERE " + where +
            " ORDER BY c_no, c_name, c_id LIMIT $3) AS hits JOIN customers c USING (c_id) ORDER BY c.c_no, c.c_name, c.c_id";
        Result r = read([&] { return connection().exec(probe.constData(), params); });
        if (r.rows() < maxRows) {
            const QByteArray sql = match + after + " ORDER BY c_no, c_name, c_id LIMIT $3";
            r = read([&] { return connection().exec(sql.constData(), params); });
        }
        std::vector<QVariantList> rows;
        rows.reserve(size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, 1), int(r.integer(i, 0)), r.text(i, 2), r.text(i, 3), r.text(i, 4)});
        if (!rows.empty()) {
            cursor->started = true;
            cursor->no = rows.back()[0].toString();
            cursor->id = rows.back()[1].toInt();
            cursor->name = rows.back()[2].toString();
        }
        return rows;
    };
    query.OpenRows(clientFields(), std::move(feed), kSearchPageRows);
}

void PgRecordStore::openDays(TQuery &query, int clientId)
{
    requireOpen();
    const std::vector<QDate> days = read([&] { return store_->days(clientId); });
    auto rows = std::make_shared<std::vector<QVariantList>>();
    for (const QDate &d : days)
        rows->push_back({d});
    const int count = std::max<int>(1, int(rows->size()));
    query.OpenRows({{QStringLiteral("m_date"), FieldType::Date, 0}},
                   [rows](int) { return std::exchange(*rows, {}); }, count);
}

void PgRecordStore::openDayPictures(TQuery &query, int clientId, const QDate &day)
{
    requireOpen();
    const Result r = read([&] {
        return connection().exec(
            "SELECT m_pics FROM pictures WHERE m_custid = $1 AND m_date = $2 ORDER BY m_pics",
            {Param::int4(clientId), Param::date(day)});
    });
    auto rows = std::make_shared<std::vector<QVariantList>>();
    for (int i = 0; i < r.rows(); ++i)
        rows->push_back({clientId, day, int(r.integer(i, 0)), QVariant()});
    const int count = std::max<int>(1, int(rows->size()));
    query.OpenRows({{QStringLiteral("M_custid"), FieldType::Integer, 0},
                    {QStringLiteral("M_Date"), FieldType::Date, 0},
                    {QStringLiteral("M_Pics"), FieldType::SmallInt, 0},
                    {QStringLiteral("M_memo"), FieldType::Memo, 0}},
                   [rows](int) { return std::exchange(*rows, {}); }, count);
}

bool PgRecordStore::hasPicture(int clientId, const QDate &day, int slot)
{
    if (!open_)
        return false;
    return read([&] {
        return connection()
                   .exec("SELECT 1 FROM pictures WHERE m_custid = $1 AND m_date = $2 AND m_pics = $3",
                         {Param::int4(clientId), Param::date(day), Param::int4(slot)})
                   .rows() > 0;
    });
}

std::vector<Picture> PgRecordStore::encode(const std::vector<DayPicture> &pictures,
                                          std::vector<std::unique_ptr<QFile>> &clips) const
{
    std::vector<Picture> encoded;
    for (const DayPicture &p : pictures) {
        QByteArray jpeg = records::EncodeJpeg(p.picture);
        if (jpeg.isEmpty())
            continue;
        Picture picture{p.slot, std::move(jpeg)};
        picture.dropClip = p.fresh;
        picture.measurement = p.measurement;
        if (!p.clipFile.isEmpty()) {
            // Opened now, read a piece at a time while the save's transaction runs.
            auto file = std::make_unique<QFile>(p.clipFile);
            if (!file->open(QIODevice::ReadOnly))
                throw FileError(QStringLiteral("Cannot read the clip %1: %2").arg(p.clipFile, file->errorString()));
            picture.clip = file.get();
            clips.push_back(std::move(file));
        }
        encoded.push_back(std::move(picture));
    }
    return encoded;
}

QString PgRecordStore::clipPath(int clientId, const QDate &day, int slot) const
{
    return ClientPictureFolder(cache_, clientId) + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') +
           QString::number(slot) + QStringLiteral(".mkv");
}

void PgRecordStore::forgetCachedClips(int clientId, const QDate &day, const std::vector<Picture> &pictures) const
{
    // A new picture without a clip ended the slot's clip on the server: the cached one goes too.
    // A clip that came with its picture is put in place by the caller.
    for (const Picture &p : pictures)
        if (p.dropClip && !p.clip) {
            const QString path = clipPath(clientId, day, p.slot);
            QFile::remove(path);
            knownClips_.erase(path);
        }
}

void PgRecordStore::refreshClip(int clientId, const QDate &day, int slot) const
{
    const QString path = clipPath(clientId, day, slot);
    const std::optional<ClipInfo> info = store_->clipInfo(clientId, day, slot);
    if (!info) {
        if (QFile::remove(path))
            qCDebug(lcRecordsPg) << "cached clip" << path << "removed: the server has none";
        knownClips_.erase(path);
        return;
    }
    // The cached file is known by its digest; it is read again only when its size or time moved.
    const QFileInfo file(path);
    if (file.exists() && file.size() == info->bytes) {
        const auto known = knownClips_.find(path);
        if (known != knownClips_.end() && known->second.modified == file.lastModified() &&
            known->second.sha256 == info->sha256)
            return;
        QFile cached(path);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (cached.open(QIODevice::ReadOnly) && digest.addData(&cached) && digest.result() == info->sha256) {
            knownClips_[path] = {info->sha256, file.lastModified()};
            return;
        }
    }
    try {
        if (!records::makePrivateFolders(ClientPictureFolder(cache_, clientId)))
            throw FileError(QStringLiteral("Cannot make %1").arg(ClientPictureFolder(cache_, clientId)));
        records::AtomicFile out(path);
        // The pieces go straight into the file, one at a time.
        struct Sink : QIODevice {
            records::AtomicFile &file;
            explicit Sink(records::AtomicFile &f) : file(f) { QIODevice::open(QIODevice::WriteOnly); }
            qint64 readData(char *, qint64) override { return -1; }
            qint64 writeData(const char *data, qint64 size) override
            {
                file.write(data, size_t(size));
                return size;
            }
        } sink(out);
        if (!store_->readClip(clientId, day, slot, sink)) {
            QFile::remove(path);  // gone since its size was asked
            knownClips_.erase(path);
            return;
        }
        out.commit(false);  // a cache: the server holds the clip
        knownClips_[path] = {info->sha256, QFileInfo(path).lastModified()};
        qCDebug(lcRecordsPg) << "clip" << path << "fetched," << info->bytes << "bytes";
    } catch (const FileError &e) {
        qCWarning(lcRecordsPg) << "clip cache:" << e.message();
    }
}

void PgRecordStore::storeDayPictures(int clientId, const QDate &day,
                                     const std::vector<DayPicture> &pictures)
{
    requireOpen();
    std::vector<std::unique_ptr<QFile>> clips;
    const std::vector<Picture> encoded = encode(pictures, clips);
    // The row goes with the pictures: a client deleted at another station gets none.
    const records::pg::Client row = loaded(clientId);
    remember(guard([&] { return store_->storeDayPictures(row, day, encoded); }));
    writeCache(clientId, day, encoded);
    forgetCachedClips(clientId, day, encoded);
}

void PgRecordStore::saveClientWithDayPictures(records::Client &client, const QDate &day,
                                                const std::vector<DayPicture> &pictures)
{
    requireOpen();
    checkWidth("C_No", client.no, 20);
    checkWidth("C_Name", client.name, 30);
    checkWidth("C_Addr", client.addr, 60);
    checkWidth("C_Tel", client.tel, 30);
    records::pg::Client row;
    if (client.id != 0)
        row = loaded(client.id);  // its version: refused when another station saved since
    row.no = client.no;
    row.name = client.name;
    row.addr = client.addr;
    row.tel = client.tel;
    std::vector<std::unique_ptr<QFile>> clips;
    const std::vector<Picture> encoded = encode(pictures, clips);
    PgStore::SeenPictures seen;
    for (const Picture &p : encoded)
        if (const auto it = seen_.find({int(row.id), day, p.slot}); it != seen_.end())
            seen[p.slot] = it->second;
    records::pg::Client stored;
    try {
        stored = guard([&] { return store_->storeDayPictures(row, day, encoded, &seen); });
    } catch (const ConflictError &e) {
        if (e.reason() == ConflictError::Reason::Deleted)
            dropCachedClient(int(row.id));
        throw;
    }
    client = remember(stored);
    writeCache(int(stored.id), day, encoded);
    forgetCachedClips(int(stored.id), day, encoded);
}

void PgRecordStore::deletePictures(int clientId, const QDate &day, const std::vector<int> &slots)
{
    requireOpen();
    if (slots.empty())
        return;
    guard([&] { return store_->deletePictures(clientId, day, slots); });
    for (const int slot : slots)
        seen_.erase({clientId, day, slot});
}

void PgRecordStore::storeMeasurement(const StoredMeasurement &m)
{
    requireOpen();
    guard([&] { store_->storeMeasurement(m); });
}

std::optional<StoredMeasurement> PgRecordStore::measurement(int clientId, const QDate &day, int slot)
{
    requireOpen();
    return read([&] { return store_->measurement(clientId, day, slot); });
}

std::vector<StoredMeasurement> PgRecordStore::dayMeasurements(int clientId, const QDate &day)
{
    requireOpen();
    return read([&] { return store_->dayMeasurements(clientId, day); });
}

std::vector<StoredMeasurement> PgRecordStore::measurementsBetween(const QDate &from, const QDate &to,
                                                                  bool confirmedOnly)
{
    requireOpen();
    return read([&] { return store_->measurementsBetween(from, to, confirmedOnly); });
}

void PgRecordStore::deleteMeasurement(int clientId, const QDate &day, int slot)
{
    requireOpen();
    guard([&] { return store_->deleteMeasurement(clientId, day, slot); });
}

void PgRecordStore::writeCache(int clientId, const QDate &day, const std::vector<Picture> &pictures) const
{
    // The pictures are stored on the server: a cache file that cannot be written is only logged,
    // and the next read of the picture tries again.
    for (const Picture &p : pictures) {
        seen_[{clientId, day, p.slot}] = QCryptographicHash::hash(p.jpeg, QCryptographicHash::Md5).toHex();
        const QString path = PicturePath(cache_, clientId, day, p.slot);
        try {
            if (!records::makePrivateFolders(ClientPictureFolder(cache_, clientId)))
                throw FileError(QStringLiteral("Cannot make %1").arg(ClientPictureFolder(cache_, clientId)));
            QFile existing(path);
            if (existing.open(QIODevice::ReadOnly) && existing.size() == p.jpeg.size() &&
                existing.readAll() == p.jpeg)
                continue;
            records::AtomicFile file(path);
            file.write(p.jpeg.constData(), size_t(p.jpeg.size()));
            file.commit(false);  // a cache: the server holds the picture
        } catch (const FileError &e) {
            qCWarning(lcRecordsPg) << "picture cache:" << e.message();
        }
    }
}

QString PgRecordStore::picturePath(int clientId, const QDate &day, int slot) const
{
    const QString path = PicturePath(cache_, clientId, day, slot);
    // After the server was found away, the cached files show for a while without asking again:
    // six slots must not wait out six connect timeouts.
    if (!open_ || (away_.isValid() && !away_.hasExpired(kAwayPause_ms)))
        return path;
    try {
        store_->connection().ensureOpen();
        const Result r = store_->connection().exec(
            "SELECT jpeg FROM pictures WHERE m_custid = $1 AND m_date = $2 AND m_pics = $3",
            {Param::int4(clientId), Param::date(day), Param::int4(slot)}, Connection::Format::Binary);
        if (r.rows() == 0) {
            QFile::remove(path);
            seen_.erase({clientId, day, slot});
        } else {
            writeCache(clientId, day, {{slot, r.bytes(0, 0)}});
        }
        // The slot's clip comes with its picture (or goes with it).
        refreshClip(clientId, day, slot);
        away_.invalidate();
    } catch (const StoreError &e) {
        qCWarning(lcRecordsPg) << "picture" << path << "not refreshed:" << e.text();
        if (e.kind() == StoreError::Kind::ServerAway)
            away_.start();
    }
    return path;
}

std::function<bool()> PgRecordStore::serverProbe() const
{
    if (!settingsError_.isEmpty())
        return {};
    return [settings = settings_] {
        Connection probe(settings);
        try {
            probe.open();
            return true;
        } catch (const StoreError &e) {
            // Answered, but refused: the open on the GUI thread tells the operator why.
            return e.kind() != StoreError::Kind::ServerAway;
        }
    };
}

QString PgRecordStore::clientPictureFolder(int clientId) const
{
    return ClientPictureFolder(cache_, clientId);
}

} // namespace records::pg
