// SPDX-License-Identifier: GPL-2.0-or-later
// The client search, the member number check and the date and picture lists.
#include "DmFixture.h"

namespace {

// Six clients: two share the number B002, and two carry a 14-character value that begins "----",
// one as a number and one as a name.
class DmQueries : public DmFixture
{
protected:
    void SetUp() override
    {
        DmFixture::SetUp();
        addClient(QStringLiteral("B002"), QStringLiteral("Lin"));
        addClient(QStringLiteral("A010"), QStringLiteral("Wang Chen"));
        addClient(QStringLiteral("A001"), QStringLiteral("Chen Mei"));
        // This duplicate number is sorted by name, so Abe comes before Lin.
        addClient(QStringLiteral("B002"), QStringLiteral("Abe"));
        // 14 characters beginning with four hyphens: what the "empty field" pattern matches.
        addClient(QStringLiteral("----1234567890"), QStringLiteral("Hsu"));
        addClient(QStringLiteral("C100"), QStringLiteral("----abcdefghij"));
    }
};

TEST_F(DmQueries, SearchClientsMatchesEitherFieldInNumberThenNameOrder)
{
    static const struct {
        const char *no;
        const char *name;
        const char *expected;  // "C_No/C_Name" rows in order, ';'-separated
    } cases[] = {
        {"", "", "----1234567890/Hsu;A001/Chen Mei;A010/Wang Chen;B002/Abe;B002/Lin;C100/----abcdefghij"},
        // An empty number contributes only the 14-character "----" numbers.
        {"", "chen", "----1234567890/Hsu;A001/Chen Mei;A010/Wang Chen"},
        {"A0", "", "A001/Chen Mei;A010/Wang Chen;C100/----abcdefghij"},
        {"01", "Lin", "A001/Chen Mei;A010/Wang Chen;B002/Lin"},
        {"zzz", "", "C100/----abcdefghij"},
        {"zzz", "qqq", ""},
        // Pattern characters typed by the operator stay part of a bound value.
        {"' or 1=1 --", "", "C100/----abcdefghij"},
    };
    // Each search replaces what ClientSearch held. For example, "01" with "Lin" matches A001 and
    // A010 by a number containing "01", and B002/Lin by name, but not Abe; the results come back
    // in number order.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.no) + " | " + c.name);
        dm_->SearchClients(QString::fromUtf8(c.no), QString::fromUtf8(c.name));
        QStringList rows;
        for (dm_->ClientSearch().First(); !dm_->ClientSearch().Eof(); dm_->ClientSearch().Next())
            rows << dm_->ClientSearch().FieldByName(QStringLiteral("C_No")).AsString() + QLatin1Char('/') +
                        dm_->ClientSearch().FieldByName(QStringLiteral("C_Name")).AsString();
        EXPECT_EQ(rows.join(QLatin1Char(';')).toStdString(), c.expected);
    }
    // The result carries every client field, C_Id included.
    dm_->SearchClients(QStringLiteral("A001"), QString());
    // The search was narrowed to A001, and its row still carries a real C_Id.
    EXPECT_GT(dm_->ClientSearch().FieldByName(QStringLiteral("C_Id")).AsInteger(), 0);
    // Five columns come back: C_Id and the four client fields.
    EXPECT_EQ(dm_->ClientSearch().FieldCount(), 5);
}

// The search reads its result a page at a time: whatever the page size, the rows and their order
// are those of the one query, ties of number and name and missing values included.
TEST_F(DmQueries, SearchReadInPagesGivesTheRowsOfTheWholeQuery)
{
    {
        // 95 rows are inserted straight through the database in one transaction, without going
        // through the data module.
        records::SqlCipherDb &db = *dm_->Database1;
        records::Transaction t(db);
        records::Statement &st =
            db.cached(QStringLiteral("insert into cust (C_No, C_Name) values (?1, ?2)"));
        for (int i = 0; i < 95; ++i) {
            // Every 7th number is null; the others cycle through N0 to N4.
            st.bind(1, i % 7 == 0 ? QVariant() : QVariant(QStringLiteral("N%1").arg(i % 5)));
            // Every 11th name is null; the others are "Chen" or "Lin" followed by 0 or 1, so many
            // rows tie on both number and name.
            st.bind(2, i % 11 == 0 ? QVariant()
                                   : QVariant(QStringLiteral("%1 %2").arg(i % 3 ? "Chen" : "Lin").arg(i % 2)));
            st.step();
            st.reset();
        }
        t.commit();
    }
    // Collects C_Id in the query's current order, reading from the first row to the end.
    auto ids = [](TQuery *q) {
        QList<int> out;
        for (q->First(); !q->Eof(); q->Next())
            out << q->FieldByName(QStringLiteral("C_Id")).AsInteger();
        return out;
    };
    static const struct {
        const char *no;
        const char *name;
    } searches[] = {{"%", "%"}, {"----__________", "%Chen%"}, {"%N1%", "----__________"}, {"%N%", "%Lin%"}};
    // These are raw LIKE patterns; "----__________" matches exactly the 14-character values that
    // begin with four hyphens.
    for (const auto &s : searches) {
        SCOPED_TRACE(std::string(s.no) + " | " + s.name);
        // The reference query sorts by c_id last, so ties on number and name have one fixed order.
        TQuery whole(dm_->Database1);
        whole.SetSQL({QStringLiteral("select * from cust where c_no like :c_no or c_name like :c_name "
                                     "order by c_no, c_name, c_id")});
        whole.ParamByName(QStringLiteral("c_no")).SetValue(QString::fromUtf8(s.no));
        whole.ParamByName(QStringLiteral("c_name")).SetValue(QString::fromUtf8(s.name));
        whole.Open();
        const QList<int> expected = ids(&whole);
        // More than 10 matches means every page size below splits the result into several pages.
        ASSERT_GT(expected.size(), 10);
        for (int pageRows : {1, 2, 3, 40}) {
            TQuery paged(dm_->Database1);
            paged.SetSQL(dm_->ClientSearch().SQL());
            // The paged query gets the bare select without an order, the key columns that decide
            // the order, and the number of rows in each page.
            paged.SetPaging(QStringLiteral("select * from cust where (c_no like :c_no or c_name like :c_name)"),
                            {QStringLiteral("c_no"), QStringLiteral("c_name"), QStringLiteral("c_id")},
                            pageRows);
            paged.ParamByName(QStringLiteral("c_no")).SetValue(QString::fromUtf8(s.no));
            paged.ParamByName(QStringLiteral("c_name")).SetValue(QString::fromUtf8(s.name));
            paged.Open();
            // Right after Open only the first page is fetched: one row for a page size of 1, and
            // 40 rows for a page size of 40.
            EXPECT_EQ(paged.FetchedCount(), std::min<int>(pageRows, expected.size())) << pageRows;
            EXPECT_EQ(ids(&paged), expected) << pageRows;
            // The record count is that of the whole result, even though only part of it has been
            // fetched.
            EXPECT_EQ(paged.RecordCount(), expected.size()) << pageRows;
        }
    }
    // The data module's search: the first page only, then the rest as it is reached (the two
    // clients with neither number nor name match no pattern).
    dm_->SearchClients(QString(), QString());
    EXPECT_LT(dm_->ClientSearch().FetchedCount(), 99);
    EXPECT_TRUE(dm_->ClientSearch().CanFetchMore());
    // 6 fixture clients plus 95 inserted rows, minus the two rows with neither number nor name (i
    // = 0 and i = 77, both multiples of 7 and 11), gives 99.
    EXPECT_EQ(dm_->ClientSearch().RecordCount(), 99);
    // Locate finds its row in the paged result.
    EXPECT_TRUE(dm_->ClientSearch().Locate(QStringLiteral("C_No"), {QStringLiteral("C100")}));
}

TEST_F(DmQueries, QueryTextsAreKeptAsWritten)
{
    // The text is compared character for character, including the double space and the commas with
    // no space after them.
    EXPECT_EQ(dm_->ClientSearch().SQLText(),
              QStringLiteral("select *  from cust where c_no like :c_no or c_name like :c_name "
                             "order by c_no,c_name "));
    EXPECT_EQ(dm_->HistoryDays().SQL(), dm_->CompareDays().SQL());
    // The picture query is held as three lines of text.
    EXPECT_EQ(dm_->DayPictures().SQL().size(), 3);
}

// Only an exact number counts: a prefix, a longer number, an empty number and a "%" are all
// absent.
TEST_F(DmQueries, ClientNoExistsComparesTheWholeNumber)
{
    static const struct {
        const char *no;
        bool exists;
    } cases[] = {
        {"A001", true}, {"B002", true}, {"A00", false}, {"A0011", false}, {"", false}, {"%", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dm_->ClientNoExists(QString::fromUtf8(c.no)), c.exists) << c.no;
        // The check closes its query after each call.
        EXPECT_FALSE(dm_->QyCustNO->Active());
    }
}

TEST_F(DmQueries, DateListsAreDistinctDaysNewestFirst)
{
    const int id = addClient(QStringLiteral("D1"), QStringLiteral("Dates"));
    const int other = addClient(QStringLiteral("D2"), QStringLiteral("Other"));
    // Both open calls return true when the client has no pictures yet.
    EXPECT_TRUE(dm_->OpenHistoryDates(id));
    EXPECT_TRUE(dm_->OpenCompareDates(id));

    addPicture(id, QDate(2024, 3, 5), 1);
    // With a single picture the history list has a row, so the call returns false.
    EXPECT_FALSE(dm_->OpenHistoryDates(id));

    // A second picture on the same day adds no second date, and the other client's date below
    // never shows up.
    addPicture(id, QDate(2024, 3, 5), 4);
    addPicture(id, QDate(2023, 12, 31), 2);
    addPicture(id, QDate(2024, 11, 2), 6);
    addPicture(other, QDate(2025, 1, 1), 1);

    for (TQuery *q : {&dm_->HistoryDays(), &dm_->CompareDays()}) {
        // Each query is reopened through its own call before it is read.
        EXPECT_FALSE(q == &dm_->HistoryDays() ? dm_->OpenHistoryDates(id) : dm_->OpenCompareDates(id));
        // The dates read as "yyyy/MM/dd" text, newest first, each one once.
        EXPECT_EQ(column(q, QStringLiteral("m_date")),
                  (QStringList{"2024/11/02", "2024/03/05", "2023/12/31"}));
        q->First();
        EXPECT_EQ(q->FieldByName(QStringLiteral("M_Date")).AsDate(), QDate(2024, 11, 2));
    }
}

TEST_F(DmQueries, PicturesOfOneDayInSlotOrder)
{
    const int id = addClient(QStringLiteral("P1"), QStringLiteral("Pics"));
    const int other = addClient(QStringLiteral("P2"), QStringLiteral("Other"));
    const QDate day(2024, 3, 5);
    // Slots go in as 5, 1 and 3, so the sorted result shows that the order comes from the query.
    addPicture(id, day, 5);
    addPicture(id, day, 1);
    addPicture(id, day, 3);
    // The next day's picture and the other client's picture on the same day must both be left out.
    addPicture(id, day.addDays(1), 2);
    addPicture(other, day, 2);

    EXPECT_TRUE(dm_->OpenInspectionPictures(id, day));
    EXPECT_EQ(column(&dm_->DayPictures(), QStringLiteral("M_Pics")), (QStringList{"1", "3", "5"}));
    dm_->DayPictures().First();
    EXPECT_EQ(dm_->DayPictures().FieldByName(QStringLiteral("M_custid")).AsInteger(), id);
    EXPECT_EQ(dm_->DayPictures().FieldByName(QStringLiteral("M_Date")).AsDate(), day);
    // No memo was set, so the field is null and not an empty string.
    EXPECT_TRUE(dm_->DayPictures().FieldByName(QStringLiteral("M_memo")).IsNull());

    // A day without pictures returns false, and it leaves the query open and already at its end.
    EXPECT_FALSE(dm_->OpenInspectionPictures(id, day.addDays(-1)));
    EXPECT_TRUE(dm_->DayPictures().Active());
    EXPECT_TRUE(dm_->DayPictures().Eof());
}

TEST_F(DmQueries, Query1ReportsEveryScroll)
{
    const int id = addClient(QStringLiteral("S1"), QStringLiteral("Scroll"));
    addPicture(id, QDate(2024, 1, 1), 1);
    addPicture(id, QDate(2024, 1, 2), 1);
    QList<QDate> seen;
    // Records the date at every AfterScroll signal sent by the history list.
    QObject::connect(&dm_->HistoryDays(), &TDataSet::AfterScroll, [&](TDataSet *ds) {
        seen << ds->FieldByName(QStringLiteral("m_date")).AsDate();
    });
    // Opening lands on the newest day, which gives the first signal; moving to record 2 gives the
    // second.
    dm_->OpenHistoryDates(id);
    dm_->HistoryDays().SetRecNo(2);
    dm_->HistoryDays().Next();  // at the end: no move, no call
    EXPECT_EQ(seen, (QList<QDate>{QDate(2024, 1, 2), QDate(2024, 1, 1)}));
}

} // namespace
