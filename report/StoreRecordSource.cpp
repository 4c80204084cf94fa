// SPDX-License-Identifier: GPL-2.0-or-later
// The report's record source over a record store of any engine.
#include "report/StoreRecordSource.h"

#include "records/DataSet.h"
#include "records/FileError.h"
#include "records/RecordStore.h"
#include "records/SqlCipherDb.h"

#include <QFile>

namespace report {
namespace {

Client reportClient(const records::Client &c)
{
    // The store's member number field maps to number.
    return Client{c.id, c.no, c.name};
}

// Runs a read of the store, turning its failures into the report's own.
template <typename F>
auto reading(F &&read)
{
    try {
        return read();
    } catch (const records::DbError &e) {
        throw SourceError(e.text());
    } catch (const records::FileError &e) {
        throw SourceError(e.message());
    }
}

} // namespace

std::optional<Client> StoreRecordSource::clientById(int id)
{
    return reading([&]() -> std::optional<Client> {
        const std::optional<records::Client> c = store_.findClient(id);
        return c ? std::optional<Client>(reportClient(*c)) : std::nullopt;
    });
}

std::optional<Client> StoreRecordSource::clientByNumber(const QString &number)
{
    return reading([&]() -> std::optional<Client> {
        const std::optional<records::Client> c = store_.findClientByNo(number);
        return c ? std::optional<Client>(reportClient(*c)) : std::nullopt;
    });
}

std::vector<QDate> StoreRecordSource::days(int clientId)
{
    return reading([&] {
        TQuery query(nullptr);
        // The query must be prepared for the Days kind before openDays fills it.
        store_.prepareQuery(query, records::RecordStore::QueryKind::Days);
        store_.openDays(query, clientId);
        std::vector<QDate> list;
        for (int row = 0; row < query.RecordCount(); ++row) {
            const QVariant value = query.RowValue(row, 0);
            // Depending on the engine, the date column arrives either as a date or as text. Text
            // such as "YYYY-MM-DD hh:mm:ss" is cut to its first ten characters, and values that
            // still fail to parse are skipped.
            const QDate day = value.typeId() == QMetaType::QDate
                                  ? value.toDate()
                                  : QDate::fromString(value.toString().left(10), Qt::ISODate);
            if (day.isValid())
                list.push_back(day);
        }
        return list;
    });
}

QByteArray StoreRecordSource::picture(int clientId, const QDate &day, int slot)
{
    const QString path = store_.picturePath(clientId, day, slot);
    QFile file(path);
    // A missing file is the answer "no picture". Only a file that exists but cannot be opened
    // raises SourceError.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw SourceError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

QString StoreRecordSource::clip(int clientId, const QDate &day, int slot)
{
    // The client's picture folder is taken to end in a separator. Nothing is opened here; the name
    // is only checked for existence.
    const QString path = store_.clientPictureFolder(clientId) + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_')
                         + QString::number(slot) + QStringLiteral(".mkv");
    return QFile::exists(path) ? path : QString();
}

std::optional<KeptFigures> StoreRecordSource::measurement(int clientId, const QDate &day, int slot)
{
    // Only DbError is translated here, unlike the calls that go through reading.
    try {
        const std::optional<records::StoredMeasurement> m = store_.measurement(clientId, day, slot);
        if (!m)
            return std::nullopt;
        return KeptFigures{m->document, m->confirmed};
    } catch (const records::DbError &e) {
        throw SourceError(e.text());
    }
}

} // namespace report
