// SPDX-License-Identifier: GPL-2.0-or-later
// Cursor-style data-sets over the tables: a table with an optional master/detail link, and a query.
#pragma once

#include "records/SqlCipherDb.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <vector>

class TDataSet;

// Rows handed over by a record store that is not the tables: at most maxRows of them in order,
// fewer (or none) at the end.
using TRowFeed = std::function<std::vector<QVariantList>(int maxRows)>;

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// One column of a data-set. Size is the width of a text field in characters (0: no limit).
struct TFieldDef {
    QString name;
    records::FieldType type = records::FieldType::String;
    int size = 0;
};

// A field of the current row, found by TDataSet::FieldByName. Reading an empty field gives
// "" / 0 / a null date. Writing needs the data-set in Edit or Insert state; a text longer
// than the field's width is refused with records::DbError, never cut.
class TField
{
public:
    TField(TDataSet *dataSet, int index) : dataSet_(dataSet), index_(index) {}

    QString FieldName() const;
    int Size() const;
    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    QDate AsDate() const;

    void SetValue(const QVariant &value) const;
    void Clear() const { SetValue(QVariant()); }

private:
    TDataSet *dataSet_;
    int index_;
};

// A parameter of a query, found by TQuery::ParamByName.
class TParam
{
public:
    QString Name;
    QVariant Value;
    void SetValue(const QVariant &value) { Value = value; }
};

// What every data-set offers. Moving the cursor (Open, First, Next, Prior, Last, Locate, and a
// Post or Delete that moves it) emits AfterScroll. Eof is true on an empty data-set and after
// Next from the last row; Bof likewise at the start.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    ~TDataSet() override;

    bool Active() const { return state_ != TDataSetState::Inactive; }
    TDataSetState State() const { return state_; }
    void Open();
    void Close();
    void SetActive(bool active) { active ? Open() : Close(); }
    // The connection the data-set reads (none for a fed query).
    void SetConnection(records::SqlCipherDb *db) { db_ = db; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    virtual bool IsEmpty() { return RecordCount() == 0; }
    virtual int RecordCount() = 0;

    int FieldCount() const { return int(fields_.size()); }
    const TFieldDef &FieldDef(int index) const { return fields_.at(size_t(index)); }
    int FieldIndex(const QString &name) const;  // ignores case; -1 when absent
    TField Fields(int index);
    TField FieldByName(const QString &name);    // throws records::DbError for an unknown name

    // Moves to the first row whose fields (names separated by ';', e.g. "m_custid;m_date;m_pics")
    // equal the values, one value per field. Returns false and stays put when there is none.
    bool Locate(const QString &keyFields, const QVariantList &keyValues);

    void Append();  // Insert state with an empty row; Post adds it
    void Insert() { Append(); }
    void Edit();    // on an empty data-set this becomes Append
    void Post();    // Edit/Insert: writes the row; it becomes the current row
    void Cancel();  // drops the edit buffer
    void Delete();  // runs BeforeDelete and the delete in one transaction

    // Called before a row is deleted, inside the delete's transaction; throwing from it cancels
    // the delete and rolls back whatever it did.
    std::function<void(TDataSet *)> BeforeDelete;

Q_SIGNALS:
    void AfterScroll(TDataSet *dataSet);
    // The rows or the open state changed (open, close, post, delete): views reload.
    void DataChanged(TDataSet *dataSet);

protected:
    TDataSet(records::SqlCipherDb *db, QObject *parent);

    // Implementations keep current_ (the current row's values; empty when there is none),
    // eof_ and bof_.
    virtual void doOpen() = 0;
    virtual void doClose() = 0;
    virtual void doFirst() = 0;
    virtual void doLast() = 0;
    virtual bool doNext() = 0;  // false: no row there (Eof/Bof set)
    virtual bool doPrior() = 0;  // false: no row there (Eof/Bof set)
    virtual bool doLocate(const std::vector<int> &fields, const QVariantList &values) = 0;
    virtual void doPost(bool inserting) = 0;  // writes buffer_ and makes it current
    virtual void doDelete() = 0;              // removes current_ and moves to a neighbour
    virtual void doRefresh() {}               // re-reads the current row after a rollback
    virtual bool readOnly() const { return false; }
    virtual QVariant defaultValue(int) const { return {}; }

    void requireActive() const;
    void requireBrowse() const;
    void leaveEdit();
    void scrolled();

    records::SqlCipherDb *db_;
    std::vector<TFieldDef> fields_;
    QVariantList current_;
    QVariantList buffer_;
    TDataSetState state_ = TDataSetState::Inactive;
    bool eof_ = true;
    bool bof_ = true;

private:
    friend class TField;
    QVariant value(int index) const;
    void setValue(int index, const QVariant &value);
};

// A table in key order, keyed by its rowid. With a master link it shows only the rows whose
// detail field equals the master's current value, and follows the master as it moves.
class TTable : public TDataSet
{
    Q_OBJECT
public:
    // orderFields: the columns that give the table's order (the rowid is appended).
    TTable(records::SqlCipherDb *db, const QString &tableName, std::vector<TFieldDef> fields,
           const QStringList &orderFields, QObject *parent = nullptr);

    QString TableName() const { return table_; }
    void SetMaster(TDataSet *master, const QString &masterField, const QString &detailField);
    int RecordCount() override;
    // Deletes every row the data-set shows (with a master: the master row's details) in one
    // statement; inside a caller's transaction it commits or rolls back with it. Leaves the
    // data-set empty.
    void DeleteAll();

protected:
    void doOpen() override;
    void doClose() override;
    void doFirst() override;
    void doLast() override;
    bool doNext() override;
    bool doPrior() override;
    bool doLocate(const std::vector<int> &fields, const QVariantList &values) override;
    void doPost(bool inserting) override;
    void doDelete() override;
    void doRefresh() override;
    QVariant defaultValue(int index) const override;

private:
    void masterMoved();
    void updateKey();
    QString keyExpr(int orderPos) const;
    QVariantList keyOf() const;
    bool fetchOne(const QString &where, const QVariantList &args, bool descending,
                  bool withMaster = true);
    bool fetchAround(const QVariantList &key, bool after);

    QString table_;
    QStringList order_;
    std::vector<int> orderIndex_;
    std::vector<int> keyIndex_;  // orderIndex_ without the detail field while a master is set
    qint64 rowid_ = 0;
    QString select_;
    TDataSet *master_ = nullptr;
    QString masterField_;
    int detailIndex_ = -1;
};

// A read-only query. The SQL is kept as written; parameters are bound by name. Opening runs the
// query and holds its rows, so an open query keeps its rows even while the connection is
// closed. RecNo counts from 1.
//
// A query given a paged form (SetPaging) reads its rows a page at a time instead: opening reads
// the first page, and the rest is read as the cursor or a grid reaches it (RecordCount, Last and
// an unsuccessful Locate read everything). Such a query needs the connection until its last page
// has been read.
class TQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TQuery(records::SqlCipherDb *db, QObject *parent = nullptr);

    void SetSQL(const QStringList &lines);
    QStringList SQL() const { return sql_; }
    QString SQLText() const { return sql_.join(QLatin1Char('\n')); }
    TParam &ParamByName(const QString &name);  // throws records::DbError for an unknown name
    int RecordCount() override;
    bool IsEmpty() override { return !Active() || rows_.empty(); }
    int RecNo() const { return row_ + 1; }
    void SetRecNo(int recNo);
    // The value of any row read so far without moving the cursor (for grids).
    QVariant RowValue(int row, int field) const;

    // The paged form of the SQL: selectWhere is the query up to and including its WHERE
    // condition (same parameters, no ORDER BY); keyFields are its ORDER BY fields, ascending,
    // ending in one that is unique and never empty, so that each page starts right after the
    // last row of the one before. The rows and their order are those of the SQL ordered by
    // keyFields; a missing value sorts first, as in the table layer's own order. Parameters of
    // selectWhere that the SQL lacks are added (a form that narrows the rows through an index).
    void SetPaging(const QString &selectWhere, const QStringList &keyFields, int pageRows);
    // The fed form: the rows come from feed instead of SQL, a page at a time as in the paged form
    // (record stores other than the tables). Opens the query; Close drops the feed.
    void OpenRows(std::vector<TFieldDef> fields, TRowFeed feed, int pageRows);
    int FetchedCount() const { return int(rows_.size()); }
    bool CanFetchMore() const { return Active() && more_; }
    // Reads the next page; returns the number of rows added (0 at the end).
    int FetchMore();

protected:
    void doOpen() override;
    void doClose() override;
    void doFirst() override;
    void doLast() override;
    bool doNext() override;
    bool doPrior() override;
    bool doLocate(const std::vector<int> &fields, const QVariantList &values) override;
    void doPost(bool) override;
    void doDelete() override;
    bool readOnly() const override { return true; }

Q_SIGNALS:
    // Rows were added to the end of those read so far (a page was read).
    void RowsFetched(TQuery *query);

private:
    void moveTo(int row);
    void fetchAll();
    QString pageSql(const QVariantList &after, int rows) const;

    QStringList sql_;
    std::vector<TParam> params_;
    std::vector<QVariantList> rows_;
    int row_ = -1;

    // Paged form, when set.
    QString pagedSelect_;
    QStringList keyFields_;
    int pageRows_ = 0;
    int nextPageRows_ = 0;  // grows page by page, so that reading a long result costs few seeks
    bool more_ = false;  // more pages may follow

    // Fed form, while open.
    TRowFeed feed_;
    std::vector<TFieldDef> feedFields_;
};
