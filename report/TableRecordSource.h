// SPDX-License-Identifier: GPL-2.0-or-later
// The report's record source over the encrypted client and picture tables and the picture folder.
#pragma once

#include "report/RecordSource.h"

namespace records {
class SqlCipherDb;
}

namespace report {

// Reads through an open connection (borrowed; it must outlive this object) and the picture
// folder (trailing slash). A day is one with picture rows; a slot's picture is its file under
// the one name every screen uses, as the history overlay shows it.
class TableRecordSource final : public RecordSource
{
public:
    TableRecordSource(records::SqlCipherDb &db, const QString &pictureFolder);

    std::optional<Client> clientById(int id) override;
    std::optional<Client> clientByNumber(const QString &number) override;
    std::vector<QDate> days(int clientId) override;
    QByteArray picture(int clientId, const QDate &day, int slot) override;

private:
    std::optional<Client> client(const QString &sql, const QVariant &key);

    records::SqlCipherDb &db_;
    QString pictureFolder_;
};

} // namespace report
