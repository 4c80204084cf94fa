// SPDX-License-Identifier: GPL-2.0-or-later
// The client search's trigram index in cust.db: its tables, its triggers, and how a search uses it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace records {

class SqlCipherDb;

// The index is two plain tables beside cust, kept by triggers written in plain SQL, so that
// every program that writes cust.db (an older station, the sqlcipher shell) keeps it too:
//   cust_gram (col, gram, c_id)  one row per distinct three-character piece of a client's
//                                number (col 0) or name (col 1), ASCII letters lowered as LIKE
//                                compares them; the field is closed by two end marks (char 1),
//                                so that each of its characters begins a piece
//   cust_gram_pos (p)            the positions 1..64 the triggers take pieces from
// A client whose number or name contains a text contains every piece of it, so the rows of a
// piece's list are a superset of the matches; the search still applies its LIKE to them. A
// text of one or two characters is the beginning of a piece of every client that contains it.
// The statements that make the empty index (run inside a new cust.db, after its table).
QString searchIndexSchema();

// Makes and fills the index in the connection's main file (cust.db) when it has none, in one
// transaction; true when the index is there afterwards. A file that cannot be written keeps
// working without it (logged once): searches then read every row, as before the index.
bool ensureSearchIndex(sqlite3 *db);

// What a search looks up for one of its two LIKE patterns: the rarest three-character pieces
// of its literal text (three, a piece repeated when there are fewer), or, for a text of one or
// two characters, the range of pieces that begin with it (grams = {from, to}, to excluded).
struct SearchSide {
    bool range = false;
    QStringList grams;
};

struct SearchGrams {
    SearchSide no;
    SearchSide name;
};

// Decides whether a search (the LIKE patterns of number and name, as the data module makes
// them) is answered from the index: when each pattern holds a literal character and the rarest
// piece (or range of pieces) of each lists few clients together (at most
// kIndexedSearchCandidates), so that a few thousand row lookups at most stand in for reading
// the whole table. Otherwise nullopt: the search walks the number order as before, which finds
// a screen of frequent matches at once. Throws DbError.
inline constexpr int kIndexedSearchCandidates = 2000;
std::optional<SearchGrams> indexedSearch(SqlCipherDb &db, const QString &noPattern,
                                         const QString &namePattern);

} // namespace records
