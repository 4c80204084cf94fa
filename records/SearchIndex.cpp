// SPDX-License-Identifier: GPL-2.0-or-later
// The client search's trigram index in cust.db: its tables, its triggers, and how a search uses it.
#include "records/SearchIndex.h"

#include "records/Log.h"
#include "records/SqlCipherDb.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>
#include <vector>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace records {

namespace {

// The pieces of one field as the triggers and the search take them: substr and length count
// characters, and lower() is the library's own (ASCII letters), the same function on both sides
// whatever the library was built with. The fields are at most 30 characters (their CHECKs); the
// positions reach well past that.
QString grams(int col, const char *row)
{
    const QString field = QLatin1String(col == 0 ? "C_No" : "C_Name");
    return QStringLiteral("SELECT %1, lower(substr(%2.%3, p, 3)), %2.C_Id FROM cust_gram_pos "
                          "WHERE p <= length(%2.%3) - 2")
        .arg(col)
        .arg(QLatin1String(row), field);
}

QString insertGrams(int col)
{
    return QStringLiteral("INSERT OR IGNORE INTO cust_gram (col, gram, c_id) %1;").arg(grams(col, "new"));
}

// By its key, piece by piece: the table has no index on c_id alone.
QString deleteGrams(int col)
{
    const QString field = QLatin1String(col == 0 ? "C_No" : "C_Name");
    return QStringLiteral("DELETE FROM cust_gram WHERE col = %1 AND c_id = old.C_Id AND gram IN "
                          "(SELECT lower(substr(old.%2, p, 3)) FROM cust_gram_pos "
                          "WHERE p <= length(old.%2) - 2);")
        .arg(col)
        .arg(field);
}

const struct {
    const char *kind;
    const char *name;
} kIndexObjects[] = {{"TABLE", "cust_gram"},          {"TABLE", "cust_gram_pos"},
                     {"TRIGGER", "cust_gram_insert"}, {"TRIGGER", "cust_gram_update"},
                     {"TRIGGER", "cust_gram_delete"}};

// Splits a LIKE pattern (no escape character: % and _ are always wildcards) into its literal
// runs.
QStringList literalRuns(const QString &pattern)
{
    QStringList runs;
    QString run;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            if (!run.isEmpty())
                runs << std::exchange(run, QString());
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

struct Counted {
    QString gram;
    int count = 0;
};

// The pieces of a pattern, rarest first, each counted up to one more than the rarest so far
// (and never past the limit): counting stops as soon as a piece is known not to be the rarest.
std::vector<Counted> rarestGrams(SqlCipherDb &db, int col, const QString &pattern)
{
    Statement &split = db.cached(QStringLiteral(
        "SELECT DISTINCT lower(substr(?1, p, 3)) FROM cust_gram_pos WHERE p <= length(?1) - 2"));
    QStringList pieces;
    for (const QString &run : literalRuns(pattern)) {
        split.bind(1, run);
        try {
            while (split.step()) {
                const QString g = split.column(0, FieldType::String).toString();
                if (!pieces.contains(g))
                    pieces << g;
            }
        } catch (...) {
            split.reset();
            throw;
        }
        split.reset();
    }
    Statement &count = db.cached(QStringLiteral(
        "SELECT count(*) FROM (SELECT 1 FROM cust_gram WHERE col = ?1 AND gram = ?2 LIMIT ?3)"));
    std::vector<Counted> counted;
    int rarest = kIndexedSearchCandidates + 1;
    for (const QString &g : pieces) {
        count.bind(1, col);
        count.bind(2, g);
        count.bind(3, rarest);
        int n = 0;
        try {
            if (count.step())
                n = count.column(0, FieldType::Integer).toInt();
        } catch (...) {
            count.reset();
            throw;
        }
        count.reset();
        counted.push_back({g, n});
        rarest = std::min(rarest, n);
        if (rarest == 0)
            break;
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted &a, const Counted &b) { return a.count < b.count; });
    return counted;
}

QStringList firstThree(const std::vector<Counted> &counted)
{
    QStringList out;
    for (size_t i = 0; i < 3; ++i)
        out << counted[std::min(i, counted.size() - 1)].gram;
    return out;
}

} // namespace

QString searchIndexSchema()
{
    QStringList sql;
    sql << QStringLiteral("CREATE TABLE cust_gram_pos (p INTEGER PRIMARY KEY)")
        << QStringLiteral("WITH RECURSIVE n(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM n WHERE p < 64) "
                          "INSERT INTO cust_gram_pos SELECT p FROM n")
        << QStringLiteral("CREATE TABLE cust_gram (col INTEGER NOT NULL, gram TEXT NOT NULL, "
                          "c_id INTEGER NOT NULL, PRIMARY KEY (col, gram, c_id)) WITHOUT ROWID")
        << QStringLiteral("CREATE TRIGGER cust_gram_insert AFTER INSERT ON cust BEGIN %1 %2 END")
               .arg(insertGrams(0), insertGrams(1))
        // Saving a client writes every field: the pieces change only with number, name or id.
        << QStringLiteral("CREATE TRIGGER cust_gram_update AFTER UPDATE OF C_No, C_Name, C_Id ON cust "
                          "WHEN old.C_No IS NOT new.C_No OR old.C_Name IS NOT new.C_Name "
                          "OR old.C_Id IS NOT new.C_Id BEGIN %1 %2 %3 %4 END")
               .arg(deleteGrams(0), deleteGrams(1), insertGrams(0), insertGrams(1))
        << QStringLiteral("CREATE TRIGGER cust_gram_delete AFTER DELETE ON cust BEGIN %1 %2 END")
               .arg(deleteGrams(0), deleteGrams(1));
    return sql.join(QStringLiteral(";\n"));
}

bool ensureSearchIndex(sqlite3 *db)
{
    int present = 0;
    {
        Statement st(db, QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name IN "
                                        "('cust_gram', 'cust_gram_pos', 'cust_gram_insert', "
                                        "'cust_gram_update', 'cust_gram_delete')"));
        if (st.step())
            present = st.column(0, FieldType::Integer).toInt();
    }
    if (present == int(std::size(kIndexObjects)))
        return true;
    QElapsedTimer timer;
    timer.start();
    // A part of it left alone (a trigger dropped by hand) would answer wrongly: made anew whole.
    QString sql = QStringLiteral("BEGIN IMMEDIATE;");
    for (const auto &object : kIndexObjects)
        sql += QStringLiteral("DROP %1 IF EXISTS main.%2;")
                   .arg(QLatin1String(object.kind), QLatin1String(object.name));
    sql += searchIndexSchema() + QLatin1Char(';');
    // In key order, so that the table is written page after page.
    sql += QStringLiteral("INSERT INTO cust_gram (col, gram, c_id) SELECT DISTINCT col, gram, c_id FROM ("
                          "SELECT 0 AS col, lower(substr(C_No, p, 3)) AS gram, C_Id AS c_id "
                          "FROM cust JOIN cust_gram_pos ON p <= length(C_No) - 2 UNION ALL "
                          "SELECT 1, lower(substr(C_Name, p, 3)), C_Id "
                          "FROM cust JOIN cust_gram_pos ON p <= length(C_Name) - 2) ORDER BY 1, 2, 3;"
                          "COMMIT;");
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        qCWarning(lcRecords) << "cust.db: the search index cannot be made; searches read every client:"
                             << (error ? error : "");
        sqlite3_free(error);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    qCInfo(lcRecords) << "cust.db: search index made in" << timer.elapsed() << "ms";
    return true;
}

std::optional<SearchGrams> indexedSearch(SqlCipherDb &db, const QString &noPattern,
                                         const QString &namePattern)
{
    if (!db.hasSearchIndex())
        return std::nullopt;
    const std::vector<Counted> no = rarestGrams(db, 0, noPattern);
    if (no.empty())
        return std::nullopt;
    const std::vector<Counted> name = rarestGrams(db, 1, namePattern);
    if (name.empty() || no.front().count + name.front().count > kIndexedSearchCandidates)
        return std::nullopt;
    return SearchGrams{firstThree(no), firstThree(name)};
}

} // namespace records
