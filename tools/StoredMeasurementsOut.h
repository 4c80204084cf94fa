// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure --store: the measurements a data folder keeps with its pictures, as JSON lines or CSV.
#pragma once

#include "records/RecordStore.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace tools {

// One stored measurement as a JSON line: the document's keys with "client" (the member number),
// "day" (YYYY-MM-DD), "slot", "confirmed", "when" (UTC) and "engine" set from the store. Empty,
// with the reason in why, when the document is not a JSON object.
QString storedJsonLine(const records::StoredMeasurement &m, const QString &clientNo, QString *why);

// The CSV's header and one row per measurement: client no, name, day, slot, when, engine, then
// the picture's figure keys ("findings" as a count per kind); a refused picture's figures are
// empty. Fields are quoted where they hold a comma, a quote or a line break.
QString csvHeader();
QString csvRow(const records::StoredMeasurement &m, const records::Client &client, QString *why);

// What "vxmeasure --store ..." was asked: a client's day, or with csv a period.
struct StoreQuery {
    QString dataFolder;
    QString client;  // member number
    QString day;     // YYYYMMDD
    QString from, to;
    bool csv = false;
};

// The whole of "vxmeasure --store ...". Returns the exit status (0 done, 1 failed with a message
// on stderr, 2 wrong usage, told through parser's help).
int runStoreCommand(const QCommandLineParser &parser, const StoreQuery &query);

} // namespace tools
