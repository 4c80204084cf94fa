// SPDX-License-Identifier: GPL-2.0-or-later
// Where the record server is: libpq connection keywords, a password file and the connect timeout.
#pragma once

#include <QByteArray>
#include <QString>

namespace records::pg {

struct ConnectionSettings
{
    // libpq keywords, e.g. "host=db.shop.example dbname=venulux user=station sslmode=verify-full".
    // A password= keyword is refused: the password belongs in passwordFile.
    QString connInfo;
    // A file whose first line is the password; empty: none (libpq's own ~/.pgpass still works).
    QString passwordFile;
    // The whole connection attempt, name lookup, TLS and login included.
    int connectTimeout_ms = 5000;
};

// Reads ConnInfo=, PasswordFile= and ConnectTimeout= (seconds) from the [Database] section of
// the settings file confFile (a venulux.conf). A relative PasswordFile is taken from the
// settings file's folder. Throws StoreError (Setting) when the file cannot be read, ConnInfo is
// missing or ConnectTimeout is not a whole number of seconds from 1 to 300.
ConnectionSettings readConnectionSettings(const QString &confFile);

// The password: the first line of path, without its line end. Throws StoreError (Setting) when
// the file is missing, not a regular file, empty, or open to anyone but its owner (any group or
// other permission bit: "chmod 600" it). The message names the file, never its content.
QByteArray readPasswordFile(const QString &path);

} // namespace records::pg
