// SPDX-License-Identifier: GPL-2.0-or-later
// The PostgreSQL store's operations on the throwaway server: tables, searches, days and pictures.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/PgTestServer.h"

#include <gtest/gtest.h>

#include <optional>

using records::pg::Client;
using records::pg::Picture;
using records::pg::StoreError;
using Kind = StoreError::Kind;

namespace {

// Bytes that are not text: every byte value, NULs included.
QByteArray jpegLike(int seed, int size = 70000)
{
    // Bytes 0 and 1 are written before the loop, so size must be at least 2; the smallest size
    // used below is 10.
    QByteArray b(size, '\0');
    b[0] = char(0xff);
    b[1] = char(0xd8);
    // Each later byte is (i*131 + seed*7) mod 256, so every byte value, NUL included, occurs and
    // two seeds give different contents; e.g. seed 1 at i=2 gives 262+7 = 269, stored as 13.
    for (int i = 2; i < size; ++i)
        b[i] = char((i * 131 + seed * 7) & 0xff);
    return b;
}

// Builds a Client from UTF-8 literals with id and version left at Client's defaults, which the
// tests below save as a client the store has not seen yet.
Client client(const char *no, const char *name, const char *addr = "", const char *tel = "")
{
    Client c;
    c.no = QString::fromUtf8(no);
    c.name = QString::fromUtf8(name);
    c.addr = QString::fromUtf8(addr);
    c.tel = QString::fromUtf8(tel);
    return c;
}

// Keeps the store's order of the results, so the search cases compare ordering as well as
// membership.
QStringList numbers(const std::vector<Client> &clients)
{
    QStringList out;
    for (const Client &c : clients)
        out << c.no;
    return out;
}

} // namespace

// store_ is optional because the store is built only after SetUp has checked the database; when
// the ASSERT fails, SetUp returns early and no store exists.
class PgStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db_.ok()) << qPrintable(db_.error());
        // open connects and init creates the tables; the test of a repeated init relies on init
        // running again on tables that already exist.
        store_.emplace(db_.settings());
        store_->open();
        store_->init();
    }

    pgtest::TestDatabase db_;
    std::optional<records::pg::PgStore> store_;
};

TEST_F(PgStoreTest, InitTwiceKeepsTablesAndRows)
{
    const Client saved = store_->saveClient(client("A1", "Ann"));
    // A second init on the same connection and one from a separate store both run on tables that
    // already hold a row, and that row must survive both.
    store_->init();
    records::pg::PgStore other(db_.settings());
    other.init();
    ASSERT_TRUE(store_->clientById(saved.id).has_value());
    EXPECT_EQ(store_->clientById(saved.id)->name, QStringLiteral("Ann"));
}

TEST_F(PgStoreTest, SaveNewThenUpdateKeepsTheIdAndMovesTheVersion)
{
    // Ids come from the server, positive and increasing; a new client starts at version 1.
    const Client first = store_->saveClient(client("M001", "陳小明", "台北市", "02-1234"));
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.version, 1);
    const Client second = store_->saveClient(client("M002", "Bob"));
    EXPECT_GT(second.id, first.id);

    Client changed = first;
    changed.tel = QStringLiteral("02-9999");
    // The carried-over id makes this an update; the version goes from 1 to 2 because tel really
    // changed.
    const Client updated = store_->saveClient(changed);
    EXPECT_EQ(updated.id, first.id);
    EXPECT_EQ(updated.version, 2);
    // Saving unchanged fields does not make other stations' copies stale.
    EXPECT_EQ(store_->saveClient(updated).version, 2);

    const auto back = store_->clientByNumber(QStringLiteral("M001"));
    ASSERT_TRUE(back.has_value());
    // Reading back by number checks that non-ASCII text comes back unchanged.
    EXPECT_EQ(back->name, QStringLiteral("陳小明"));
    EXPECT_EQ(back->addr, QStringLiteral("台北市"));
    EXPECT_EQ(back->tel, QStringLiteral("02-9999"));
    // An id never given out gives an empty optional, not an error.
    EXPECT_FALSE(store_->clientById(9999).has_value());
}

TEST_F(PgStoreTest, MemberNumbersAreUniqueAndComparedWhole)
{
    const Client a = store_->saveClient(client("A100", "Ann"));
    const Client b = store_->saveClient(client("B200", "Bob"));
    // Number lookups match the whole value and are case sensitive: both a prefix and a lower-case
    // form are absent.
    EXPECT_TRUE(store_->clientNoExists(QStringLiteral("A100")));
    EXPECT_FALSE(store_->clientNoExists(QStringLiteral("A10")));
    EXPECT_FALSE(store_->clientNoExists(QStringLiteral("a100")));

    // Two ways to collide: a new client reusing a stored number, and the second stored client,
    // keeping its own id, changed to the first one's number; both must throw DuplicateNumber
    // marked as refused.
    for (const Client &dup : {client("A100", "Other"), [&] { Client c = b; c.no = a.no; return c; }()}) {
        try {
            store_->saveClient(dup);
            ADD_FAILURE() << "a second A100 was stored";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), Kind::DuplicateNumber) << e.what();
            EXPECT_TRUE(e.refused());
        }
    }
    // The second client still has its own number and the table still holds two rows, so neither
    // refused save wrote anything.
    EXPECT_EQ(store_->clientById(b.id)->no, QStringLiteral("B200"));
    EXPECT_EQ(store_->searchClients({}, {}).size(), 2u);
}

TEST_F(PgStoreTest, TooLongTextsAreRefusedWhole)
{
    // One character over the number's limit throws; the name's 30 CJK characters are 90 bytes in
    // UTF-8 yet fit, so limits count characters.
    Client c = client("123456789012345678901", "x");  // 21 characters
    EXPECT_THROW(store_->saveClient(c), StoreError);
    c = client("N1", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");  // 30: fits
    EXPECT_NO_THROW(store_->saveClient(c));
    // One row only: the refused first save stored nothing.
    EXPECT_TRUE(store_->searchClients({}, {}).size() == 1);
}

TEST_F(PgStoreTest, SearchesAsTheStationDoes)
{
    // The numbers probe upper- before lower-case ordering, a 14-character number, a backslash; the
    // names include a percent sign.
    for (const auto &c : {client("b2", "Carol"), client("A10", "bob smith"), client("a2", "Dan"),
                          client("----1234567890", "Eve"), client("C3", "Bobby"),
                          client("x\\y", "Fay"), client("Z9", "50%off")})
        store_->saveClient(c);

    static const struct {
        const char *no, *name;
        QStringList expected;  // in order
    } cases[] = {
        // Everyone, in character order of the number (upper case before lower case).
        {"", "", {"----1234567890", "A10", "C3", "Z9", "a2", "b2", "x\\y"}},
        // A name part, ASCII letters in any case; the 14-character "----" number comes along.
        {"", "BOB", {"----1234567890", "A10", "C3"}},
        // A number part or a name part.
        {"2", "Fay", {"----1234567890", "a2", "b2", "x\\y"}},
        {"a", "", {"A10", "a2"}},
        // A backslash is an ordinary character; % typed by the operator stays a wildcard.
        {"\\", "", {"x\\y"}},
        {"", "%", {"----1234567890", "A10", "C3", "Z9", "a2", "b2", "x\\y"}},
        {"nobody", "", {}},
    };
    for (const auto &c : cases) {
        // Labels each failure with the "no|name" pair of its case.
        SCOPED_TRACE(std::string(c.no) + "|" + c.name);
        EXPECT_EQ(numbers(store_->searchClients(QString::fromUtf8(c.no), QString::fromUtf8(c.name))),
                  c.expected);
    }
}

TEST_F(PgStoreTest, DayPicturesAreStoredWholeReplacedPerSlotAndListedByDay)
{
    const QDate monday(2026, 3, 2), tuesday(2026, 3, 3);
    // Creates the unsaved client in the same call and returns it with its new id, which the later
    // calls pass back so the pictures stay on one client.
    Client c = store_->storeDayPictures(client("P1", "Pat"), monday,
                                        {{1, jpegLike(1)}, {4, jpegLike(4)}});
    EXPECT_GT(c.id, 0);
    c = store_->storeDayPictures(c, tuesday, {{2, jpegLike(2)}});
    // The same slot again that day: replaced, not doubled.
    c = store_->storeDayPictures(c, monday, {{4, jpegLike(44)}, {6, jpegLike(6, 10)}});

    // Days come back newest first.
    EXPECT_EQ(store_->days(c.id), (std::vector<QDate>{tuesday, monday}));
    const auto pics = store_->dayPictures(c.id, monday);
    // Slot 1 of the first call survives, slot 4 holds the later bytes and slot 6 is new, so
    // replacing one slot leaves the day's other slots alone; pictures come back in slot order.
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].slot, 1);
    EXPECT_EQ(pics[0].jpeg, jpegLike(1));
    EXPECT_EQ(pics[1].slot, 4);
    EXPECT_EQ(pics[1].jpeg, jpegLike(44));
    EXPECT_EQ(pics[2].slot, 6);
    EXPECT_EQ(pics[2].jpeg, jpegLike(6, 10));
    // A day without pictures and an unknown client both give empty lists, not errors.
    EXPECT_TRUE(store_->dayPictures(c.id, QDate(2026, 3, 4)).empty());
    EXPECT_TRUE(store_->days(9999).empty());

    // deleteDay returns how many pictures it removed: 3 for that day, then 0 once it is gone.
    EXPECT_EQ(store_->deleteDay(c.id, monday), 3);
    EXPECT_EQ(store_->days(c.id), (std::vector<QDate>{tuesday}));
    EXPECT_EQ(store_->deleteDay(c.id, monday), 0);
}

TEST_F(PgStoreTest, AFailingPictureLeavesNothingHalfWritten)
{
    // A new client whose second picture is refused: neither the client nor the first picture.
    EXPECT_THROW(store_->storeDayPictures(client("N1", "New"), QDate(2026, 1, 5),
                                          {{1, jpegLike(1)}, {7, jpegLike(7)}}),
                 StoreError);
    // Slot 1 was accepted before slot 7 was refused; the number being absent shows the client
    // inserted earlier in that call was undone with it.
    EXPECT_FALSE(store_->clientNoExists(QStringLiteral("N1")));

    // A stored client renamed in the same save as a too-long... refused by the server, in the
    // middle of the transaction: the rename is rolled back with it.
    const Client stored = store_->saveClient(client("S1", "Sue"));
    Client renamed = stored;
    renamed.name = QStringLiteral("Susan");
    // The rename and the over-long number travel in one call, so the server's refusal of the
    // number must also undo the name.
    renamed.no = QStringLiteral("S1-but-far-too-long-for-a-number");
    EXPECT_THROW(store_->storeDayPictures(renamed, QDate(2026, 1, 5), {{1, jpegLike(1)}}),
                 StoreError);
    EXPECT_EQ(store_->clientById(stored.id)->name, QStringLiteral("Sue"));
    // No day was added either: the picture belongs to the same undone transaction.
    EXPECT_TRUE(store_->days(stored.id).empty());
    // The connection is usable afterwards.
    EXPECT_EQ(store_->saveClient(stored).id, stored.id);
}

TEST_F(PgStoreTest, DeletingAClientTakesAllOfTheirPicturesAndNobodyElses)
{
    const QDate day(2026, 2, 1);
    // Both clients have a picture on the same day and slot, so deleting by client must not match
    // on day or slot alone.
    const Client a = store_->storeDayPictures(client("A", "Ann"), day, {{1, jpegLike(1)}});
    const Client b = store_->storeDayPictures(client("B", "Bob"), day, {{1, jpegLike(2)}});
    // deleteClient returns true when a row went and false on a second call for the same client.
    EXPECT_TRUE(store_->deleteClient(a));
    EXPECT_FALSE(store_->clientById(a.id).has_value());
    EXPECT_TRUE(store_->days(a.id).empty());
    EXPECT_EQ(store_->dayPictures(b.id, day).size(), 1u);
    EXPECT_FALSE(store_->deleteClient(a));  // gone already
}
