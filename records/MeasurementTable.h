// SPDX-License-Identifier: GPL-2.0-or-later
// The measurements kept with the pictures in vx.db: the table vx_measure, its rows and its trigger.
#pragma once

#include "records/RecordStore.h"
#include "records/SqlCipherDb.h"

#include <QString>

#include <vector>

struct sqlite3;

namespace records {

// vx_measure: one row per picture that has a measurement (M_custid, M_Date, M_Pics as in vx),
// removed by a trigger when its picture row is deleted, so that any program deleting rows of vx
// takes their measurements along. schemaPrefix is "" inside the file itself, "vx." on the
// station's connection (vx.db is attached as vx).
QString measurementTableSchema(const QString &schemaPrefix);

// Makes vx_measure in a vx.db opened before it existed (a data folder or backup from before it);
// leaves it alone when it is there. A file that cannot be written keeps working without it
// (logged): its measurements then fail with DbError.
void ensureMeasurementTable(sqlite3 *db);

// Stores m, replacing the slot's one, in the transaction open on db. Throws DbError, storing
// nothing, when the slot has no picture row.
void writeMeasurement(SqlCipherDb &db, const StoredMeasurement &m);
// Removes the slot's measurement (none: nothing happens).
void removeMeasurement(SqlCipherDb &db, int clientId, const QDate &day, int slot);

// The stored measurements of one slot, one client's day, all of one client, all, or a period (from
// and to included), by day, client and slot. Throws DbError.
std::vector<StoredMeasurement> readSlotMeasurement(SqlCipherDb &db, int clientId, const QDate &day, int slot);
std::vector<StoredMeasurement> readDayMeasurements(SqlCipherDb &db, int clientId, const QDate &day);
std::vector<StoredMeasurement> readClientMeasurements(SqlCipherDb &db, int clientId);
std::vector<StoredMeasurement> readAllMeasurements(SqlCipherDb &db);
std::vector<StoredMeasurement> readPeriodMeasurements(SqlCipherDb &db, const QDate &from, const QDate &to,
                                                      bool confirmedOnly);

} // namespace records
