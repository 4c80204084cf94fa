// SPDX-License-Identifier: GPL-2.0-or-later
// The client search's trigram index in cust.db: its tables, its triggers, and how a search uses it.
#include "records/SearchIndex.h"

#include "records/Log.h"
#include "records/SqlCipherDb.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace records {

namespace {

// The pieces of one field as the triggers and the search take them: substr and length count
// characters, and lower() is the library's own (ASCII letters), the same function on both sides
// whatever the library was built with. The field is closed by two end marks, so that every
// character starts a piece: a search of one or two characters finds its clients among the
// pieces it begins. The fields are at most 30 characters (their CHECKs); the positions reach
// well past that.
QString pieces(const QString &value)
{
    return QStringLiteral("SELECT lower(substr(%1 || char(1, 1), p, 3)) AS gram FROM cust_gram_pos WHERE p <= length(%1)")
        .arg(value);
}

QString field(int col, const char *row)
{
    return QStringLiteral("%1.%2").arg(QLatin1String(row), QLatin1String(col == 0 ? "C_No" : "C_Name"));
}

QString insertGrams(int col)
{
    const QString value = field(col, "new");
    return QStringLiteral("INSERT OR IGNORE INTO cust_gram (col, gram, c_id) SELECT %1, lower(substr(%2 || "
                          "char(1, 1), p, 3)), new.C_Id FROM cust_gram_pos WHERE p <= length(%2);")
        .arg(col)
        .arg(value);
}

// By its key, piece by piece: the table has no index on c_id alone.
QString deleteGrams(int col)
{
    return QStringLiteral("DELETE FROM cust_gram WHERE col = %1 AND c_id = old.C_Id AND gram IN (%2);")
        .arg(col)
        .arg(pieces(field(col, "old")));
}

// A changed number or name: only the pieces it lost and gained are written, so that a save
// touches few pages of the index (a name keeps most of its pieces through a correction).
QString updateTrigger(int col)
{
    const QString oldValue = field(col, "old"), newValue = field(col, "new");
    const QString moved = QStringLiteral("old.C_Id IS NOT new.C_Id");
    return QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2, C_Id ON cust "
                          "WHEN %3 IS NOT %4 OR %5 BEGIN "
                          "DELETE FROM cust_gram WHERE col = %6 AND c_id = old.C_Id AND gram IN (%7) "
                          "AND (%5 OR gram NOT IN (%8)); "
                          "INSERT OR IGNORE INTO cust_gram (col, gram, c_id) SELECT %6, gram, new.C_Id FROM "
                          "(%8) WHERE %5 OR gram NOT IN (%7); END")
        .arg(QLatin1String(col == 0 ? "cust_gram_update_no" : "cust_gram_update_name"),
             QLatin1String(col == 0 ? "C_No" : "C_Name"), oldValue, newValue, moved)
        .arg(col)
        .arg(pieces(oldValue), pieces(newValue));
}

// The index's objects as they are made; a file whose objects differ (an older layout, a
// trigger dropped or changed by hand) gets the index made anew whole.
struct IndexObject {
    const char *kind;
    const char *name;
    QString sql;
};

std::vector<IndexObject> indexObjects()
{
    return {
        {"TABLE", "cust_gram_pos", QStringLiteral("CREATE TABLE cust_gram_pos (p INTEGER PRIMARY KEY)")},
        {"TABLE", "cust_gram",
         QStringLiteral("CREATE TABLE cust_gram (col INTEGER NOT NULL, gram TEXT NOT NULL, "
                        "c_id INTEGER NOT NULL, PRIMARY KEY (col, gram, c_id)) WITHOUT ROWID")},
        {"TRIGGER", "cust_gram_insert",
         QStringLiteral("CREATE TRIGGER cust_gram_insert AFTER INSERT ON cust BEGIN %1 %2 END")
             .arg(insertGrams(0), insertGrams(1))},
        {"TRIGGER", "cust_gram_update_no", updateTrigger(0)},
        {"TRIGGER", "cust_gram_update_name", updateTrigger(1)},
        {"TRIGGER", "cust_gram_delete",
         QStringLiteral("CREATE TRIGGER cust_gram_delete AFTER DELETE ON cust BEGIN %1 %2 END")
             .arg(deleteGrams(0), deleteGrams(1))},
    };
}

// Objects of earlier layouts, dropped when the index is made anew.
const char *const kRetiredTriggers[] = {"cust_gram_update"};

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

// The first text after every text that begins with prefix, in the order the index keeps its
// pieces (UTF-8 bytes, that is code points): the prefix with its last character one higher.
// Empty when there is none.
QString pastPrefix(const QString &prefix)
{
    QList<uint> points = prefix.toUcs4();
    if (points.isEmpty() || points.last() >= 0x10FFFF)
        return {};
    uint &last = points.last();
    last = last + 1 == 0xD800 ? 0xE000 : last + 1;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
}

struct Counted {
    QString from, to;  // the pieces from..to (exclusive)
    bool prefix = false;  // from is a run of one or two characters, not a whole piece
    int count = 0;
};

// The rows of the index between from and to, counted up to limit.
int countRange(SqlCipherDb &db, int col, const QString &from, const QString &to, int limit)
{
    Statement &count = db.cached(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM cust_gram WHERE col = ?1 "
                                                "AND gram >= ?2 AND gram < ?3 LIMIT ?4)"));
    count.bind(1, col);
    count.bind(2, from);
    count.bind(3, to);
    count.bind(4, limit);
    int n = 0;
    try {
        if (count.step())
            n = count.column(0, FieldType::Integer).toInt();
    } catch (...) {
        count.reset();
        throw;
    }
    count.reset();
    return n;
}

QStringList column(Statement &st, const QString &text)
{
    QStringList out;
    st.bind(1, text);
    try {
        while (st.step())
            out << st.column(0, FieldType::String).toString();
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return out;
}

// What a pattern is looked up by: its three-character pieces when it has a run of three literal
// characters, else the pieces that begin with one of its shorter runs. Rarest first, each
// counted up to one more than the rarest so far (and never past the limit): counting stops as
// soon as a piece is known not to be the rarest. Empty: the pattern has no literal character.
std::vector<Counted> rarestGrams(SqlCipherDb &db, int col, const QString &pattern)
{
    const QStringList runs = literalRuns(pattern);
    const bool pieces =
        std::any_of(runs.begin(), runs.end(), [](const QString &r) { return r.toUcs4().size() >= 3; });
    Statement &split = db.cached(
        pieces ? QStringLiteral("SELECT DISTINCT lower(substr(?1, p, 3)) FROM cust_gram_pos WHERE p <= length(?1) - 2")
               : QStringLiteral("SELECT lower(?1)"));
    QStringList keys;
    for (const QString &run : runs)
        for (const QString &k : column(split, run))
            if (!keys.contains(k))
                keys << k;
    std::vector<Counted> counted;
    int rarest = kIndexedSearchCandidates + 1;
    for (const QString &k : keys) {
        const QString to = pastPrefix(k);
        if (to.isEmpty())
            continue;  // no end to its range: any other piece serves
        const int n = countRange(db, col, k, to, rarest);
        counted.push_back({k, to, !pieces, n});
        rarest = std::min(rarest, n);
        if (rarest == 0)
            break;
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted &a, const Counted &b) { return a.count < b.count; });
    return counted;
}

SearchSide side(const std::vector<Counted> &counted)
{
    SearchSide out;
    out.range = counted.front().prefix;
    if (out.range) {
        out.grams << counted.front().from << counted.front().to;
        return out;
    }
    for (size_t i = 0; i < 3; ++i)
        out.grams << counted[std::min(i, counted.size() - 1)].from;
    return out;
}

} // namespace

QString searchIndexSchema()
{
    QStringList sql;
    for (const IndexObject &object : indexObjects()) {
        sql << object.sql;
        if (std::strcmp(object.name, "cust_gram_pos") == 0)
            sql << QStringLiteral("WITH RECURSIVE n(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM n WHERE p < 64) "
                                  "INSERT INTO cust_gram_pos SELECT p FROM n");
    }
    return sql.join(QStringLiteral(";\n"));
}

bool ensureSearchIndex(sqlite3 *db)
{
    const std::vector<IndexObject> objects = indexObjects();
    int same = 0;
    {
        Statement st(db, QStringLiteral("SELECT name, sql FROM main.sqlite_master WHERE name LIKE 'cust\\_gram%' ESCAPE '\\'"));
        while (st.step()) {
            const QString name = st.column(0, FieldType::String).toString();
            const QString text = st.column(1, FieldType::String).toString();
            same += int(std::any_of(objects.begin(), objects.end(), [&](const IndexObject &o) {
                return name == QLatin1String(o.name) && text == o.sql;
            }));
        }
    }
    if (same == int(objects.size()))
        return true;
    QElapsedTimer timer;
    timer.start();
    // A part of it left alone (a trigger dropped by hand, an older layout) would answer wrongly:
    // made anew whole.
    QString sql = QStringLiteral("BEGIN IMMEDIATE;");
    for (const IndexObject &object : objects)
        sql += QStringLiteral("DROP %1 IF EXISTS main.%2;").arg(QLatin1String(object.kind), QLatin1String(object.name));
    for (const char *retired : kRetiredTriggers)
        sql += QStringLiteral("DROP TRIGGER IF EXISTS main.%1;").arg(QLatin1String(retired));
    sql += searchIndexSchema() + QLatin1Char(';');
    // In key order, so that the table is written page after page.
    sql += QStringLiteral("INSERT INTO cust_gram (col, gram, c_id) SELECT DISTINCT col, gram, c_id FROM ("
                          "SELECT 0 AS col, lower(substr(C_No || char(1, 1), p, 3)) AS gram, C_Id AS c_id "
                          "FROM cust JOIN cust_gram_pos ON p <= length(C_No) UNION ALL "
                          "SELECT 1, lower(substr(C_Name || char(1, 1), p, 3)), C_Id "
                          "FROM cust JOIN cust_gram_pos ON p <= length(C_Name)) ORDER BY 1, 2, 3;"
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
    return SearchGrams{side(no), side(name)};
}

} // namespace records
