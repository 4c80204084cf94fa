// SPDX-License-Identifier: GPL-2.0-or-later
// Cursor-style data-sets over the tables: a table with an optional master/detail link, and a query.
#include "records/DataSet.h"

#include "records/DateFormats.h"

#include <algorithm>

using records::DbError;
using records::FieldType;

namespace {

bool isNumeric(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::SmallInt || type == FieldType::AutoInc;
}

// The value as the field stores it: int, QDate or QString; null stays null.
QVariant coerce(const TFieldDef &def, const QVariant &value)
{
    // An invalid or null input becomes an invalid QVariant for every field type, so clearing a
    // field always stores null rather than 0 or "".
    if (!value.isValid() || value.isNull())
        return {};
    if (isNumeric(def.type)) {
        bool ok = false;
        // Numbers are parsed as 64-bit with the ok flag, so "12" gives 12 while "12a" or "" raises
        // DbError naming the field.
        const qlonglong n = value.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' is not a valid number for %2")
                              .arg(value.toString(), def.name));
        return QVariant(int(n));
    }
    if (def.type == FieldType::Date) {
        // A QDateTime keeps only its date part; a QDate is taken as is, and text is tried first in
        // ISO form.
        if (value.typeId() == QMetaType::QDateTime)
            return QVariant(value.toDateTime().date());
        QDate d = value.typeId() == QMetaType::QDate
                      ? value.toDate()
                      : QDate::fromString(value.toString(), Qt::ISODate);
        // The slash form (year/month/day) is tried only for text; a QDate that is itself invalid
        // goes straight to the error.
        if (!d.isValid() && value.typeId() != QMetaType::QDate)
            d = QDate::fromString(value.toString(), QStringLiteral("yyyy/MM/dd"));
        if (!d.isValid())
            throw DbError(QStringLiteral("'%1' is not a valid date for %2")
                              .arg(value.toString(), def.name));
        return QVariant(d);
    }
    // Every other type is stored as text, so the number 7 given to a String field becomes "7".
    return QVariant(value.toString());
}

// Compares a stored value with a value already passed through coerce; null matches only null, and
// numbers compare as 64-bit integers so int and qlonglong variants of the same number are equal.
bool sameValue(const TFieldDef &def, const QVariant &stored, const QVariant &wanted)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool wantedNull = !wanted.isValid() || wanted.isNull();
    if (storedNull || wantedNull)
        return storedNull && wantedNull;
    if (isNumeric(def.type))
        return stored.toLongLong() == wanted.toLongLong();
    if (def.type == FieldType::Date)
        return stored.toDate() == wanted.toDate();
    return stored.toString() == wanted.toString();
}

// Reads one row (rowid first when withRowid) and resets the statement, so that no read stays
// open on the files.
bool readRow(records::Statement &st, const std::vector<TFieldDef> &fields, bool withRowid,
             qint64 *rowid, QVariantList *row)
{
    const bool found = st.step();
    if (found) {
        // With withRowid the rowid is column 0, so field i is read from column i + 1.
        const int first = withRowid ? 1 : 0;
        if (withRowid)
            *rowid = st.column(0, FieldType::Integer).toLongLong();
        // The row and rowid are only written when a row was found, so on a miss the caller's
        // previous values stay untouched.
        row->clear();
        for (size_t i = 0; i < fields.size(); ++i)
            row->append(st.column(first + int(i), fields[i].type));
    }
    st.reset();
    return found;
}

} // namespace

// ---- TField ----

QString TField::FieldName() const
{
    // FieldDef uses std::vector::at, so a TField with an index outside the data-set's fields
    // throws std::out_of_range rather than DbError.
    return dataSet_->FieldDef(index_).name;
}

int TField::Size() const
{
    return dataSet_->FieldDef(index_).size;
}

QVariant TField::Value() const
{
    // Goes through TDataSet::value, which throws when the data-set is closed and reads the edit
    // buffer while a row is being edited.
    return dataSet_->value(index_);
}

bool TField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

QString TField::AsString() const
{
    const QVariant v = Value();
    // Dates are formatted by records::DateText rather than by QVariant's own conversion, so all
    // views show the same date form.
    if (v.typeId() == QMetaType::QDate)
        return records::DateText(v.toDate());
    return v.isNull() ? QString() : v.toString();
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    // A null gives 0; text that is not a number also gives 0 because QVariant::toInt returns 0 on
    // failure.
    return v.isNull() ? 0 : v.toInt();
}

QDate TField::AsDate() const
{
    return Value().toDate();
}

void TField::SetValue(const QVariant &value) const
{
    // All checks happen in TDataSet::setValue: the state, AutoInc fields, coercion to the field
    // type and the width limit.
    dataSet_->setValue(index_, value);
}

// ---- TDataSet ----

TDataSet::TDataSet(records::SqlCipherDb *db, QObject *parent) : QObject(parent), db_(db) {}

TDataSet::~TDataSet() = default;

void TDataSet::requireActive() const
{
    if (!Active())
        throw DbError(QStringLiteral("%1: the data-set is closed").arg(objectName()));
}

void TDataSet::requireBrowse() const
{
    requireActive();
    if (state_ != TDataSetState::Browse)
        throw DbError(QStringLiteral("%1: a row is being edited").arg(objectName()));
}

void TDataSet::scrolled()
{
    // AfterScroll is only emitted from here, so every cursor move reaches listeners the same way.
    Q_EMIT AfterScroll(this);
}

void TDataSet::Open()
{
    // Opening an open data-set does nothing and emits no signals.
    if (Active())
        return;
    // state_ only becomes Browse after doOpen returns, so if doOpen throws the data-set stays
    // Inactive.
    doOpen();
    state_ = TDataSetState::Browse;
    // DataChanged comes before AfterScroll; a detail TTable is connected to both, so it
    // repositions twice when its master opens.
    Q_EMIT DataChanged(this);
    scrolled();
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // A pending edit buffer is dropped here, not posted.
    doClose();
    current_.clear();
    buffer_.clear();
    state_ = TDataSetState::Inactive;
    eof_ = bof_ = true;
    Q_EMIT DataChanged(this);
}

// Moving away from an edited row keeps what was typed: the row is posted first.
void TDataSet::leaveEdit()
{
    // If the implicit Post throws, the move that called leaveEdit does not happen and the row
    // stays in edit.
    requireActive();
    if (state_ != TDataSetState::Browse)
        Post();
}

void TDataSet::First()
{
    leaveEdit();
    doFirst();
    // AfterScroll is emitted even when the data-set is empty and nothing was found.
    scrolled();
}

void TDataSet::Last()
{
    leaveEdit();
    doLast();
    scrolled();
}

void TDataSet::Next()
{
    leaveEdit();
    // At the end nothing moves and no AfterScroll is emitted; the implementation only sets Eof.
    if (doNext())
        scrolled();
}

void TDataSet::Prior()
{
    leaveEdit();
    if (doPrior())
        scrolled();
}

int TDataSet::FieldIndex(const QString &name) const
{
    // A linear search; with duplicate names the first one wins.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

TField TDataSet::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw DbError(QStringLiteral("%1: no field number %2").arg(objectName()).arg(index));
    return TField(this, index);
}

TField TDataSet::FieldByName(const QString &name)
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(objectName(), name));
    return TField(this, index);
}

bool TDataSet::Locate(const QString &keyFields, const QVariantList &keyValues)
{
    leaveEdit();
    // Empty parts are skipped and names are trimmed at lookup, so "a; ;b" and "a;b" both name two
    // fields.
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The counts must match, e.g. "a;b" with one value throws before any search.
    if (names.isEmpty() || names.size() != keyValues.size())
        throw DbError(QStringLiteral("%1: %2 fields to locate but %3 values")
                          .arg(objectName()).arg(names.size()).arg(keyValues.size()));
    std::vector<int> indexes;
    QVariantList values;
    for (int i = 0; i < names.size(); ++i) {
        const int index = FieldIndex(names[i].trimmed());
        if (index < 0)
            throw DbError(QStringLiteral("%1: field '%2' not found").arg(objectName(), names[i]));
        indexes.push_back(index);
        // Each value is coerced to its field's type, so "42" finds 42 in an Integer field; a value
        // that cannot be coerced throws before the search runs.
        values.append(coerce(fields_[size_t(index)], keyValues[i]));
    }
    if (!doLocate(indexes, values))
        return false;
    // A found row is never at either end in the Eof/Bof sense, even if it is the first or last.
    eof_ = bof_ = false;
    scrolled();
    return true;
}

void TDataSet::Append()
{
    // A pending edit is posted before the read-only check, so the check only concerns the new row.
    leaveEdit();
    if (readOnly())
        throw DbError(QStringLiteral("%1 is read-only").arg(objectName()));
    buffer_.clear();
    // The buffer gets one entry per field from defaultValue, which for a detail TTable fills the
    // detail field with the master's current value.
    for (int i = 0; i < FieldCount(); ++i)
        buffer_.append(defaultValue(i));
    // current_ is left as it was and no AfterScroll is sent until Post makes the new row current.
    state_ = TDataSetState::Insert;
    Q_EMIT DataChanged(this);
}

void TDataSet::Edit()
{
    requireActive();
    if (readOnly())
        throw DbError(QStringLiteral("%1 is read-only").arg(objectName()));
    // Calling Edit again while editing keeps the values typed so far.
    if (state_ != TDataSetState::Browse)
        return;
    // With no current row there is nothing to edit, so a new row is started instead.
    if (current_.isEmpty()) {
        Append();
        return;
    }
    buffer_ = current_;
    state_ = TDataSetState::Edit;
}

void TDataSet::Post()
{
    requireActive();
    if (state_ == TDataSetState::Browse)
        throw DbError(QStringLiteral("%1: no row is being edited").arg(objectName()));
    // If doPost throws, state_ and buffer_ are kept, so the caller can correct a value and Post
    // again or Cancel.
    doPost(state_ == TDataSetState::Insert);
    buffer_.clear();
    state_ = TDataSetState::Browse;
    // The posted row is the current one, so neither Eof nor Bof holds.
    eof_ = bof_ = false;
    Q_EMIT DataChanged(this);
    scrolled();
}

void TDataSet::Cancel()
{
    // Cancel never changes current_, so it emits no AfterScroll.
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        return;
    buffer_.clear();
    state_ = TDataSetState::Browse;
    Q_EMIT DataChanged(this);
}

void TDataSet::Delete()
{
    requireActive();
    if (readOnly())
        throw DbError(QStringLiteral("%1 is read-only").arg(objectName()));
    // Deleting a row that was never posted only discards it; nothing reaches the database.
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    // An edit in progress is discarded, not posted, before the current row is deleted.
    Cancel();
    if (current_.isEmpty())
        throw DbError(QStringLiteral("%1: there is no row to delete").arg(objectName()));
    try {
        records::Transaction transaction(*db_);
        // BeforeDelete runs in the same transaction as doDelete, so writes it makes commit or roll
        // back together with the delete.
        if (BeforeDelete)
            BeforeDelete(this);
        doDelete();
        transaction.commit();
    } catch (...) {
        // The rollback has put the rows back; show them again as they are.
        try {
            // Only a DbError from the refresh is swallowed; the original exception is rethrown
            // below.
            doRefresh();
        } catch (const DbError &) {
            // The first failure is the one worth reporting.
        }
        Q_EMIT DataChanged(this);
        scrolled();
        throw;
    }
    Q_EMIT DataChanged(this);
    scrolled();
}

QVariant TDataSet::value(int index) const
{
    requireActive();
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert)
        return buffer_.value(index);
    // QVariantList::value returns a null QVariant for an index out of range, so an empty current_
    // reads as null in every field.
    return current_.value(index);
}

void TDataSet::setValue(int index, const QVariant &value)
{
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw DbError(QStringLiteral("%1: not in edit mode").arg(objectName()));
    const TFieldDef &def = fields_.at(size_t(index));
    // AutoInc values come from the database and are never written by the caller.
    if (def.type == FieldType::AutoInc)
        throw DbError(QStringLiteral("%1 is read-only").arg(def.name));
    // Coercion comes before the width check, so a number given for a String field is measured as
    // its decimal text.
    const QVariant v = coerce(def, value);
    if (def.size > 0 && !v.isNull()) {
        // Counted in characters, as the operator typed them.
        const qsizetype length = v.toString().toUcs4().size();
        if (length > def.size)
            throw DbError(QStringLiteral("%1 takes at most %2 characters (%3 given)")
                              .arg(def.name).arg(def.size).arg(length));
    }
    // buffer_ has FieldCount entries, filled by Append or copied from the current row by Edit.
    buffer_[index] = v;
}

// ---- TTable ----

TTable::TTable(records::SqlCipherDb *db, const QString &tableName, std::vector<TFieldDef> fields,
               const QStringList &orderFields, QObject *parent)
    : TDataSet(db, parent), table_(tableName), order_(orderFields)
{
    // fields_ must be set before FieldIndex can resolve the order fields below.
    fields_ = std::move(fields);
    for (const QString &name : order_) {
        const int index = FieldIndex(name);
        // Every order field must be one of the table's fields.
        Q_ASSERT(index >= 0);
        orderIndex_.push_back(index);
    }
    // Without a master the key is exactly the order fields.
    updateKey();
    // rowid is selected first, matching readRow's withRowid layout; for fields a, b this gives
    // "SELECT rowid, a, b FROM t".
    QStringList columns{QStringLiteral("rowid")};
    for (const TFieldDef &f : fields_)
        columns << f.name;
    select_ = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1String(", ")), table_);
}

void TTable::SetMaster(TDataSet *master, const QString &masterField, const QString &detailField)
{
    // Connections from a previous master are dropped, so relinking never follows two masters.
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    masterField_ = masterField;
    // The detail field is resolved once here; the master field is looked up by name each time
    // defaultValue runs.
    detailIndex_ = FieldIndex(detailField);
    Q_ASSERT(detailIndex_ >= 0);
    updateKey();
    if (master_) {
        // Linking does not reposition the table; it follows the master at the master's next move
        // or data change.
        connect(master_, &TDataSet::AfterScroll, this, &TTable::masterMoved);
        connect(master_, &TDataSet::DataChanged, this, &TTable::masterMoved);
    }
}

// The order fields that still vary among the rows shown: with a master, the detail field is the
// same in every row, and leaving it out lets the detail index (detail field, rowid) serve each
// step as one seek instead of a sort of all the master row's details.
void TTable::updateKey()
{
    keyIndex_.clear();
    for (int index : orderIndex_)
        if (!master_ || index != detailIndex_)
            keyIndex_.push_back(index);
}

// The rows are ordered by the order fields, then rowid; a missing value sorts first.
QString TTable::keyExpr(int orderPos) const
{
    // The position just past the key fields is the rowid tie-breaker; with two key fields,
    // positions 0 and 1 are fields and 2 is rowid.
    if (orderPos == int(keyIndex_.size()))
        return QStringLiteral("rowid");
    const TFieldDef &def = fields_[size_t(keyIndex_[size_t(orderPos)])];
    // Text and date fields fall back to '', so a missing value sorts together with empty text.
    return isNumeric(def.type) ? QStringLiteral("coalesce(%1, -9223372036854775807)").arg(def.name)
                               : QStringLiteral("coalesce(%1, '')").arg(def.name);
}

QVariantList TTable::keyOf() const
{
    // Builds the current row's key in keyExpr's order, with nulls replaced by the same substitutes
    // so the SQL row-value comparison in fetchAround agrees with the ORDER BY; needs a current
    // row.
    QVariantList key;
    for (int index : keyIndex_) {
        const QVariant v = current_.value(index);
        const TFieldDef &def = fields_[size_t(index)];
        if (v.isNull())
            key.append(isNumeric(def.type) ? QVariant(qlonglong(-9223372036854775807LL))
                                           : QVariant(QString()));
        else
            key.append(v);
    }
    key.append(rowid_);
    return key;
}

bool TTable::fetchOne(const QString &where, const QVariantList &args, bool descending,
                      bool withMaster)
{
    QStringList order;
    // The loop runs to keyIndex_.size() inclusive so rowid ends the ORDER BY, and DESC is applied
    // to every term.
    for (int i = 0; i <= int(keyIndex_.size()); ++i)
        order << keyExpr(i) + (descending ? QLatin1String(" DESC") : QLatin1String(""));
    // The caller's condition is wrapped in parentheses so an OR inside it cannot escape the master
    // filter added next.
    QString sql = select_ + QStringLiteral(" WHERE (") + where + QLatin1Char(')');
    if (withMaster && master_)
        sql += QStringLiteral(" AND %1 = :master").arg(fields_[size_t(detailIndex_)].name);
    sql += QStringLiteral(" ORDER BY ") + order.join(QLatin1String(", ")) + QStringLiteral(" LIMIT 1");

    // Statements are cached by SQL text, so each distinct where/order combination is prepared once
    // and reused.
    records::Statement &st = db_->cached(sql);
    // Positional binding starts at 1, matching the ?1, ?2 marks written by fetchAround, doLocate
    // and doPost.
    for (int i = 0; i < args.size(); ++i)
        st.bind(i + 1, args[i]);
    // The master value is the master's current field value; with the master closed it is null, and
    // "= NULL" matches no row.
    if (withMaster && master_)
        st.bind(QStringLiteral("master"), defaultValue(detailIndex_));
    qint64 rowid = 0;
    QVariantList row;
    // On a miss current_ and rowid_ keep the previous row, which doNext and doPrior rely on to
    // stay put.
    if (!readRow(st, fields_, true, &rowid, &row))
        return false;
    rowid_ = rowid;
    current_ = row;
    return true;
}

bool TTable::fetchAround(const QVariantList &key, bool after)
{
    // For key (name, rowid) going forward this builds "(coalesce(name, ''), rowid) > (?1, ?2)"
    // with ascending order and LIMIT 1, i.e. the next row; backward uses "<" with descending
    // order.
    QStringList exprs, marks;
    for (int i = 0; i < key.size(); ++i) {
        exprs << keyExpr(i);
        marks << QStringLiteral("?%1").arg(i + 1);
    }
    const QString where = QStringLiteral("(%1) %2 (%3)")
                              .arg(exprs.join(QLatin1String(", ")),
                                   after ? QLatin1String(">") : QLatin1String("<"),
                                   marks.join(QLatin1String(", ")));
    return fetchOne(where, key, !after);
}

QVariant TTable::defaultValue(int index) const
{
    // A new detail row belongs to the master's current row.
    if (master_ && index == detailIndex_ && master_->Active())
        return master_->FieldByName(masterField_).Value();
    return {};
}

void TTable::masterMoved()
{
    // A closed detail ignores its master's moves.
    if (!Active())
        return;
    // The pending edit is posted before following, so it lands under the master row it was typed
    // for, whose value the buffer already holds.
    if (State() != TDataSetState::Browse)
        Post();
    // After each master move or change the detail shows the first of the new master row's details.
    doFirst();
    Q_EMIT DataChanged(this);
    scrolled();
}

void TTable::doOpen()
{
    rowid_ = 0;
    doFirst();
}

void TTable::doClose()
{
    rowid_ = 0;
}

void TTable::doFirst()
{
    // The condition "1" selects all rows, leaving only the master filter.
    const bool found = fetchOne(QStringLiteral("1"), {}, false);
    // Clearing lets Eof, Edit and Delete see that there is no row.
    if (!found)
        current_.clear();
    bof_ = true;
    eof_ = !found;
}

void TTable::doLast()
{
    const bool found = fetchOne(QStringLiteral("1"), {}, true);
    if (!found)
        current_.clear();
    eof_ = true;
    bof_ = !found;
}

bool TTable::doNext()
{
    // With no current row there is no key to continue from, so Next just sets Eof without a query.
    if (current_.isEmpty() || !fetchAround(keyOf(), true)) {
        eof_ = true;
        return false;
    }
    eof_ = bof_ = false;
    return true;
}

bool TTable::doPrior()
{
    // On a miss the cursor stays on the first row and only Bof is set.
    if (current_.isEmpty() || !fetchAround(keyOf(), false)) {
        bof_ = true;
        return false;
    }
    eof_ = bof_ = false;
    return true;
}

bool TTable::doLocate(const std::vector<int> &fields, const QVariantList &values)
{
    QStringList terms;
    for (size_t i = 0; i < fields.size(); ++i)
        terms << QStringLiteral("%1 IS ?%2").arg(fields_[size_t(fields[i])].name).arg(i + 1);
    return fetchOne(terms.join(QLatin1String(" AND ")), values, false);
}

void TTable::doPost(bool inserting)
{
    QStringList names, marks, sets;
    QVariantList args;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // AutoInc fields are left out of both INSERT and UPDATE, so the database keeps assigning
        // them.
        if (fields_[i].type == FieldType::AutoInc)
            continue;
        args << buffer_.value(int(i));
        names << fields_[i].name;
        // Marks are numbered from the args actually added, so they stay dense when AutoInc fields
        // are skipped; id (AutoInc), a, b give ?1, ?2.
        marks << QStringLiteral("?%1").arg(args.size());
        sets << fields_[i].name + QStringLiteral(" = ") + marks.last();
    }
    const QString sql =
        inserting ? QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table_, names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")))
                  : QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                        .arg(table_, sets.join(QLatin1String(", ")))
                        .arg(args.size() + 1);
    if (!inserting)
        args << rowid_;
    records::Statement &st = db_->cached(sql);
    for (int i = 0; i < args.size(); ++i)
        st.bind(i + 1, args[i]);
    st.step();
    st.reset();
    // An insert's rowid comes from the connection's last insert; an update keeps the current
    // rowid.
    const qint64 rowid = inserting ? db_->lastInsertRowId() : rowid_;
    // The posted row stays current even when it does not belong to the master's row.
    if (!fetchOne(QStringLiteral("rowid = ?1"), {rowid}, false, false))
        throw DbError(QStringLiteral("%1: the posted row cannot be read back").arg(table_));
}

void TTable::doDelete()
{
    // The key is taken before the delete because afterwards the row cannot be read, yet its key
    // still finds the neighbours.
    const QVariantList key = keyOf();
    records::Statement &st = db_->cached(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(table_));
    st.bind(1, rowid_);
    st.step();
    st.reset();
    // The next row in key order is preferred, then the previous one; with neither the table is
    // empty.
    if (fetchAround(key, true)) {
        eof_ = bof_ = false;
    } else if (fetchAround(key, false)) {
        eof_ = bof_ = false;
    } else {
        current_.clear();
        rowid_ = 0;
        eof_ = bof_ = true;
    }
}

void TTable::DeleteAll()
{
    // A pending edit is posted first, so that row is deleted too when it falls under the filter.
    leaveEdit();
    QString sql = QStringLiteral("DELETE FROM %1").arg(table_);
    // With a master only its current row's details go; with the master closed the bound null
    // matches nothing and no row is deleted.
    if (master_)
        sql += QStringLiteral(" WHERE %1 = :master").arg(fields_[size_t(detailIndex_)].name);
    records::Statement &st = db_->cached(sql);
    if (master_)
        st.bind(QStringLiteral("master"), defaultValue(detailIndex_));
    st.step();
    st.reset();
    // No transaction is started here, unlike Delete, and BeforeDelete is not called.
    doFirst();
    Q_EMIT DataChanged(this);
    scrolled();
}

void TTable::doRefresh()
{
    // Nothing is read while the data-set or the connection is closed.
    if (!Active() || !db_->isOpen())
        return;
    // The current row is re-read by rowid under the master filter; if it is gone, the cursor falls
    // back to the first row.
    if (current_.isEmpty() || !fetchOne(QStringLiteral("rowid = ?1"), {rowid_}, false))
        doFirst();
}

int TTable::RecordCount()
{
    if (!Active())
        return 0;
    // Counted by SQL on each call, with the same master filter as the rows shown.
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(table_);
    if (master_)
        sql += QStringLiteral(" WHERE %1 = :master").arg(fields_[size_t(detailIndex_)].name);
    records::Statement &st = db_->cached(sql);
    if (master_)
        st.bind(QStringLiteral("master"), defaultValue(detailIndex_));
    const int count = st.step() ? st.column(0, FieldType::Integer).toInt() : 0;
    st.reset();
    return count;
}

// ---- TQuery ----

TQuery::TQuery(records::SqlCipherDb *db, QObject *parent) : TDataSet(db, parent) {}

namespace {

// Adds the parameters of text that params lacks: the ":name" words outside quoted text, each
// once, in order.
void addParams(const QString &text, std::vector<TParam> &params)
{
    // quote holds the opening quote character while inside quoted text; a doubled quote closes and
    // reopens, so 'it''s' stays quoted.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':') || i + 1 >= text.size())
            continue;
        qsizetype end = i + 1;
        // A name is letters, digits and underscores: ":cust_id," yields "cust_id", while ": " or a
        // trailing ':' yields nothing.
        while (end < text.size() && (text[end].isLetterOrNumber() || text[end] == QLatin1Char('_')))
            ++end;
        if (end == i + 1)
            continue;
        const QString name = text.mid(i + 1, end - i - 1);
        // Names are matched case-insensitively, so ":Id" and ":id" make one parameter with the
        // first spelling.
        const bool known = std::any_of(params.begin(), params.end(), [&](const TParam &p) {
            return p.Name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            params.push_back(TParam{name, QVariant()});
        // Resumes after the name so its letters are not scanned again.
        i = end - 1;
    }
}

} // namespace

void TQuery::SetSQL(const QStringList &lines)
{
    // Any values set earlier are lost because the parameter list is rebuilt from scratch; field
    // definitions return only when the query reopens.
    Close();
    sql_ = lines;
    fields_.clear();
    std::vector<TParam> params;
    addParams(SQLText(), params);
    params_ = std::move(params);
}

TParam &TQuery::ParamByName(const QString &name)
{
    // The returned reference points into params_ and becomes invalid when SetSQL or SetPaging
    // changes the list.
    for (TParam &p : params_) {
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    throw DbError(QStringLiteral("%1: parameter '%2' not found").arg(objectName(), name));
}

void TQuery::SetPaging(const QString &selectWhere, const QStringList &keyFields, int pageRows)
{
    Close();
    pagedSelect_ = selectWhere;
    // Parameters are added to the existing list, so values already set are kept.
    addParams(selectWhere, params_);
    keyFields_ = keyFields;
    // A page holds at least one row; 0 or a negative count gives 1.
    pageRows_ = std::max(1, pageRows);
}

// One page of the paged form: the rows after the key values of the last row read (none for the
// first page). Row values use the key index; a missing value needs the spelled-out form.
QString TQuery::pageSql(const QVariantList &after, int rows) const
{
    // For key fields (a, id) after a non-null last row this gives "<select> AND ((a, id) >
    // (:vxkey0, :vxkey1)) ORDER BY a, id LIMIT <rows>".
    QString sql = pagedSelect_;
    if (!after.isEmpty()) {
        const bool anyNull = std::any_of(after.begin(), after.end(),
                                         [](const QVariant &v) { return v.isNull(); });
        QString condition;
        if (!anyNull) {
            QStringList marks;
            for (int i = 0; i < keyFields_.size(); ++i)
                marks << QStringLiteral(":vxkey%1").arg(i);
            condition = QStringLiteral("(%1) > (%2)")
                            .arg(keyFields_.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        } else {
            // From the last field outwards: "after" on fields i.. given equal fields before i.
            for (int i = int(keyFields_.size()) - 1; i >= 0; --i) {
                const QString &f = keyFields_[i];
                const QString mark = QStringLiteral(":vxkey%1").arg(i);
                if (condition.isEmpty())
                    condition = after[i].isNull() ? QStringLiteral("%1 IS NOT NULL").arg(f)
                                                  : QStringLiteral("%1 > %2").arg(f, mark);
                else if (after[i].isNull())
                    condition = QStringLiteral("(%1 IS NULL AND (%2)) OR %1 IS NOT NULL")
                                    .arg(f, condition);
                else
                    condition = QStringLiteral("%1 > %2 OR (%1 = %2 AND (%3))").arg(f, mark, condition);
            }
        }
        // Joined with AND, so pagedSelect_ has to end in a WHERE condition.
        sql += QStringLiteral(" AND (%1)").arg(condition);
    }
    // The page size is written into the text, so each size yields its own cached statement.
    return sql + QStringLiteral(" ORDER BY %1 LIMIT %2")
                     .arg(keyFields_.join(QLatin1String(", ")))
                     .arg(rows);
}

void TQuery::OpenRows(std::vector<TFieldDef> fields, TRowFeed feed, int pageRows)
{
    Close();
    feedFields_ = std::move(fields);
    feed_ = std::move(feed);
    pageRows_ = std::max(1, pageRows);
    try {
        Open();
    } catch (...) {
        // The feed is dropped on failure, so a later Open runs the SQL instead.
        feed_ = nullptr;
        throw;
    }
}

void TQuery::doOpen()
{
    if (feed_) {
        fields_ = feedFields_;
        rows_ = feed_(pageRows_);
        // A full page means more may follow: asked for 50 and given 50, the feed is asked again;
        // given 49, it is not.
        more_ = int(rows_.size()) == pageRows_;
        nextPageRows_ = pageRows_;
        row_ = -1;
        current_.clear();
        if (!rows_.empty())
            moveTo(0);
        bof_ = true;
        eof_ = rows_.empty();
        return;
    }
    const bool paged = !pagedSelect_.isEmpty();
    records::Statement &st = db_->cached(paged ? pageSql({}, pageRows_) : SQLText());
    for (const TParam &p : params_)
        st.bind(p.Name, p.Value);
    std::vector<TFieldDef> fields;
    std::vector<QVariantList> rows;
    try {
        // Field definitions come from the statement's columns, with size 0 (no width limit).
        for (int i = 0; i < st.columnCount(); ++i)
            fields.push_back(TFieldDef{st.columnName(i), st.columnType(i), 0});
        while (st.step()) {
            QVariantList row;
            row.reserve(int(fields.size()));
            for (size_t i = 0; i < fields.size(); ++i)
                row.append(st.column(int(i), fields[i].type));
            rows.push_back(std::move(row));
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    fields_ = std::move(fields);
    rows_ = std::move(rows);
    // An unpaged query has read everything, so more_ is false for it.
    more_ = paged && int(rows_.size()) == pageRows_;
    nextPageRows_ = pageRows_;
    if (rows_.empty()) {
        row_ = -1;
        current_.clear();
    } else {
        moveTo(0);
    }
    bof_ = true;
    eof_ = rows_.empty();
}

int TQuery::FetchMore()
{
    // Continuing needs the last row's key values, so an empty result never fetches.
    if (!CanFetchMore() || rows_.empty())
        return 0;
    // A grid scrolled on is likely to go on: each page reads more, up to a limit.
    constexpr int kMaxPageRows = 4096;
    if (feed_) {
        const int rows = nextPageRows_;
        // The next page is four times larger up to the limit: from 50 rows, pages read 50, 200,
        // 800, 3200, then 4096 each.
        nextPageRows_ = std::min(kMaxPageRows, nextPageRows_ * 4);
        std::vector<QVariantList> page = feed_(rows);
        const int added = int(page.size());
        for (QVariantList &row : page)
            rows_.push_back(std::move(row));
        more_ = added == rows;
        if (added > 0)
            Q_EMIT RowsFetched(this);
        return added;
    }
    QVariantList after;
    for (const QString &f : keyFields_) {
        // Key fields are looked up among the result columns, so each must be selected by the paged
        // SQL.
        const int index = FieldIndex(f);
        if (index < 0)
            throw DbError(QStringLiteral("%1: order field '%2' not found").arg(objectName(), f));
        after.append(rows_.back().value(index));
    }
    const int rows = nextPageRows_;
    nextPageRows_ = std::min(kMaxPageRows, nextPageRows_ * 4);
    records::Statement &st = db_->cached(pageSql(after, rows));
    for (const TParam &p : params_)
        st.bind(p.Name, p.Value);
    // Null key values get no binding because pageSql's null form writes IS NULL for them instead
    // of a mark.
    for (int i = 0; i < after.size(); ++i)
        if (!after[i].isNull())
            st.bind(QStringLiteral("vxkey%1").arg(i), after[i]);
    const size_t before = rows_.size();
    try {
        while (st.step()) {
            QVariantList row;
            row.reserve(int(fields_.size()));
            for (size_t i = 0; i < fields_.size(); ++i)
                row.append(st.column(int(i), fields_[i].type));
            rows_.push_back(std::move(row));
        }
    } catch (...) {
        st.reset();
        // A failed page is taken back out, leaving the earlier rows and more_ as they were.
        rows_.resize(before);
        throw;
    }
    st.reset();
    const int added = int(rows_.size() - before);
    more_ = added == rows;
    if (added > 0)
        Q_EMIT RowsFetched(this);
    return added;
}

void TQuery::fetchAll()
{
    // Stops when a fetch adds nothing, even if more_ is still true.
    while (CanFetchMore() && FetchMore() > 0) {
    }
}

int TQuery::RecordCount()
{
    if (!Active())
        return 0;
    // Reads every remaining page first, so the count covers the whole result.
    fetchAll();
    return int(rows_.size());
}

void TQuery::doClose()
{
    // A fed query cannot reopen after Close without another OpenRows.
    feed_ = nullptr;
    rows_.clear();
    row_ = -1;
    more_ = false;
}

void TQuery::moveTo(int row)
{
    row_ = row;
    // No range check here; each caller ensures row is within rows_.
    current_ = rows_[size_t(row)];
}

void TQuery::doFirst()
{
    if (!rows_.empty())
        moveTo(0);
    bof_ = true;
    eof_ = rows_.empty();
}

void TQuery::doLast()
{
    fetchAll();
    if (!rows_.empty())
        moveTo(int(rows_.size()) - 1);
    eof_ = true;
    bof_ = rows_.empty();
}

bool TQuery::doNext()
{
    // Reaching the end of the rows read so far pulls in the next page before deciding Eof.
    if (row_ + 1 >= int(rows_.size()) && CanFetchMore())
        FetchMore();
    if (row_ + 1 >= int(rows_.size())) {
        eof_ = true;
        return false;
    }
    moveTo(row_ + 1);
    eof_ = bof_ = false;
    return true;
}

bool TQuery::doPrior()
{
    // Earlier rows are always held, so moving back never fetches.
    if (row_ <= 0) {
        bof_ = true;
        return false;
    }
    moveTo(row_ - 1);
    eof_ = bof_ = false;
    return true;
}

bool TQuery::doLocate(const std::vector<int> &fields, const QVariantList &values)
{
    // r survives each fetch, so the scan resumes at the first row of the new page; a miss reads
    // every page.
    size_t r = 0;
    do {
        for (; r < rows_.size(); ++r) {
            bool match = true;
            for (size_t i = 0; i < fields.size() && match; ++i) {
                const int f = fields[i];
                match = sameValue(fields_[size_t(f)], rows_[r].value(f), values[int(i)]);
            }
            if (match) {
                moveTo(int(r));
                return true;
            }
        }
    } while (CanFetchMore() && FetchMore() > 0);
    return false;
}

void TQuery::doPost(bool)
{
    // Append, Edit and Delete refuse a query through readOnly before this is reached.
    throw DbError(QStringLiteral("%1 is read-only").arg(objectName()));
}

void TQuery::doDelete()
{
    throw DbError(QStringLiteral("%1 is read-only").arg(objectName()));
}

void TQuery::SetRecNo(int recNo)
{
    requireBrowse();
    // Pages are read until the wanted row is among those held or no more come.
    while (recNo > int(rows_.size()) && CanFetchMore() && FetchMore() > 0) {
    }
    // Out-of-range numbers, e.g. 0, and the current row leave the cursor put and emit nothing.
    if (recNo < 1 || recNo > int(rows_.size()) || recNo == row_ + 1)
        return;
    moveTo(recNo - 1);
    eof_ = bof_ = false;
    scrolled();
}

QVariant TQuery::RowValue(int row, int field) const
{
    // A row not yet read gives null; a field out of range also gives null through
    // QVariantList::value.
    if (row < 0 || row >= int(rows_.size()))
        return {};
    return rows_[size_t(row)].value(field);
}
