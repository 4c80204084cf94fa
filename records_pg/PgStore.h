// SPDX-License-Identifier: GPL-2.0-or-later
// The client and picture store on a PostgreSQL server: tables, searches, saves with a row version.
#pragma once

#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgConnection.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace records::pg {

// One row of customers. version is the row version the client was loaded with: a save names
// it, and the server refuses the save when another station has changed the row since.
struct Client
{
    qint32 id = 0;  // C_Id; 0 for a client not stored yet
    QString no, name, addr, tel;
    qint64 version = 0;
};

// One stored picture of a day: the slot (1 to 6) and the JPEG file's bytes.
struct Picture
{
    int slot = 0;
    QByteArray jpeg;
};

// Every operation connects again first when the connection was lost, and throws StoreError
// (see StoreError::Kind). A write that throws has stored nothing.
class PgStore
{
public:
    explicit PgStore(ConnectionSettings settings);

    void open();   // connects; throws ServerAway or Setting
    // Creates the tables when they are missing and leaves existing ones and their rows alone;
    // safe when several stations run it at once.
    void init();

    bool clientNoExists(const QString &no);          // the whole number, letter case counts
    std::optional<Client> clientById(qint32 id);
    std::optional<Client> clientByNumber(const QString &no);
    // The station's search: both empty lists everyone; otherwise the clients whose number
    // contains no or whose name contains name (ASCII letters in any case), ordered by number,
    // then name, in character order.
    std::vector<Client> searchClients(const QString &no, const QString &name);

    // Stores a new client (id 0) or updates a stored one that still has client.version.
    // Returns the stored row (id and version as now on the server). Throws Changed or Deleted
    // when another station got there first, DuplicateNumber, Invalid for a text too long.
    Client saveClient(const Client &client);
    // saveClient, then the day's pictures (a slot already stored that day is replaced), in one
    // transaction: all or nothing.
    Client storeDayPictures(const Client &client, const QDate &day,
                            const std::vector<Picture> &pictures);

    std::vector<QDate> days(qint32 clientId);                       // newest first, distinct
    std::vector<Picture> dayPictures(qint32 clientId, const QDate &day);  // in slot order
    int deleteDay(qint32 clientId, const QDate &day);               // pictures deleted
    // Deletes the client and all of their pictures. Refused (Changed) when another station
    // changed the client since it was loaded; false when it is gone already.
    bool deleteClient(const Client &client);

    Connection &connection() { return connection_; }

private:
    Client saveClientRow(const Client &client);

    Connection connection_;
};

} // namespace records::pg
