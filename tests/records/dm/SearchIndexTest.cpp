// SPDX-License-Identifier: GPL-2.0-or-later
// The client search's trigram index: the same rows and order as the plain LIKE query, and an
// index that follows the rows through saves, deletes, restores and a new password.
#include "DmFixture.h"

#include "records/BackupContainer.h"
#include "records/SearchIndex.h"
#include "records/SqlCipherDb.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// The patterns the data module makes of the two search fields.
std::pair<QString, QString> patterns(const QString &no, const QString &name)
{
    if (no.isEmpty() && name.isEmpty())
        return {QStringLiteral("%"), QStringLiteral("%")};
    const QString none = QStringLiteral("----__________");
    return {no.isEmpty() ? none : QLatin1Char('%') + no + QLatin1Char('%'),
            name.isEmpty() ? none : QLatin1Char('%') + name + QLatin1Char('%')};
}

// The ids the search of the data module shows, in its order.
QList<int> searchIds(TDm &dm, const QString &no, const QString &name)
{
    dm.SearchClients(no, name);
    QList<int> ids;
    for (dm.ClientSearch().First(); !dm.ClientSearch().Eof(); dm.ClientSearch().Next())
        ids << dm.ClientSearch().FieldByName(QStringLiteral("C_Id")).AsInteger();
    return ids;
}

// The same search as one plain LIKE query, as the station has always run it.
QList<int> likeIds(records::SqlCipherDb &db, const QString &no, const QString &name)
{
    const auto [noPattern, namePattern] = patterns(no, name);
    records::Statement st(db.handle(), QStringLiteral("select c_id from cust where c_no like ?1 or "
                                                      "c_name like ?2 order by c_no, c_name, c_id"));
    st.bind(1, noPattern);
    st.bind(2, namePattern);
    QList<int> ids;
    while (st.step())
        ids << st.column(0, records::FieldType::Integer).toInt();
    return ids;
}

bool indexed(records::SqlCipherDb &db, const QString &no, const QString &name)
{
    const auto [noPattern, namePattern] = patterns(no, name);
    return records::indexedSearch(db, noPattern, namePattern).has_value();
}

int count(records::SqlCipherDb &db, const QString &sql)
{
    records::Statement st(db.handle(), sql);
    return st.step() ? st.column(0, records::FieldType::Integer).toInt() : -1;
}

// The index holds exactly the pieces of the rows as they are now: none missing, none left over.
int indexDifferences(records::SqlCipherDb &db)
{
    const QString now = QStringLiteral(
        "select 0, lower(substr(C_No || char(1, 1), p, 3)), C_Id from cust join cust_gram_pos on p <= length(C_No) "
        "union select 1, lower(substr(C_Name || char(1, 1), p, 3)), C_Id from cust join cust_gram_pos "
        "on p <= length(C_Name)");
    return count(db, QStringLiteral("select count(*) from (select * from cust_gram except select * from (%1))").arg(now)) +
           count(db, QStringLiteral("select count(*) from (select * from (%1) except select * from cust_gram)").arg(now));
}

class SearchIndex : public DmFixture
{
protected:
    records::SqlCipherDb &db() { return *dm_->Database1; }
};

TEST_F(SearchIndex, GivesTheRowsAndOrderOfTheLikeQuery)
{
    static const struct {
        const char *no;
        const char *name;
    } rows[] = {
        {"A-100", "Chen Mei"},     {"a-100", "CHEN MEI"},     {"B-200", "Müller Jürgen"},
        {"B-201", "MÜLLER Jürgen"}, {"B-202", "Muller Jurgen"}, {"C-300", "50% off_sale"},
        {"C-301", "50x offXsale"},  {"C-302", "O'Brien \"Ed\""}, {"D-400", "陳美玲"},
        {"D-401", "陳美"},          {"A-100", "Chen Mei"},     {"----abcdefghij", "Hsu"},
        {"E-500", "----1234567890"}, {"F-600", ""},            {"", "Lin Ling"},
        {"G-😀-1", "Emoji 😀 Wu"},  {"H-7", "Qi"},             {"H-8", "x"},
    };
    for (const auto &r : rows)
        addClient(QString::fromUtf8(r.no), QString::fromUtf8(r.name));

    static const struct {
        const char *no;
        const char *name;
        bool indexed;  // answered from the index (a literal character in each pattern)
    } searches[] = {
        {"", "chen mei", true},      // ASCII letters in either case
        {"", "EN M", true},
        {"", "müller", true},        // other letters keep their case, as in LIKE
        {"", "MÜLLER", true},
        {"", "Jürgen", true},
        {"", "jurgen", true},        // an accent is a letter of its own
        {"", "50% off", true},       // % and _ typed in a field stay wildcards
        {"", "0%f_sa", true},        // no three literal characters together: the rarest run
        {"", "off_sale", true},
        {"", "O'Brien \"E", true},   // quotes
        {"", "陳美", true},          // two characters: the pieces they begin
        {"", "陳美玲", true},
        {"", "Mei", true},
        {"", "m", true},
        {"", "ei", true},
        {"", "Qz", true},            // two characters nobody has
        {"", "qi", true},            // a whole name of two characters
        {"", "X", true},             // ... and of one
        {"", "i", true},             // the last character of a field
        {"", "😀", true},            // one character outside the BMP
        {"h-", "", true},
        {"", "%", false},
        {"", "__", false},
        {"", "😀 W", true},
        {"a-1", "", true},
        {"-1", "", true},
        {"", "Nobody Here", true},   // nothing matches
        {"zzz", "qqq", true},
        {"-100", "Lin", true},
        {"---", "", true},
        {"", "", false},             // everyone
        {"😀-", "", true},           // two characters, one outside the BMP
        {"", "_ _", true},
    };
    for (const auto &s : searches) {
        const QString no = QString::fromUtf8(s.no), name = QString::fromUtf8(s.name);
        SCOPED_TRACE(std::string(s.no) + " | " + s.name);
        EXPECT_EQ(indexed(db(), no, name), s.indexed);
        EXPECT_EQ(searchIds(*dm_, no, name), likeIds(db(), no, name));
    }
    EXPECT_EQ(indexDifferences(db()), 0);
}

// A piece that many clients share leaves the search to the number order: the first screen of
// such a search is found at once without the index.
TEST_F(SearchIndex, FrequentPiecesKeepThePlainSearch)
{
    {
        records::Transaction t(db());
        records::Statement st(db().handle(), QStringLiteral("insert into cust (C_No, C_Name) values (?1, ?2)"));
        for (int i = 0; i < records::kIndexedSearchCandidates + 1; ++i) {
            st.bind(1, QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')));
            st.bind(2, i % 2 ? QStringLiteral("Common Chen") : QStringLiteral("Common Lin"));
            st.step();
            st.reset();
        }
        t.commit();
    }
    addClient(QStringLiteral("X1"), QStringLiteral("Rare Chen"));
    EXPECT_FALSE(indexed(db(), {}, QStringLiteral("Common")));
    EXPECT_TRUE(indexed(db(), {}, QStringLiteral("Rare C")));
    EXPECT_TRUE(indexed(db(), {}, QStringLiteral("mmon Lin")));  // its rarest piece decides
    for (const char *name : {"Common", "Rare C", "mmon Lin", "on C"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(searchIds(*dm_, {}, QString::fromUtf8(name)), likeIds(db(), {}, QString::fromUtf8(name)));
    }
}

TEST_F(SearchIndex, FollowsSavesAndDeletes)
{
    const int chen = addClient(QStringLiteral("A-1"), QStringLiteral("Chen Mei"));
    const int lin = addClient(QStringLiteral("A-2"), QStringLiteral("Lin Ling"));
    EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("chen")), QList<int>{chen});

    // A new number and name: found by the new ones only.
    ASSERT_TRUE(dm_->tbCust->Locate(QStringLiteral("C_Id"), {chen}));
    dm_->tbCust->Edit();
    dm_->tbCust->FieldByName(QStringLiteral("C_No")).SetValue(QStringLiteral("Z-9"));
    dm_->tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(QStringLiteral("Wang Yi"));
    dm_->tbCust->Post();
    EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("chen")), QList<int>{});
    EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("wang")), QList<int>{chen});
    EXPECT_EQ(searchIds(*dm_, QStringLiteral("Z-9"), {}), QList<int>{chen});
    EXPECT_EQ(indexDifferences(db()), 0);

    // Only the address: the pieces stay.
    dm_->tbCust->Edit();
    dm_->tbCust->FieldByName(QStringLiteral("C_Addr")).SetValue(QStringLiteral("Lane 3"));
    dm_->tbCust->Post();
    EXPECT_EQ(indexDifferences(db()), 0);

    // A name emptied, then deleted: nothing of the client stays in the index.
    ASSERT_TRUE(dm_->tbCust->Locate(QStringLiteral("C_Id"), {lin}));
    dm_->tbCust->Edit();
    dm_->tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(QVariant());
    dm_->tbCust->Post();
    EXPECT_EQ(indexDifferences(db()), 0);
    dm_->tbCust->Delete();
    EXPECT_EQ(count(db(), QStringLiteral("select count(*) from cust_gram where c_id = %1").arg(lin)), 0);
    EXPECT_EQ(indexDifferences(db()), 0);

    // A new id (by hand): the pieces follow it.
    db().exec(QStringLiteral("update cust set C_Id = 900 where C_Id = %1").arg(chen));
    EXPECT_EQ(indexDifferences(db()), 0);
    db().exec(QStringLiteral("update cust set C_Id = %1 where C_Id = 900").arg(chen));

    // Put back with its own id (the station's Undo).
    db().exec(QStringLiteral("insert into cust (C_Id, C_No, C_Name) values (%1, 'A-2', 'Lin Ling')").arg(lin));
    EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("lin l")), QList<int>{lin});
    EXPECT_EQ(indexDifferences(db()), 0);
}

// Table files made before the index get it at their first open, and a part of it lost is made
// again whole.
TEST_F(SearchIndex, IsMadeAtOpenForTablesWithoutIt)
{
    const int chen = addClient(QStringLiteral("A-1"), QStringLiteral("Chen Mei"));
    addClient(QStringLiteral("A-2"), QStringLiteral("Lin Ling"));
    // Statements apart by "|".
    static const char *const losses[] = {
        "drop trigger cust_gram_insert | drop trigger cust_gram_update_no | drop trigger cust_gram_update_name|"
        "drop trigger cust_gram_delete | drop table cust_gram | drop table cust_gram_pos",  // tables from before the index
        "drop trigger cust_gram_delete",
        // The index's first layout: pieces of three characters only, one trigger for both fields.
        "drop trigger cust_gram_update_no | drop trigger cust_gram_update_name|"
        "create trigger cust_gram_update after update of C_No, C_Name on cust begin select 1; end|"
        "delete from cust_gram where substr(gram, 3) = char(1)",
    };
    for (const char *loss : losses) {
        SCOPED_TRACE(loss);
        for (const QString &sql : QString::fromLatin1(loss).split(QLatin1Char('|')))
            db().exec(sql);
        db().exec(QStringLiteral("insert into cust (C_No, C_Name) values ('A-3', 'Chen Wei')"));
        dm_.reset();
        dm_ = StartDataModule();
        ASSERT_TRUE(dm_->TablesOpen());
        ASSERT_TRUE(db().hasSearchIndex());
        EXPECT_EQ(indexDifferences(db()), 0);
        EXPECT_EQ(count(db(), QStringLiteral("select count(*) from sqlite_master where name like 'cust_gram%'")), 6);
        EXPECT_TRUE(indexed(db(), {}, QStringLiteral("chen")));
        EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("chen")), likeIds(db(), {}, QStringLiteral("chen")));
        EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("chen")).first(), chen);
        db().exec(QStringLiteral("delete from cust where C_No = 'A-3'"));
    }
}

// A backup holds the index with its rows; a backup from before the index gets it when the
// restored tables are opened; a new password keeps it.
TEST_F(SearchIndex, ComesBackWithARestoreAndKeepsANewPassword)
{
    const int chen = addClient(QStringLiteral("A-1"), QStringLiteral("Chen Mei"));
    const QString data = pf_.dataFolder();
    QTemporaryDir backups;
    const QString withIndex = backups.path() + QStringLiteral("/with.vxb");
    const QString withoutIndex = backups.path() + QStringLiteral("/without.vxb");
    dm_->CloseAllTables();
    records::PackFolder(data, records::Subfolders::Leave, withIndex);
    {
        records::SqlCipherDb old;
        old.open(data, records::defaultTablePassword());
        for (const char *sql : {"drop trigger cust_gram_insert", "drop trigger cust_gram_update_no",
                                "drop trigger cust_gram_update_name", "drop trigger cust_gram_delete", "drop table cust_gram", "drop table cust_gram_pos"})
            old.exec(QString::fromLatin1(sql));
        old.exec(QStringLiteral("insert into cust (C_No, C_Name) values ('B-1', 'Older Backup')"));
    }
    records::PackFolder(data, records::Subfolders::Leave, withoutIndex);
    dm_->ReopenTables();

    // Saved after the backup with the index: gone again with its restore.
    addClient(QStringLiteral("C-1"), QStringLiteral("After Backup"));
    for (const QString &backup : {withIndex, withoutIndex}) {
        SCOPED_TRACE(backup.toStdString());
        dm_->CloseAllTables();
        records::UnpackOptions options;
        options.tablePassword = records::defaultTablePassword();
        records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored, options);
        dm_->ReopenTables();
        ASSERT_TRUE(dm_->TablesOpen());
        EXPECT_EQ(indexDifferences(db()), 0);
        EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("after b")), QList<int>{});
        EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("chen m")), QList<int>{chen});
    }
    EXPECT_EQ(searchIds(*dm_, {}, QStringLiteral("older")).size(), 1);

    dm_->CloseAllTables();
    records::rekeyTables(data, records::defaultTablePassword(), "a new one");
    records::SqlCipherDb rekeyed;
    rekeyed.open(data, "a new one");
    EXPECT_TRUE(rekeyed.hasSearchIndex());
    EXPECT_EQ(indexDifferences(rekeyed), 0);
    EXPECT_EQ(count(rekeyed, QStringLiteral("select count(*) from cust_gram where gram = 'che'")), 1);
    EXPECT_TRUE(indexed(rekeyed, {}, QStringLiteral("chen")));
}

} // namespace
