// SPDX-License-Identifier: GPL-2.0-or-later
// The report's record source over a record store of any engine.
#pragma once

#include "report/RecordSource.h"

namespace records {
class RecordStore;
}

namespace report {

// Reads through an open store (borrowed; it must outlive this object). A day is one with
// picture rows; a slot's picture is what the screens show for it.
class StoreRecordSource final : public RecordSource
{
public:
    explicit StoreRecordSource(records::RecordStore &store) : store_(store) {}

    std::optional<Client> clientById(int id) override;
    std::optional<Client> clientByNumber(const QString &number) override;
    std::vector<QDate> days(int clientId) override;
    QByteArray picture(int clientId, const QDate &day, int slot) override;
    // "<yyyymmdd>_<slot>.mkv" in the client's picture folder, beside the picture.
    QString clip(int clientId, const QDate &day, int slot) override;
    std::optional<KeptFigures> measurement(int clientId, const QDate &day, int slot) override;

private:
    records::RecordStore &store_;
};

} // namespace report
