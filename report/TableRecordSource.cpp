// SPDX-License-Identifier: GPL-2.0-or-later
// The report's record source over the encrypted client and picture tables and the picture folder.
#include "report/TableRecordSource.h"

#include "app/records/SqlCipherDb.h"

#include <QFile>

namespace report {
namespace {

// Runs a cached statement and leaves it reset for its next user, whatever happens.
class Run
{
public:
    // The statement belongs to the connection's cache; Run only borrows it.
    Run(records::SqlCipherDb &db, const QString &sql) : stmt_(db.cached(sql)) {}
    // Resetting in the destructor runs even when a call throws, so the next user of the same
    // cached SQL starts from a fresh statement.
    ~Run() { stmt_.reset(); }
    records::Statement *operator->() { return &stmt_; }

private:
    records::Statement &stmt_;
};

} // namespace

TableRecordSource::TableRecordSource(records::SqlCipherDb &db, const QString &pictureFolder)
    : db_(db), pictureFolder_(pictureFolder)
{
}

std::optional<Client> TableRecordSource::client(const QString &sql, const QVariant &key)
{
    try {
        Run q(db_, sql);
        // Parameters are numbered from 1. The key's type comes from the QVariant, an int or a
        // string.
        q->bind(1, key);
        // No row means the client is not there, which is an answer and not an error.
        if (!q->step())
            return std::nullopt;
        Client c;
        // Columns are read by position, in the select's order: id, number, name.
        c.id = q->column(0, records::FieldType::Integer).toInt();
        c.number = q->column(1, records::FieldType::String).toString();
        c.name = q->column(2, records::FieldType::String).toString();
        return c;
    } catch (const records::DbError &e) {
        throw SourceError(e.text());
    }
}

std::optional<Client> TableRecordSource::clientById(int id)
{
    return client(QStringLiteral("select C_Id, C_No, C_Name from cust where C_Id = ?"), id);
}

std::optional<Client> TableRecordSource::clientByNumber(const QString &number)
{
    // When a member number appears twice, ordering by id with a limit of 1 returns the lowest id.
    return client(QStringLiteral("select C_Id, C_No, C_Name from cust where C_No = ? order by C_Id limit 1"),
                  number);
}

std::vector<QDate> TableRecordSource::days(int clientId)
{
    std::vector<QDate> list;
    try {
        // distinct gives one entry per day however many pictures it has, and the ordering puts the
        // newest first.
        Run q(db_, QStringLiteral("select distinct m_date from vx where m_custid = ? order by m_date desc"));
        q->bind(1, clientId);
        while (q->step()) {
            const QDate day = q->column(0, records::FieldType::Date).toDate();
            if (day.isValid())
                list.push_back(day);
        }
    } catch (const records::DbError &e) {
        throw SourceError(e.text());
    }
    return list;
}

QByteArray TableRecordSource::picture(int clientId, const QDate &day, int slot)
{
    // For example, client 7, slot 2 gives "<pictureFolder>7/<yyyyMMdd>_2.jpg". pictureFolder_ must
    // end in a slash.
    const QString path = pictureFolder_ + QString::number(clientId) + QLatin1Char('/')
                         + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_')
                         + QString::number(slot) + QStringLiteral(".jpg");
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw SourceError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace report
