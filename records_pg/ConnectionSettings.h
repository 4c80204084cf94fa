// SPDX-License-Identifier: GPL-2.0-or-later
// Where the record server is: libpq connection keywords, a password file and the connect timeout.
#pragma once

#include <QByteArray>
#include <QString>

namespace records::pg {

struct ConnectionSettings
{
    ConnectionSettings(QString connInfo_ = {}, QString passwordFile_ = {}, int connectTimeout_ms_ = 5000)
        : connInfo(std::move(connInfo_)), passwordFile(std::move(passwordFile_)),
          connectTimeout_ms(connectTimeout_ms_) {}

    // libpq keywords, e.g. "host=db.shop.example dbname=venulux user=station sslmode=verify-full".
    // A password= keyword is refused: the password belongs in passwordFile.
    QString connInfo;
    // A file whose first line is the password; empty: none (libpq's own ~/.pgpass still works).
    QString passwordFile;
    // The whole connection attempt, name lookup, TLS and login included.
    int connectTimeout_ms = 5000;
    // How long a statement waits for a lock another session holds (lock_timeout), and how long
    // it may run at all (statement_timeout); 0: no limit. The station keeps both short, so that
    // no window waits on the server; a server that does not answer at all is given up at
    // statementTimeout_ms plus connectTimeout_ms (see Connection::exec).
    int lockTimeout_ms = 5000;
    int statementTimeout_ms = 5000;
    // Who writes, for the audit trail: the station's name (StationName=, else the host name).
    QString stationName;
};

// Reads ConnInfo=, PasswordFile=, ConnectTimeout=, LockTimeout=, StatementTimeout= (seconds)
// and StationName= from the [Database] section of the settings file confFile (a venulux.conf).
// A relative PasswordFile is taken from the folder of the settings file itself (a link to it
// is followed first). Throws StoreError (Setting) when the file cannot be read, ConnInfo is
// missing or a timeout is not a whole number of seconds from 1 to 300.
ConnectionSettings readConnectionSettings(const QString &confFile);

// The password by the rule of records::readPasswordFile (owner only, or 640 with the group
// venulux). Throws StoreError (Setting) with its message, which never holds the password.
QByteArray readPasswordFile(const QString &path);

} // namespace records::pg
