// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure --store: the measurements a data folder keeps with its pictures, as JSON lines or CSV.
#include "tools/StoredMeasurementsOut.h"
#include "tools/ToolDefaults.h"

#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <map>

namespace tools {

namespace {

// The figure keys of a picture's line, in its order; "findings" is counted per kind.
const char *const kFigureKeys[] = {"measurable", "reason", "loops", "distal_loops", "density_per_mm",
                                   "mean_limb_width_um", "mean_loop_width_um", "rotation_deg", "fold_line_mm"};
// Lists the finding kinds that get their own count columns, in this order. csvHeader and csvRow
// both walk this array and kFigureKeys, so the header and the cells stay aligned.
const char *const kFindingKinds[] = {"dilated", "giant", "microhaemorrhage", "avascular_gap"};

// Formats a day as an ISO date, for example 2024-01-31.
QString dayText(const QDate &day) { return day.toString(Qt::ISODate); }
// Converts the time to UTC and keeps milliseconds, so every line carries the same zone.
QString whenText(const QDateTime &when) { return when.toUTC().toString(Qt::ISODateWithMs); }

// Parses the stored document. On failure it fills *why, when given, with which record failed and
// why, then returns nothing.
std::optional<QJsonObject> documentOf(const records::StoredMeasurement &m, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(m.document, &error);
    // A document that parses but holds an array or a scalar also fails here. Its parse error is
    // then NoError, which is why the message says "another JSON value".
    if (!doc.isObject()) {
        if (why)
            *why = QStringLiteral("the stored measurement of client %1, %2, slot %3 is not a JSON object (%4)")
                       .arg(m.clientId)
                       .arg(dayText(m.day))
                       .arg(m.slot)
                       .arg(error.error == QJsonParseError::NoError ? QStringLiteral("another JSON value")
                                                                     : error.errorString());
        return std::nullopt;
    }
    return doc.object();
}

// Wraps a field in quotes, with inner quotes doubled, when it holds a comma, quote, CR or LF. For
// example, Lee, "Jo" becomes "Lee, ""Jo""". Any other text passes through unchanged.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A figure as a cell: numbers as the document has them (whole ones without a point), true and
// false, text; empty for null or a missing key.
QString cell(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Prints whole values below 1e15 as integers, so 3.0 gives "3"; the bound keeps the cast
        // inside qint64. Other numbers get 12 significant digits.
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 12);
    }
    case QJsonValue::String:
        return v.toString();
    // Arrays, objects, null and a missing key (undefined) all become empty cells.
    default:
        return {};
    }
}

QDate dayOf(const QString &text)
{
    // Only strings of exactly eight characters are parsed, so "2024131" is rejected at once.
    // Callers treat the invalid QDate as a bad day.
    return text.size() == 8 ? QDate::fromString(text, QStringLiteral("yyyyMMdd")) : QDate();
}

} // namespace

// Returns the stored document with the record's fields added, or an empty string with *why set
// when the document is not an object. insert replaces any key of the same name already in the
// document.
QString storedJsonLine(const records::StoredMeasurement &m, const QString &clientNo, QString *why)
{
    std::optional<QJsonObject> object = documentOf(m, why);
    if (!object)
        return {};
    object->insert(QStringLiteral("client"), clientNo);
    object->insert(QStringLiteral("day"), dayText(m.day));
    object->insert(QStringLiteral("slot"), m.slot);
    object->insert(QStringLiteral("confirmed"), m.confirmed);
    object->insert(QStringLiteral("when"), whenText(m.when));
    object->insert(QStringLiteral("engine"), m.engineVersion);
    // Uses compact output so each record stays on one output line.
    return QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact));
}

// Sets the column order: identity columns, then the figure keys, one findings_ column per kind,
// and um_per_pixel last. csvRow must emit its cells in exactly this order.
QString csvHeader()
{
    QStringList columns{QStringLiteral("client_no"), QStringLiteral("name"), QStringLiteral("day"),
                        QStringLiteral("slot"), QStringLiteral("when"), QStringLiteral("engine")};
    for (const char *key : kFigureKeys)
        columns << QLatin1String(key);
    for (const char *kind : kFindingKinds)
        columns << QStringLiteral("findings_") + QLatin1String(kind);
    columns << QStringLiteral("um_per_pixel");
    return columns.join(QLatin1Char(','));
}

QString csvRow(const records::StoredMeasurement &m, const records::Client &client, QString *why)
{
    const std::optional<QJsonObject> object = documentOf(m, why);
    if (!object)
        return {};
    QStringList cells{client.no, client.name, dayText(m.day), QString::number(m.slot), whenText(m.when),
                      m.engineVersion};
    // A document without "measurable" is treated as measurable.
    const bool measurable = object->value(QStringLiteral("measurable")).toBool(true);
    for (const char *key : kFigureKeys) {
        const QString name = QLatin1String(key);
        // A refused picture keeps only whether it was measurable and why not.
        cells << (measurable || name == QLatin1String("measurable") || name == QLatin1String("reason")
                      ? cell(object->value(name))
                      : QString());
    }
    const QJsonValue findings = object->value(QStringLiteral("findings"));
    for (const char *kind : kFindingKinds) {
        // Refused pictures, and documents with no findings array, get empty counts rather than 0.
        if (!measurable || !findings.isArray()) {
            cells << QString();
            continue;
        }
        int n = 0;
        for (const QJsonValue &f : findings.toArray())
            n += f.toObject().value(QStringLiteral("kind")).toString() == QLatin1String(kind);
        cells << QString::number(n);
    }
    cells << QString::number(m.umPerPixel, 'g', 12);
    // Quotes every cell, including the client's number and name, only after all cells are
    // collected.
    for (QString &c : cells)
        c = csvField(c);
    return cells.join(QLatin1Char(','));
}

// Runs one of two modes, chosen by the options given. --client with --day prints one JSON line per
// stored measurement of that client on that day. --csv with --from and --to prints a header and
// then one row per measurement in the range. It returns 0 on success, 1 for a missing folder,
// client or table or an unreadable record, and 2 for a bad day or range.
int runStoreCommand(const QCommandLineParser &parser, const StoreQuery &query)
{
    const QString &data = query.dataFolder, &client = query.client, &day = query.day, &from = query.from,
                  &to = query.to;
    const bool csv = query.csv;
    const bool dayMode = !client.isEmpty() && !day.isEmpty() && from.isEmpty() && to.isEmpty() && !csv;
    const bool csvMode = csv && client.isEmpty() && day.isEmpty() && !from.isEmpty() && !to.isEmpty();
    // The two modes exclude each other through csv, so equal flags mean neither matched, for
    // example --client given without --day.
    if (data.isEmpty() || dayMode == csvMode)
        return usageError(parser, QStringLiteral("--store needs either --client and --day, or --csv with --from and --to"));
    // Checks every day given, including one the chosen mode would not use.
    for (const QString &text : {day, from, to}) {
        if (!text.isEmpty() && !dayOf(text).isValid()) {
            std::fprintf(stderr, "vxmeasure: \"%s\" is not a day: a day is written YYYYMMDD, for example 20240131\n",
                         qPrintable(text));
            return 2;
        }
    }
    // Both days are already known to be valid here, so the comparison is meaningful.
    if (csvMode && dayOf(from) > dayOf(to)) {
        std::fprintf(stderr, "vxmeasure: --from %s lies after --to %s\n", qPrintable(from), qPrintable(to));
        return 2;
    }

    // Adds the trailing slash because the paths below are built by concatenation.
    const QString dataFolder = QDir(data).absolutePath() + QLatin1Char('/');
    if (!QFileInfo(dataFolder).isDir()) {
        std::fprintf(stderr, "vxmeasure: there is no data folder %s\n", qPrintable(dataFolder));
        return 1;
    }
    // Takes the program folder as the data folder's parent, and reads the table password from
    // there.
    const QString programFolder = QDir::cleanPath(dataFolder + QStringLiteral("..")) + QLatin1Char('/');
    records::SqlCipherStore store({programFolder, dataFolder, dataFolder + QStringLiteral("pics/")},
                                  records::tablePassword(programFolder));
    int status = 0;
    // The inner try gives a failed open its own message; the outer one catches errors raised by
    // the queries.
    try {
        try {
            store.open();
        } catch (const records::DbError &e) {
            std::fprintf(stderr, "vxmeasure: cannot open the tables in %s (wrong table password, or no or "
                                 "damaged tables): %s\n",
                         qPrintable(dataFolder), e.what());
            return 1;
        }
        QString why;
        if (dayMode) {
            const std::optional<records::Client> found = store.findClientByNo(client);
            if (!found) {
                std::fprintf(stderr, "vxmeasure: no client has the number %s\n", qPrintable(client));
                return 1;
            }
            // A record that cannot be read sets status to 1, but the remaining records are still
            // printed.
            for (const records::StoredMeasurement &m : store.dayMeasurements(found->id, dayOf(day))) {
                const QString line = storedJsonLine(m, found->no, &why);
                if (line.isEmpty()) {
                    std::fprintf(stderr, "vxmeasure: %s\n", qPrintable(why));
                    status = 1;
                    continue;
                }
                std::printf("%s\n", line.toUtf8().constData());
            }
            return status;
        }
        std::printf("%s\n", csvHeader().toUtf8().constData());
        // Caches clients by id, so each client is looked up once however many rows it has.
        std::map<int, records::Client> clients;
        for (const records::StoredMeasurement &m : store.measurementsBetween(dayOf(from), dayOf(to), true)) {
            auto it = clients.find(m.clientId);
            if (it == clients.end()) {
                // A measurement whose client is not found in the table still gets a row, with only
                // its id set.
                records::Client gone;  // not in the client table: its id alone
                gone.id = m.clientId;
                it = clients.emplace(m.clientId, store.findClient(m.clientId).value_or(gone)).first;
            }
            const QString row = csvRow(m, it->second, &why);
            if (row.isEmpty()) {
                std::fprintf(stderr, "vxmeasure: %s\n", qPrintable(why));
                status = 1;
                continue;
            }
            std::printf("%s\n", row.toUtf8().constData());
        }
    } catch (const records::DbError &e) {
        std::fprintf(stderr, "vxmeasure: reading the tables in %s failed: %s\n", qPrintable(dataFolder), e.what());
        return 1;
    }
    return status;
}

} // namespace tools
