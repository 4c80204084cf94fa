// SPDX-License-Identifier: GPL-2.0-or-later
// The data module: the current client and the operations the screens run on the record store.
#include "records/uDm.h"

#include "records/Log.h"
#include "records/PictureFiles.h"
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "platform/shell/ModulePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <pthread.h>

TDm *Dm = nullptr;

namespace {

// Matches only a stored value of exactly these 14 characters, so an empty search field adds
// practically nothing to the result.
const QString kNoMatchPattern = QStringLiteral("----__________");

} // namespace

TDm::TDm(QObject *parent, Open open) : QObject(parent), open_(open)
{
    setObjectName(QStringLiteral("Dm"));
    Dm = this;
    DataModuleCreate();
}

TDm::TDm(std::unique_ptr<records::RecordStore> store, records::StationFolders folders, QObject *parent)
    : QObject(parent), folders_(std::move(folders)), store_(std::move(store))
{
    setObjectName(QStringLiteral("Dm"));
    Dm = this;
    ResetCurrentClient();
    makeQueries();
    RetryOpen();
}

bool TDm::RetryOpen()
{
    problem_ = Problem::None;
    problemDetail_.clear();
    try {
        store_->open();
    } catch (const records::ServerAwayError &e) {
        tablesUnusable(e.text());
        problem_ = Problem::ServerAway;
    } catch (const records::DbError &e) {
        tablesUnusable(e.text());
    }
    if (problem_ == Problem::ServerAway && store_->serverProbe())
        startProbing();
    else if (reconnect_ && !lost_)
        reconnect_->stop();
    return problem_ == Problem::None;
}

void TDm::ServerLost()
{
    if (lost_ || !store_->serverProbe())
        return;
    lost_ = true;
    startProbing();
}

void TDm::startProbing()
{
    if (!reconnect_) {
        reconnect_ = new QTimer(this);
        reconnect_->setInterval(kReconnect_ms);
        connect(reconnect_, &QTimer::timeout, this, &TDm::probeServer);
    }
    reconnect_->start();
}

void TDm::probeServer()
{
    if (probing_ || (problem_ != Problem::ServerAway && !lost_))
        return;
    if (probe_.joinable())
        probe_.join();  // the last probe has ended (probing_ is false)
    probing_ = true;
    probe_ = std::thread([this, probe = store_->serverProbe()] {
        const bool answers = probe();
        // Dropped by Qt when the data module is gone meanwhile (its destructor joins first).
        QMetaObject::invokeMethod(this, [this, answers] {
            probing_ = false;
            if (!answers)
                return;
            if (lost_) {
                lost_ = false;
                if (problem_ != Problem::ServerAway)
                    reconnect_->stop();
                qCInfo(records::lcRecords) << "the record server answers again";
                Q_EMIT ServerAnswers();
            }
            if (problem_ != Problem::ServerAway)
                return;
            qCInfo(records::lcRecords) << "the record server answers again; opening the store";
            if (RetryOpen())
                Q_EMIT StoreReconnected();
        }, Qt::QueuedConnection);
    });
    pthread_setname_np(probe_.native_handle(), "vx-reconnect");
}

TDm::~TDm()
{
    if (reconnect_)
        reconnect_->stop();
    if (probe_.joinable())
        probe_.join();
    if (tables_ && tables_->opening())
        WaitForTables();
    DataModuleDestroy();
    if (Dm == this)
        Dm = nullptr;
}

void TDm::makeQueries()
{
    auto make = [this](const char *name, records::RecordStore::QueryKind kind) {
        auto *query = new TQuery(nullptr, this);
        query->setObjectName(QLatin1String(name));
        store_->prepareQuery(*query, kind);
        return query;
    };
    using Kind = records::RecordStore::QueryKind;
    qyCust_ = make("QyCust", Kind::ClientSearch);
    query1_ = make("Query1", Kind::Days);
    query2_ = make("Query2", Kind::Days);
    query3_ = make("Query3", Kind::DayPictures);
}

void TDm::DataModuleCreate()
{
    ResetCurrentClient();
    // Dates and times are formatted through DateText and TimeText (records/DateFormats.h);
    // Qt has no process-wide format to set.

    folders_.program = shell::moduleFolder();
    const QByteArray password = records::tablePassword(folders_.program);
    folders_.data = records::stationDataFolder(folders_.program, password);
    folders_.pictures = folders_.data + QStringLiteral("pics/");

    auto tables = std::make_unique<records::SqlCipherStore>(folders_, password, this);
    tables_ = tables.get();
    Database1 = &tables_->database();
    tbCust = tables_->tbCust;
    tbVx = tables_->tbVx;
    QyCustNO = tables_->QyCustNO;
    store_ = std::move(tables);
    makeQueries();

    // One level only: a missing data folder is reported below as missing tables. Owner only,
    // as every client's folder below it: the pictures are client data.
    const QFileInfo pics(folders_.pictures);
    if (!pics.isDir() && QFileInfo(folders_.data).isDir()
        && !QDir().mkdir(folders_.pictures, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(records::lcRecords) << "cannot make the picture folder" << folders_.pictures;
        problem_ = Problem::PictureFolder;
        problemDetail_ = QStringLiteral("Cannot make %1").arg(folders_.pictures);
        return;
    }

    if (open_ == Open::InBackground) {
        tables_->startOpening([this] {
            QMetaObject::invokeMethod(this, [this] { WaitForTables(); }, Qt::QueuedConnection);
        });
        return;
    }
    try {
        store_->open();
    } catch (const records::DbError &e) {
        tablesUnusable(e.text());
    }
}

void TDm::tablesUnusable(const QString &why)
{
    qCWarning(records::lcRecords) << "the tables in" << folders_.data << "did not open:" << why;
    CloseAllTables();
    problem_ = Problem::NoTables;
    problemDetail_ = why;
}

bool TDm::TablesPending() const
{
    return tables_ && tables_->opening();
}

void TDm::WaitForTables()
{
    if (!TablesPending())
        return;
    try {
        tables_->finishOpening();
    } catch (const records::DbError &e) {
        tablesUnusable(e.text());
    }
    Q_EMIT TablesReady();
}

void TDm::DataModuleDestroy()
{
    if (store_)
        store_->close();
}

bool TDm::TablesOpen() const
{
    return store_->isOpen();
}

void TDm::ResetCurrentClient()
{
    isNew_ = true;
    current_ = records::Client();
}

bool TDm::LoadClient(int id)
{
    const std::optional<records::Client> client = store_->findClient(id);
    if (!client)
        return false;
    current_ = *client;
    isNew_ = false;
    return true;
}

void TDm::SaveClient(const records::Client &client)
{
    current_ = store_->saveClient(client);
    isNew_ = false;
}

void TDm::SaveClient(const records::Client &client, const QDate &day, const std::vector<TDayPicture> &pictures)
{
    records::Client stored = client;
    try {
        store_->saveClientWithDayPictures(stored, day, pictures);
    } catch (...) {
        // A store that saves the row before the pictures may hold the new client now: it is the
        // current one, so that saving again updates it rather than adding it twice.
        if (stored.id != 0) {
            current_ = stored;
            isNew_ = false;
        }
        throw;
    }
    current_ = stored;
    isNew_ = false;
}

void TDm::DeleteCurrentClient()
{
    store_->deleteClient(current_.id);
    ResetCurrentClient();
}

void TDm::TrashCurrentClient()
{
    lastDelete_.reset();
    DeletedItems deleted;
    deleted.kind = DeletedItems::Kind::Client;
    deleted.clientId = current_.id;
    const bool undoable = store_->undoesDeletes();
    if (undoable) {
        deleted.client = store_->findClient(current_.id);
        deleted.rows = store_->pictureRows(current_.id);
    }
    if (std::optional<shell::TrashedItem> item =
            records::MoveClientFolderToRecycleBin(PictureFolder(), current_.id, current_.no, current_.name))
        deleted.trashed.push_back(*item);
    DeleteCurrentClient();
    if (undoable && deleted.client)
        lastDelete_ = std::move(deleted);
}

QStringList TDm::TrashDay(const QDate &day)
{
    lastDelete_.reset();
    DeletedItems deleted;
    deleted.kind = DeletedItems::Kind::Day;
    deleted.clientId = current_.id;
    deleted.day = day;
    QStringList kept;
    std::vector<int> removed;
    // The day's measurements go with their rows, and come back with them.
    const std::vector<records::StoredMeasurement> measurements = store_->dayMeasurements(current_.id, day);
    const auto measurementOf = [&measurements](int slot) -> std::optional<records::StoredMeasurement> {
        for (const records::StoredMeasurement &m : measurements)
            if (m.slot == slot)
                return m;
        return std::nullopt;
    };
    if (OpenInspectionPictures(current_.id, day)) {
        const int picsField = query3_->FieldIndex(QStringLiteral("M_Pics"));
        const int memoField = query3_->FieldIndex(QStringLiteral("M_memo"));
        for (int row = 0; row < query3_->RecordCount(); ++row) {
            const int slot = query3_->RowValue(row, picsField).toInt();
            const QVariant memo = memoField < 0 ? QVariant() : query3_->RowValue(row, memoField);
            // A file that stays keeps its row, so the day stays listed and can be deleted again.
            const QString path = PicturePath(current_.id, day, slot);
            if (QFile::exists(path)) {
                std::optional<shell::TrashedItem> item =
                    records::MovePictureToRecycleBin(path, current_.no, current_.name);
                if (!item) {
                    kept << path;
                    continue;
                }
                deleted.trashed.push_back(*item);
            }
            // The slot's clip goes the same way; one that stays is named but keeps no row.
            const QString clip = ClipPath(current_.id, day, slot);
            if (QFile::exists(clip)) {
                if (std::optional<shell::TrashedItem> item = records::MovePictureToRecycleBin(clip, current_.no, current_.name))
                    deleted.trashed.push_back(*item);
                else
                    kept << clip;
            }
            removed.push_back(slot);
            deleted.rows.push_back({day, slot, memo.isNull() ? QString() : memo.toString(), measurementOf(slot)});
        }
    }
    DeletePictures(current_.id, day, removed);
    if (store_->undoesDeletes() && !removed.empty())
        lastDelete_ = std::move(deleted);
    return kept;
}

bool TDm::TrashPicture(const QDate &day, int slot)
{
    lastDelete_.reset();
    const QString path = PicturePath(current_.id, day, slot);
    DeletedItems deleted;
    deleted.kind = DeletedItems::Kind::Picture;
    deleted.clientId = current_.id;
    deleted.day = day;
    deleted.slot = slot;
    if (QFile::exists(path)) {
        std::optional<shell::TrashedItem> item =
            records::MovePictureToRecycleBin(path, current_.no, current_.name);
        if (!item)
            return false;
        deleted.trashed.push_back(*item);
    }
    // The slot's clip goes with its picture, and comes back with it.
    const QString clip = ClipPath(current_.id, day, slot);
    if (QFile::exists(clip)) {
        std::optional<shell::TrashedItem> item = records::MovePictureToRecycleBin(clip, current_.no, current_.name);
        if (!item) {
            // Both or neither: the picture comes back out of the trash.
            if (!deleted.trashed.empty())
                shell::restoreFromTrash(deleted.trashed.front());
            return false;
        }
        deleted.trashed.push_back(*item);
    }
    store_->pictureRemoved(current_.id, day, slot);
    // The tables keep a removed picture's row, but its measurement was of the picture: it goes
    // and comes back with the file. One that cannot go stays with the row (logged).
    try {
        if (std::optional<records::StoredMeasurement> m = store_->measurement(current_.id, day, slot)) {
            store_->deleteMeasurement(current_.id, day, slot);
            deleted.rows.push_back({day, slot, {}, std::move(m)});
        }
    } catch (const records::DbError &e) {
        qCWarning(records::lcRecords) << "client" << current_.id << "picture" << day << slot
                                      << "removed; its measurement stays:" << e.text();
    }
    // The tables keep a removed picture's row: the file alone comes back.
    if (store_->undoesDeletes() && !deleted.trashed.empty())
        lastDelete_ = std::move(deleted);
    return true;
}

void TDm::TrashReplacedPictures(const QDate &day, const std::vector<int> &slots)
{
    DeletedItems deleted;
    deleted.kind = DeletedItems::Kind::Replaced;
    deleted.clientId = current_.id;
    deleted.day = day;
    auto putBack = [&deleted] {
        for (const shell::TrashedItem &item : deleted.trashed)
            shell::restoreFromTrash(item);
    };
    for (int slot : slots) {
        const QString clip = ClipPath(current_.id, day, slot);
        if (!QFile::exists(clip))
            continue;
        // The new picture's Save takes its measurement away; Undo brings it back.
        std::optional<records::StoredMeasurement> measurement = store_->measurement(current_.id, day, slot);
        for (const QString &path : {PicturePath(current_.id, day, slot), clip}) {
            if (!QFile::exists(path))
                continue;
            std::optional<shell::TrashedItem> item = records::MovePictureToRecycleBin(path, current_.no, current_.name);
            if (!item) {
                putBack();
                throw records::FileError(QStringLiteral("\"%1\" cannot go to the trash").arg(path));
            }
            deleted.trashed.push_back(*item);
        }
        deleted.rows.push_back({day, slot, QString(), std::move(measurement)});
    }
    if (deleted.trashed.empty())
        return;
    lastDelete_.reset();
    if (store_->undoesDeletes())
        lastDelete_ = std::move(deleted);
}

TDm::DeletedItems TDm::UndoLastDelete()
{
    if (!lastDelete_)
        throw records::DbError(QStringLiteral("There is no delete to undo"));
    // Once tried it is gone: a half-done undo is never tried a second time over itself.
    DeletedItems deleted = std::move(*lastDelete_);
    lastDelete_.reset();
    QStringList notBack;
    // The pictures (and clips) that replaced them make room, into the trash themselves.
    if (deleted.kind == DeletedItems::Kind::Replaced)
        for (const shell::TrashedItem &item : deleted.trashed)
            if (QFile::exists(item.original) && !records::MovePictureToRecycleBin(item.original, current_.no, current_.name))
                notBack << item.original;
    for (const shell::TrashedItem &item : deleted.trashed)
        if (!shell::restoreFromTrash(item))
            notBack << item.original;
    // A client comes back with its rows even when its folder could not: the rows still name
    // pictures the operator can put back by hand from the trash.
    if (deleted.kind != DeletedItems::Kind::Picture && deleted.kind != DeletedItems::Kind::Replaced) {
        store_->restoreRows(deleted.client, deleted.clientId, deleted.rows);
    } else {
        // Their rows stayed: the measurements of the pictures that are back come back to them.
        for (const records::PictureRow &row : deleted.rows)
            if (row.measurement && !notBack.contains(PicturePath(deleted.clientId, row.day, row.slot)))
                store_->storeMeasurement(*row.measurement);
    }
    LoadClient(deleted.clientId);
    if (!notBack.isEmpty())
        throw records::FileError(
            QStringLiteral("Not put back from the trash (something is in its place, or it is no "
                           "longer in the trash):\n%1")
                .arg(notBack.join(QLatin1Char('\n'))));
    return deleted;
}

void TDm::tbCustBeforeDelete(TDataSet *dataSet)
{
    if (tables_)
        tables_->tbCustBeforeDelete(dataSet);
}

bool TDm::ClientNoExists(const QString &no)
{
    return store_->clientNoExists(no);
}

void TDm::SearchClients(const QString &no, const QString &name)
{
    QString noPattern = QStringLiteral("%");
    QString namePattern = QStringLiteral("%");
    if (!no.isEmpty() || !name.isEmpty()) {
        noPattern = no.isEmpty() ? kNoMatchPattern : QLatin1Char('%') + no + QLatin1Char('%');
        namePattern = name.isEmpty() ? kNoMatchPattern : QLatin1Char('%') + name + QLatin1Char('%');
    }
    store_->openClientSearch(*qyCust_, noPattern, namePattern);
}

bool TDm::OpenHistoryDates(int custId)
{
    store_->openDays(*query1_, custId);
    return query1_->IsEmpty();
}

bool TDm::OpenCompareDates(int custId)
{
    store_->openDays(*query2_, custId);
    return query2_->IsEmpty();
}

bool TDm::OpenInspectionPictures(int custId, const QDate &day)
{
    store_->openDayPictures(*query3_, custId, day);
    return !query3_->IsEmpty();
}

void TDm::StoreDayPictures(int custId, const QDate &day, const std::vector<TDayPicture> &pictures)
{
    store_->storeDayPictures(custId, day, pictures);
}

bool TDm::HasPicture(int custId, const QDate &day, int slot)
{
    return store_->hasPicture(custId, day, slot);
}

void TDm::DeletePictures(int custId, const QDate &day, const std::vector<int> &slots)
{
    store_->deletePictures(custId, day, slots);
}

QString TDm::PicturePath(int custId, const QDate &day, int slot) const
{
    return store_->picturePath(custId, day, slot);
}

QString TDm::ClipPath(int custId, const QDate &day, int slot) const
{
    // Named locally: asking the store for the picture's path would fetch the picture from a
    // server (and meet a lost connection before the operation that should).
    return ClientPictureFolder(custId) + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') +
           QString::number(slot) + QStringLiteral(".mkv");
}

QString TDm::ClientPictureFolder(int custId) const
{
    return store_->clientPictureFolder(custId);
}

void TDm::CloseAllTables()
{
    WaitForTables();
    // A restore may replace the tables: a delete is not put back into others.
    lastDelete_.reset();
    qyCust_->Close();
    query1_->Close();
    // query2_ and query3_ hold their rows in memory and stay as they are; the store lets go of
    // its files, so that nothing keeps them open while they are copied or replaced.
    store_->close();
}

void TDm::ReopenTables()
{
    WaitForTables();
    try {
        store_->open();
    } catch (...) {
        store_->close();
        throw;
    }
    if (const std::optional<records::Client> first = store_->firstClient()) {
        LoadClient(first->id);
    } else {
        // As loading the empty first row always did: nothing shown, and a save adds a client.
        ResetCurrentClient();
        isNew_ = false;
    }
}
