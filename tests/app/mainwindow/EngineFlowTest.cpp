// SPDX-License-Identifier: GPL-2.0-or-later
// The window's record flows on every engine: the screens reach the records only through the
// data module's operations, so that any engine below them works alike.
#include "tests/app/mainwindow/EngineFlowTest.h"

#ifdef ENGINE_TEST_WITH_PG
#include "records_pg/PgConnection.h"
#endif

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>

#include <sys/stat.h>

namespace {

TEST_P(EngineTest, ClientWithPicturesIsSavedFoundLoadedAndHasItsDay)
{
    start();
    ASSERT_TRUE(Dm->TablesOpen());
    EXPECT_EQ(Dm->Database1 != nullptr, GetParam() == Engine::Tables);
    takePicture(1);
    takePicture(4);
    saveClient(QStringLiteral("M-7"), QStringLiteral("Memory"));
    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Saving successfully")});
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(Dm->HasPicture(id, today, 1));
    EXPECT_TRUE(Dm->HasPicture(id, today, 4));
    EXPECT_FALSE(Dm->HasPicture(id, today, 2));
    EXPECT_TRUE(QFileInfo::exists(Dm->PicturePath(id, today, 4)));

    // A new client, then the search finds the stored one (ASCII letters in either case) and
    // loading shows its pictures.
    click("JvTransparentButton4");
    EXPECT_TRUE(Dm->IsNewClient());
    click("JvTransparentButton5");
    w->Edit5->setText(QStringLiteral("m-"));
    click("JvTransparentButton9");
    ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 1);
    EXPECT_EQ(w->JvDBUltimGrid1->cellText(0, 1), QStringLiteral("Memory"));
    Q_EMIT w->JvDBUltimGrid1->cellDoubleClicked(0, 0);
    EXPECT_EQ(Dm->CurId(), id);
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("Memory"));
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());

    // The history lists the one day and shows its pictures.
    ui::TestScript::clear();
    click("JvTransparentButton6");
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    ASSERT_EQ(w->JvDBUltimGrid2->rowCount(), 1);
    EXPECT_EQ(w->JvDBUltimGrid2->cellText(0, 0), records::DateText(today));
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[3]->hasPicture());
}

TEST_P(EngineTest, SearchOrdersByNumberNameAndIdAcrossPages)
{
    start();
    // More than a page (40 rows), ids in another order than the numbers.
    for (int i = 0; i < 45; ++i) {
        records::Client c;
        c.no = QStringLiteral("S%1").arg(i * 7 % 45, 2, 10, QLatin1Char('0'));
        c.name = i % 2 ? QStringLiteral("beta") : QStringLiteral("Alpha");
        Dm->Store().saveClient(c);
    }
    records::Client other;
    other.no = QStringLiteral("X1");
    other.name = QStringLiteral("ALPHA\u00e9");  // é: no case folding beyond ASCII
    Dm->Store().saveClient(other);
    Dm->SearchClients(QString(), QStringLiteral("alpha"));
    TQuery *q = &Dm->ClientSearch();
    std::vector<std::tuple<QString, QString, int>> rows;
    for (q->First(); !q->Eof(); q->Next())
        rows.emplace_back(q->FieldByName(QStringLiteral("C_No")).AsString(),
                          q->FieldByName(QStringLiteral("C_Name")).AsString(),
                          q->FieldByName(QStringLiteral("C_Id")).AsInteger());
    // Every "Alpha" row (23 of the 45) and "ALPHAé"; ordered as the tables order them.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::get<0>(rows.back()), QStringLiteral("X1"));
    Dm->SearchClients(QString(), QStringLiteral("\u00c9"));
    EXPECT_TRUE(Dm->ClientSearch().IsEmpty()) << "É matched é";
    Dm->SearchClients(QStringLiteral("s0"), QString());
    EXPECT_EQ(Dm->ClientSearch().RecordCount(), 10);  // S00 to S09
    // One character, more than a page of matches: the second page starts after the first.
    Dm->SearchClients(QStringLiteral("s"), QString());
    QStringList numbers;
    for (q->First(); !q->Eof(); q->Next())
        numbers << q->FieldByName(QStringLiteral("C_No")).AsString();
    ASSERT_EQ(numbers.size(), 45);
    EXPECT_EQ(numbers.first(), QStringLiteral("S00"));
    EXPECT_EQ(numbers.last(), QStringLiteral("S44"));
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), 45);

    // A backslash is an ordinary character, also for the server.
    records::Client slash;
    slash.no = QStringLiteral("B\\1");
    slash.name = QStringLiteral("Back");
    Dm->Store().saveClient(slash);
    Dm->SearchClients(QStringLiteral("b\\1"), QString());
    ASSERT_EQ(Dm->ClientSearch().RecordCount(), 1);
    EXPECT_EQ(Dm->ClientSearch().FieldByName(QStringLiteral("C_Name")).AsString(), QStringLiteral("Back"));
}

// Searches are answered through each engine's trigram index where it can: the rows and their
// order stay those of the LIKE the station has always run.
TEST_P(EngineTest, ContainsSearchesFindTheSameRowsOnEveryEngine)
{
    start();
    static const char *const clients[][2] = {
        {"A-100", "Chen Mei"},      {"a-101", "CHEN MEI"},       {"B-200", "M\u00fcller J\u00fcrgen"},
        {"B-201", "M\u00dcLLER J\u00fcrgen"}, {"B-202", "Muller Jurgen"}, {"C-300", "50% off_sale"},
        {"C-301", "50x offXsale"},  {"C-302", "O'Brien \"Ed\""}, {"D-400", "\u9673\u7f8e\u73b2"},
        {"----abcdefghij", "Hsu"},  {"E-500", "----1234567890"},
    };
    for (const auto &row : clients) {
        records::Client c;
        c.no = QString::fromUtf8(row[0]);
        c.name = QString::fromUtf8(row[1]);
        Dm->Store().saveClient(c);
    }
    static const struct {
        const char *no;
        const char *name;
        const char *numbers;  // the rows found, in order
    } searches[] = {
        // An empty number field finds the 14-character "----" numbers.
        {"", "chen mei", "----abcdefghij A-100 a-101"},
        {"", "m\u00fcller", "----abcdefghij B-200"},  // ASCII letters only lose their case
        {"", "M\u00dcLLER", "----abcdefghij B-201"},
        {"", "jurgen", "----abcdefghij B-202"},       // an accent is a letter of its own
        {"", "50% off", "----abcdefghij C-300 C-301"}, // % and _ stay wildcards
        {"", "off_sale", "----abcdefghij C-300 C-301"},
        {"", "O'Brien \"E", "----abcdefghij C-302"},
        {"", "\u9673\u7f8e\u73b2", "----abcdefghij D-400"},
        {"", "Nobody Here", "----abcdefghij"},
        {"-10", "", "A-100 E-500 a-101"},
        {"b-2", "", "B-200 B-201 B-202 E-500"},
        {"zzz", "qqq", ""},
        // One and two characters.
        {"", "qz", "----abcdefghij"},
        {"", "ei", "----abcdefghij A-100 a-101"},
        {"", "U", "----abcdefghij B-202"},
        {"", "\u7f8e", "----abcdefghij D-400"},
        {"5", "", "E-500"},
    };
    for (const auto &s : searches) {
        SCOPED_TRACE(std::string(s.no) + " | " + s.name);
        Dm->SearchClients(QString::fromUtf8(s.no), QString::fromUtf8(s.name));
        QStringList numbers;
        for (Dm->ClientSearch().First(); !Dm->ClientSearch().Eof(); Dm->ClientSearch().Next())
            numbers << Dm->ClientSearch().FieldByName(QStringLiteral("C_No")).AsString();
        EXPECT_EQ(numbers.join(QLatin1Char(' ')).toStdString(), s.numbers);
    }
}

TEST_P(EngineTest, AFailedSaveStoresNoPictureRowAndSaysSo)
{
    start();
    takePicture(2);
    switch (GetParam()) {
    case Engine::Tables:
        Dm->Database1->exec(QStringLiteral(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON vx BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        break;
    case Engine::Memory:
        memory_->failNextSave = true;
        break;
    case Engine::PostgreSQL:
#ifdef ENGINE_TEST_WITH_PG
    {
        records::pg::PgStore admin(server_->settings());
        admin.open();
        admin.connection().exec("ALTER TABLE pictures ADD CONSTRAINT refuse CHECK (m_pics < 0) NOT VALID");
    }
#endif
        break;
    }
    saveClient(QStringLiteral("F-1"), QStringLiteral("Failing"));
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(countBoxes(sSaveOk), 0);
    const std::optional<records::Client> stored = Dm->Store().findClientByNo(QStringLiteral("F-1"));
    if (GetParam() == Engine::PostgreSQL) {
        // Row and pictures are one transaction on the server: neither is there.
        EXPECT_FALSE(stored.has_value());
        EXPECT_TRUE(Dm->IsNewClient());
    } else {
        // The row was saved before the pictures: it is the current client, so a second Save
        // updates it instead of adding it twice.
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(Dm->CurId(), stored->id);
        EXPECT_FALSE(Dm->IsNewClient());
        EXPECT_FALSE(Dm->HasPicture(stored->id, QDate::currentDate(), 2));
    }
}

TEST_P(EngineTest, DeletingADayTakesItsRowsAndPictures)
{
    start();
    takePicture(1);
    takePicture(5);
    saveClient(QStringLiteral("H-1"), QStringLiteral("History"));
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();
    click("JvTransparentButton12");  // comparison: its first list shows the day
    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton15");
    EXPECT_EQ(countBoxes(sDeleteDone), 1);
    EXPECT_TRUE(Dm->OpenHistoryDates(id)) << "the day is still listed";
    EXPECT_FALSE(Dm->HasPicture(id, today, 1));
    EXPECT_FALSE(Dm->HasPicture(id, today, 5));
    EXPECT_FALSE(QFileInfo::exists(Dm->PicturePath(id, today, 5)));
    EXPECT_TRUE(Dm->Store().findClient(id).has_value());
}

TEST_P(EngineTest, DeletingTheClientTakesItsRowsAndTrashesItsFolder)
{
    start();
    takePicture(3);
    saveClient(QStringLiteral("D-1"), QStringLiteral("Gone"));
    const int id = Dm->CurId();
    const QString folder = Dm->ClientPictureFolder(id);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton8");
    EXPECT_FALSE(Dm->Store().findClient(id).has_value());
    EXPECT_FALSE(Dm->HasPicture(id, QDate::currentDate(), 3));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(Dm->IsNewClient());
}

// A picture removed from its slot stays away when the client is shown again, also where the
// store holds the pictures itself and would hand them out anew.
TEST_P(EngineTest, APictureRemovedFromItsSlotStaysAway)
{
    start();
    takePicture(2);
    takePicture(4);
    saveClient(QStringLiteral("R-1"), QStringLiteral("Removed"));
    ASSERT_TRUE(w->JvSpecialImage[2]->hasPicture());
    w->PopupMenu1Popup(w->JvSpecialImage[2]);
    w->Delete1->trigger();
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());
    w->RefreshClientView();
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
}

// Save writes only what changed: a picture shown as it was loaded is not written again (its file
// or row stays the one written first), a new one in its slot is; a history day's pictures saved
// as today's are all written.
TEST_P(EngineTest, SaveWritesOnlyThePicturesThatChanged)
{
    start();
    takePicture(2);
    takePicture(3);
    saveClient(QStringLiteral("W-1"), QStringLiteral("Written"));
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();
    // Which write a stored picture is: its file (renamed into place on each write), or on the
    // server its row's version.
    const auto written = [&](int slot) -> QString {
#ifdef ENGINE_TEST_WITH_PG
        if (GetParam() == Engine::PostgreSQL) {
            records::pg::Connection c(server_->settings());
            c.open();
            return c.exec("SELECT xmin::text FROM pictures WHERE m_custid = $1 AND m_date = $2 AND m_pics = $3",
                          {records::pg::Param::int4(id), records::pg::Param::date(today),
                           records::pg::Param::int4(slot)})
                .text(0, 0);
        }
#endif
        struct stat st = {};
        if (::stat(QFile::encodeName(Dm->PicturePath(id, today, slot)).constData(), &st) != 0)
            return QStringLiteral("missing");
        return QStringLiteral("%1.%2").arg(st.st_ino).arg(st.st_mtim.tv_nsec);
    };
    const QString slot2 = written(2), slot3 = written(3);

    ui::TestScript::clear();
    takePicture(3);
    w->Edit3->setText(QStringLiteral("Street 3"));
    click("JvTransparentButton7");
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_EQ(written(2), slot2) << "an unchanged picture was written again";
    EXPECT_NE(written(3), slot3) << "the new picture in slot 3 was not written";
    EXPECT_EQ(Dm->Store().findClient(id)->addr, QStringLiteral("Street 3"));
    EXPECT_TRUE(w->JvSpecialImage[2]->hasPicture());
    EXPECT_FALSE(w->HasUnsavedPictures());
}

} // namespace

#ifdef ENGINE_TEST_WITH_PG
INSTANTIATE_TEST_SUITE_P(Server, EngineTest, ::testing::Values(Engine::PostgreSQL), engineName);
#else
INSTANTIATE_TEST_SUITE_P(Station, EngineTest, ::testing::Values(Engine::Tables, Engine::Memory),
                         engineName);
#endif
