// SPDX-License-Identifier: GPL-2.0-or-later
// A record store whose rows live in memory, beside a picture folder: for tests of the screens.
#include "records/MemoryStore.h"

#include "records/DataSet.h"
#include "records/JpegFiles.h"
#include "records/PictureFiles.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <set>

namespace records {

namespace {

// Only ASCII letters lose their case, as in the tables' LIKE.
QString foldAscii(QString text)
{
    // Each character is changed in place, and only A to Z move (to a to z by their fixed offset),
    // so "ÄB" becomes "Äb" and no other letter changes.
    for (QChar &c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

// A LIKE pattern as the tables read it: % any run, _ one character, ASCII letters without case.
bool like(const QString &value, const QString &pattern)
{
    // The regular expression is built one folded character at a time, with every literal escaped
    // so that a dot or bracket in the pattern matches only itself: "M_%" becomes "m..*".
    QString rx;
    for (const QChar c : foldAscii(pattern)) {
        if (c == QLatin1Char('%'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('_'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // anchoredPattern makes the whole value match, not a part of it, and
    // DotMatchesEverythingOption lets % and _ cover line breaks too: "ab" does not match "a", but
    // it does match "a%".
    const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(foldAscii(value)).hasMatch();
}

// Throws DbError when value is longer than size, before anything is stored; size counts QString
// units, so a number of 21 characters fails the limit of 20 and one of exactly 20 passes.
void checkWidth(const QString &field, const QString &value, int size)
{
    if (value.size() > size)
        throw DbError(QStringLiteral("The value of %1 is longer than %2 characters").arg(field).arg(size));
}

// Hands out prepared rows a page at a time.
TRowFeed feedOf(std::vector<QVariantList> rows)
{
    // The rows and the read position sit in shared_ptrs, so every copy of the returned function
    // reads from one list with one cursor that lasts between calls.
    auto held = std::make_shared<std::vector<QVariantList>>(std::move(rows));
    auto next = std::make_shared<size_t>(0);
    // Each call returns the next rows, at most maxRows: five rows read with 2 give pages of 2, 2
    // and 1, then empty pages; a maxRows of 0 or less gives an empty page.
    return [held, next](int maxRows) {
        std::vector<QVariantList> page;
        while (*next < held->size() && int(page.size()) < maxRows)
            page.push_back((*held)[(*next)++]);
        return page;
    };
}

} // namespace

// The operations below call this first, apart from hasPicture, picturePath and
// clientPictureFolder, so a closed store throws DbError before reading or changing anything.
void MemoryStore::requireOpen() const
{
    if (!open_)
        throw DbError(QStringLiteral("The record store is closed"));
}

std::optional<Client> MemoryStore::firstClient()
{
    requireOpen();
    if (clients_.empty())
        return std::nullopt;
    // clients_ is ordered by id, so begin() is the lowest id.
    return clients_.begin()->second;
}

std::optional<Client> MemoryStore::findClient(int id)
{
    requireOpen();
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return std::nullopt;
    return it->second;
}

// A linear scan compares numbers exactly, letter case included.
bool MemoryStore::clientNoExists(const QString &no)
{
    requireOpen();
    return std::any_of(clients_.begin(), clients_.end(),
                       [&](const auto &c) { return c.second.no == no; });
}

std::optional<Client> MemoryStore::findClientByNo(const QString &no)
{
    requireOpen();
    // The scan runs in id order, so when a number is stored twice the lowest id is returned, which
    // ids counting up make the oldest.
    for (const auto &[id, c] : clients_)
        if (c.no == no)
            return c;
    return std::nullopt;
}

Client MemoryStore::saveClient(const Client &client)
{
    requireOpen();
    checkWidth(QStringLiteral("C_No"), client.no, 20);
    checkWidth(QStringLiteral("C_Name"), client.name, 30);
    checkWidth(QStringLiteral("C_Addr"), client.addr, 60);
    checkWidth(QStringLiteral("C_Tel"), client.tel, 30);
    Client stored = client;
    if (stored.id == 0) {
        // A new id is above both the last id handed out and every id that a folder in the picture
        // folder stands for, so a new client never takes over old pictures: with lastId_ 3 and a
        // folder "7", max(4, 8) gives 8, and lastId_ becomes 8.
        stored.id = std::max(++lastId_, HighestPictureFolderId(pictureFolder_) + 1);
        lastId_ = stored.id;
    } else if (!clients_.count(stored.id)) {
        throw DbError(QStringLiteral("Client %1 is no longer in the table").arg(stored.id));
    }
    clients_[stored.id] = stored;
    return stored;
}

void MemoryStore::deleteClient(int id)
{
    requireOpen();
    // Erasing a missing id is no error; the picture and measurement rows keyed by this client go
    // with it, while its files in the picture folder stay.
    clients_.erase(id);
    for (auto it = pictures_.begin(); it != pictures_.end();)
        it = std::get<0>(it->first) == id ? pictures_.erase(it) : std::next(it);
    for (auto it = measurements_.begin(); it != measurements_.end();)
        it = std::get<0>(it->first) == id ? measurements_.erase(it) : std::next(it);
}

void MemoryStore::openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern)
{
    requireOpen();
    std::vector<Client> found;
    // A client is found when either its number matches noPattern or its name matches namePattern.
    for (const auto &[id, c] : clients_)
        if (like(c.no, noPattern) || like(c.name, namePattern))
            found.push_back(c);
    // Orders by number, then name, then id; the id makes the order total, so equal numbers and
    // names still come in id order.
    std::stable_sort(found.begin(), found.end(), [](const Client &a, const Client &b) {
        return std::tie(a.no, a.name, a.id) < std::tie(b.no, b.name, b.id);
    });
    std::vector<QVariantList> rows;
    for (const Client &c : found)
        rows.push_back({c.no, c.id, c.name, c.addr, c.tel});
    // Field names, types and widths follow the client table; 40 is the page size passed with the
    // feed.
    query.OpenRows({{QStringLiteral("C_No"), FieldType::String, 20},
                    {QStringLiteral("C_Id"), FieldType::AutoInc, 0},
                    {QStringLiteral("C_Name"), FieldType::String, 30},
                    {QStringLiteral("C_Addr"), FieldType::String, 60},
                    {QStringLiteral("C_Tel"), FieldType::String, 30}},
                   feedOf(std::move(rows)), 40);
}

void MemoryStore::openDays(TQuery &query, int clientId)
{
    requireOpen();
    // A std::set keeps each day once, however many slots it has, in ascending order; reading it
    // backward gives newest first.
    std::set<QDate> days;
    for (const auto &entry : pictures_)
        if (std::get<0>(entry.first) == clientId)
            days.insert(std::get<1>(entry.first));
    std::vector<QVariantList> rows;
    for (auto it = days.rbegin(); it != days.rend(); ++it)
        rows.push_back({*it});
    // The page size is the number of days, at least 1, so the whole list is one page, and it stays
    // nonzero when there are no days.
    query.OpenRows({{QStringLiteral("m_date"), FieldType::Date, 0}}, feedOf(std::move(rows)),
                   std::max<int>(1, int(days.size())));
}

void MemoryStore::openDayPictures(TQuery &query, int clientId, const QDate &day)
{
    requireOpen();
    std::vector<QVariantList> rows;
    // pictures_ is ordered by client, day and slot, so the rows come by slot; M_memo is always
    // null here.
    for (const auto &entry : pictures_)
        if (std::get<0>(entry.first) == clientId && std::get<1>(entry.first) == day)
            rows.push_back({clientId, day, std::get<2>(entry.first), QVariant()});
    const int count = std::max<int>(1, int(rows.size()));
    query.OpenRows({{QStringLiteral("M_custid"), FieldType::Integer, 0},
                    {QStringLiteral("M_Date"), FieldType::Date, 0},
                    {QStringLiteral("M_Pics"), FieldType::SmallInt, 0},
                    {QStringLiteral("M_memo"), FieldType::Memo, 0}},
                   feedOf(std::move(rows)), count);
}

bool MemoryStore::hasPicture(int clientId, const QDate &day, int slot)
{
    // Answers false instead of throwing when the store is closed.
    return open_ && pictures_.count({clientId, day, slot});
}

void MemoryStore::storeDayPictures(int clientId, const QDate &day,
                                   const std::vector<DayPicture> &pictures)
{
    requireOpen();
    // The files are written before any row, so a failure leaves at worst a picture without its
    // row.
    for (const DayPicture &p : pictures)
        records::SaveAsJpeg(p.picture, picturePath(clientId, day, p.slot));
    // The failure a test asks for comes after the files exist and before any row changes, and it
    // clears itself, so only one save fails.
    if (failNextSave) {
        failNextSave = false;
        throw DbError(QStringLiteral("The picture rows were refused"));
    }
    for (const DayPicture &p : pictures) {
        pictures_[{clientId, day, p.slot}] = true;
        // A measurement is stored under the picture's own client, day and slot, whatever it
        // carried; a fresh picture without one drops the slot's old measurement, while a loaded
        // picture without one keeps it.
        if (p.measurement) {
            StoredMeasurement m = *p.measurement;
            m.clientId = clientId, m.day = day, m.slot = p.slot;
            keep(m);
        } else if (p.fresh) {
            measurements_.erase({clientId, day, p.slot});
        }
    }
}

void MemoryStore::deletePictures(int clientId, const QDate &day, const std::vector<int> &slots)
{
    requireOpen();
    // Missing slots are ignored, each slot's measurement goes with its picture row, and the files
    // are left to the caller.
    for (const int slot : slots) {
        pictures_.erase({clientId, day, slot});
        measurements_.erase({clientId, day, slot});
    }
}

QString MemoryStore::picturePath(int clientId, const QDate &day, int slot) const
{
    return PicturePath(pictureFolder_, clientId, day, slot);
}

QString MemoryStore::clientPictureFolder(int clientId) const
{
    return ClientPictureFolder(pictureFolder_, clientId);
}

std::vector<PictureRow> MemoryStore::pictureRows(int clientId)
{
    requireOpen();
    std::vector<PictureRow> rows;
    // Keys sort by client, day and slot, so the rows come by day, then slot; memo is empty because
    // this store keeps none.
    for (const auto &[key, present] : pictures_)
        if (std::get<0>(key) == clientId)
            rows.push_back({std::get<1>(key), std::get<2>(key), {}, measurement(clientId, std::get<1>(key), std::get<2>(key))});
    return rows;
}

void MemoryStore::restoreRows(const std::optional<Client> &client, int clientId,
                              const std::vector<PictureRow> &rows)
{
    requireOpen();
    // The client is checked before anything changes, so a taken id throws with nothing restored.
    if (client) {
        if (clients_.count(client->id))
            throw DbError(QStringLiteral("Client %1 is in the table again").arg(client->id));
        clients_[client->id] = *client;
    }
    for (const PictureRow &r : rows) {
        // Setting a picture entry that is already there to true leaves it as it was; a measurement
        // is added only where the slot has none, so one already there is kept.
        pictures_[{clientId, r.day, r.slot}] = true;
        if (r.measurement && !measurements_.count({clientId, r.day, r.slot})) {
            StoredMeasurement m = *r.measurement;
            m.clientId = clientId, m.day = r.day, m.slot = r.slot;
            keep(m);
        }
    }
}

void MemoryStore::storeMeasurement(const StoredMeasurement &m)
{
    requireOpen();
    // A measurement needs the slot's picture row; without one this throws, naming the client, slot
    // and ISO day, and nothing is stored.
    if (!pictures_.count({m.clientId, m.day, m.slot}))
        throw DbError(QStringLiteral("Client %1 has no picture %2 on %3 to keep a measurement with")
                          .arg(m.clientId).arg(m.slot).arg(m.day.toString(Qt::ISODate)));
    keep(m);
}

void MemoryStore::keep(StoredMeasurement m)
{
    // As the tables keep it: UTC, to the millisecond.
    m.when = m.when.isValid() ? m.when.toUTC() : QDateTime::currentDateTimeUtc();
    // Replaces any measurement with the same client, day and slot.
    measurements_[{m.clientId, m.day, m.slot}] = m;
}

std::optional<StoredMeasurement> MemoryStore::measurement(int clientId, const QDate &day, int slot)
{
    requireOpen();
    const auto it = measurements_.find({clientId, day, slot});
    if (it == measurements_.end())
        return std::nullopt;
    return it->second;
}

std::vector<StoredMeasurement> MemoryStore::dayMeasurements(int clientId, const QDate &day)
{
    requireOpen();
    std::vector<StoredMeasurement> found;
    // measurements_ is ordered by client, day and slot, so the day's measurements come by slot.
    for (const auto &[key, m] : measurements_)
        if (std::get<0>(key) == clientId && std::get<1>(key) == day)
            found.push_back(m);
    return found;
}

std::vector<StoredMeasurement> MemoryStore::measurementsBetween(const QDate &from, const QDate &to,
                                                                bool confirmedOnly)
{
    requireOpen();
    std::vector<StoredMeasurement> found;
    // Both ends are included; confirmedOnly drops the unconfirmed ones.
    for (const auto &[key, m] : measurements_)
        if (m.day >= from && m.day <= to && (m.confirmed || !confirmedOnly))
            found.push_back(m);
    // The map orders by client first, so the results are sorted again by day, client and slot.
    std::stable_sort(found.begin(), found.end(), [](const StoredMeasurement &a, const StoredMeasurement &b) {
        return std::tie(a.day, a.clientId, a.slot) < std::tie(b.day, b.clientId, b.slot);
    });
    return found;
}

void MemoryStore::deleteMeasurement(int clientId, const QDate &day, int slot)
{
    requireOpen();
    // Erasing a missing key does nothing.
    measurements_.erase({clientId, day, slot});
}

} // namespace records
