// SPDX-License-Identifier: GPL-2.0-or-later
// The one error type of the PostgreSQL record store, telling "server away" from "refused".
#pragma once

#include <QString>

#include <stdexcept>

namespace records::pg {

// Why an operation of the PostgreSQL store failed. The station acts on the kind: it retries and
// reconnects for ServerAway, tells the operator for the refusals, and shows the text otherwise.
// No text ever carries the password.
class StoreError : public std::runtime_error
{
public:
    enum class Kind {
        ServerAway,      // no server reached within the timeout, or the connection was lost
        Busy,            // a lock another session holds was not granted in time, or the
                         // statement ran past its limit; nothing was stored, try again later
        OtherSchema,     // the server's tables are of another schema version than this program's
        Changed,         // the client was changed by another station since it was loaded
        Deleted,         // the client was deleted by another station since it was loaded
        DuplicateNumber, // another client has this member number
        Setting,         // connection settings, password file or login refused: fix the setup
        NoTables,        // the server has no tables yet: run "vxstore init"
        Invalid,         // a value the tables do not take (too long, a slot outside 1 to 6)
        Failed,          // any other refusal of the server
    };

    StoreError(Kind kind, const QString &text)
        : std::runtime_error(text.toStdString()), kind_(kind) {}

    Kind kind() const { return kind_; }
    QString text() const { return QString::fromStdString(what()); }

    // The server is there and said no to this write; nothing of it was stored.
    bool refused() const
    {
        return kind_ == Kind::Changed || kind_ == Kind::Deleted || kind_ == Kind::DuplicateNumber ||
               kind_ == Kind::Invalid;
    }

private:
    Kind kind_;
};

} // namespace records::pg
