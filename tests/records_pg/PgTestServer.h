// SPDX-License-Identifier: GPL-2.0-or-later
// The throwaway PostgreSQL server of the tests, and a fresh database on it for each test.
#pragma once

#include "records_pg/ConnectionSettings.h"

#include <QString>

namespace pgtest {

// A database of its own on the server that scripts/pg-test-cluster.sh started (CTest's fixture
// pg_server names it in VENULUX_PG_TEST_STATE), dropped again at the end. There is no quiet way
// out: when the server is not there, ok() is false and error() says why.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString socketFolder() const { return host_; }
    QString name() const { return name_; }
    // Settings for this database as the given role ("venulux": trust; "station": password).
    records::pg::ConnectionSettings settings(const QString &user = QStringLiteral("venulux")) const;

private:
    QString host_, name_, error_;
};

} // namespace pgtest
