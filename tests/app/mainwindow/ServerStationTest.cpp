// SPDX-License-Identifier: GPL-2.0-or-later
// Stations on one record server: what one saves the other finds; stale saves, duplicate numbers,
// a lost connection and a server away at the start, each told to the operator.
#include "tests/app/mainwindow/EngineFlowTest.h"

#include "app/DataModuleStart.h"
#include "texts/DeskTexts.h"
#include "capture/ClipRecorder.h"
#include "records_pg/PgConnection.h"
#include "records_pg/PgRecordStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class ServerStationTest : public EngineTest
{
protected:
    // The other station: a data module of its own on the same server, with its own cache.
    // (Making it takes over the global Dm, which stays the window's.)
    void startOther()
    {
        other_ = pgDataModule(QStringLiteral("cache-b/"));
        Dm = station_->dm.get();
        ASSERT_TRUE(other_->TablesOpen()) << qPrintable(other_->StartProblemDetail());
    }

    void TearDown() override
    {
        other_.reset();
        EngineTest::TearDown();
    }

    // As a server restart ends every session of an idle station: this station's session ends.
    void endStationSession()
    {
        auto &store = dynamic_cast<records::pg::PgRecordStore &>(Dm->Store());
        records::pg::Connection admin(server_->settings());
        admin.open();
        admin.exec("SELECT pg_terminate_backend($1)",
                   {records::pg::Param::int4(store.server().connection().backendPid())});
    }

    std::unique_ptr<TDm> other_;
};

TEST_P(ServerStationTest, AClientSavedAtOneStationIsFoundWithItsPicturesAtTheOther)
{
    start();
    startOther();
    takePicture(2);
    takePicture(6);
    saveClient(QStringLiteral("TS-1"), QStringLiteral("Shared"));
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();

    other_->SearchClients(QStringLiteral("ts-"), QString());
    ASSERT_EQ(other_->ClientSearch().RecordCount(), 1);
    EXPECT_EQ(other_->ClientSearch().FieldByName(QStringLiteral("C_Id")).AsInteger(), id);
    ASSERT_TRUE(other_->LoadClient(id));
    EXPECT_EQ(other_->CurrentClient().name, QStringLiteral("Shared"));
    EXPECT_FALSE(other_->OpenHistoryDates(id));
    ASSERT_TRUE(other_->OpenInspectionPictures(id, today));
    EXPECT_EQ(other_->DayPictures().RecordCount(), 2);
    for (const int slot : {2, 6}) {
        const QString here = Dm->PicturePath(id, today, slot);
        const QString there = other_->PicturePath(id, today, slot);
        EXPECT_NE(here, there);  // each station its own cache
        const QByteArray bytes = testsupport::readFile(there);
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, testsupport::readFile(here)) << slot;
        EXPECT_EQ(int(QFileInfo(there).permissions()) & 0x0077, 0) << "cache file open to others";
    }
    EXPECT_FALSE(QFileInfo::exists(other_->PicturePath(id, today, 1)));

    // A newer picture stored at the other station replaces the cached one here when read.
    const QString cached = Dm->PicturePath(id, today, 2);
    const QByteArray before = testsupport::readFile(cached);
    QImage red(64, 48, QImage::Format_RGB888);
    red.fill(Qt::red);
    other_->StoreDayPictures(id, today, {{2, red}});
    EXPECT_NE(testsupport::readFile(Dm->PicturePath(id, today, 2)), before);
}

TEST_P(ServerStationTest, ARecordedClipIsSavedOnTheServerAndGoesWithANewPictureInItsSlot)
{
    {
        QSettings conf(prog_->folder() + QStringLiteral("venulux.conf"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("Record/Seconds"), QStringLiteral("0.5"));
    }
    start();
    startOther();
    ASSERT_TRUE(waitForLivePicture());
    w->SelectSlot(4);
    w->Panel1->setFocus();
    pressKey(Qt::Key_F6);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !w->ClipRecorder1->recording() && !w->pendingClip(4).isEmpty(); }, 15000));
    saveClient(QStringLiteral("TC-1"), QStringLiteral("Clipped"));
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();
    auto &server = dynamic_cast<records::pg::PgRecordStore &>(Dm->Store()).server();
    const std::optional<records::pg::ClipInfo> stored = server.clipInfo(id, today, 4);
    ASSERT_TRUE(stored.has_value()) << "the clip stayed at the station";
    const QByteArray recorded = testsupport::readFile(Dm->ClipPath(id, today, 4));
    EXPECT_EQ(stored->bytes, recorded.size());

    // The other station shows the day: the clip comes with its picture.
    other_->PicturePath(id, today, 4);
    EXPECT_EQ(testsupport::readFile(other_->ClipPath(id, today, 4)), recorded);

    // A frozen picture in its slot, saved: the clip is gone, on the server and at both stations.
    ui::TestScript::clear();
    takePicture(4);
    click("JvTransparentButton7");
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_FALSE(server.clipInfo(id, today, 4).has_value());
    EXPECT_FALSE(QFileInfo::exists(Dm->ClipPath(id, today, 4)));
    other_->PicturePath(id, today, 4);
    EXPECT_FALSE(QFileInfo::exists(other_->ClipPath(id, today, 4)));
}

TEST_P(ServerStationTest, ASaveOfAClientTheOtherStationChangedOrDeletedIsRefusedWhole)
{
    start();
    startOther();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("C-1"), QStringLiteral("Carol"));
    ui::TestScript::clear();
    const int id = Dm->CurId();
    ASSERT_TRUE(other_->LoadClient(id));
    records::Client changed = other_->CurrentClient();
    changed.name = QStringLiteral("Caroline");
    other_->SaveClient(changed);

    takePicture(1);
    w->Edit4->setText(QStringLiteral("555"));
    click("JvTransparentButton7");
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sClientChangedElsewhere)});
    std::optional<records::Client> now = other_->Store().findClient(id);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->name, QStringLiteral("Caroline"));
    EXPECT_EQ(now->tel, QString());
    EXPECT_FALSE(other_->HasPicture(id, QDate::currentDate(), 1));

    // Loaded again, the save goes through; then the other station deletes the client.
    ASSERT_TRUE(Dm->LoadClient(id));
    other_->DeleteCurrentClient();
    ui::TestScript::clear();
    w->Edit2->setText(QStringLiteral("Carol"));
    click("JvTransparentButton7");
    EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sClientDeletedElsewhere)});
    EXPECT_FALSE(other_->Store().findClient(id).has_value());
    EXPECT_FALSE(other_->Store().clientNoExists(QStringLiteral("C-1")));
}

TEST_P(ServerStationTest, ANumberTheOtherStationTookIsTheStationsDuplicateMessage)
{
    start();
    startOther();
    other_->ResetCurrentClient();
    other_->SaveClient({0, QStringLiteral("DUP"), QStringLiteral("First"), {}, {}});

    // Checked before the save, as on the tables.
    takePicture(1);
    saveClient(QStringLiteral("DUP"), QStringLiteral("Second"));
    EXPECT_EQ(countBoxes(sIdExists), 1);
    EXPECT_EQ(countBoxes(sSaveOk), 0);

    // Taken between the check and the save: the server refuses it whole (the window tells it
    // with the same words).
    Dm->ResetCurrentClient();
    try {
        Dm->SaveClient({0, QStringLiteral("DUP"), QStringLiteral("Second"), {}, {}}, QDate::currentDate(), {});
        ADD_FAILURE() << "a second DUP was stored";
    } catch (const records::ConflictError &e) {
        EXPECT_EQ(e.reason(), records::ConflictError::Reason::DuplicateNumber);
    }
    EXPECT_TRUE(Dm->IsNewClient());
    other_->SearchClients(QStringLiteral("DUP"), QString());
    EXPECT_EQ(other_->ClientSearch().RecordCount(), 1);
}

TEST_P(ServerStationTest, AConnectionLostWhileIdleIsMadeAgainBeforeTheSave)
{
    start();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("L-1"), QStringLiteral("Lost"));
    const int id = Dm->CurId();
    endStationSession();
    ui::TestScript::clear();
    takePicture(3);
    w->Edit3->setText(QStringLiteral("Street 1"));
    click("JvTransparentButton7");
    EXPECT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);  // "saved", and no word of the lost connection
    EXPECT_TRUE(Dm->HasPicture(id, QDate::currentDate(), 3));
    EXPECT_EQ(Dm->Store().findClient(id)->addr, QStringLiteral("Street 1"));
}

TEST_P(ServerStationTest, ASaveOnARowAnotherSessionHoldsFailsWholeAndSaysTheServerIsBusy)
{
    dataModule_ = [this] {
        records::pg::ConnectionSettings quick = server_->settings();
        quick.lockTimeout_ms = 500;
        return pgDataModule(QStringLiteral("cache-a/"), quick);
    };
    start();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("H-1"), QStringLiteral("Held"));
    const int id = Dm->CurId();
    records::pg::Connection holder(server_->settings());
    holder.open();
    holder.exec("BEGIN");
    holder.exec("SELECT 1 FROM customers WHERE c_id = $1 FOR UPDATE", {records::pg::Param::int4(id)});

    ui::TestScript::clear();
    takePicture(2);
    w->Edit4->setText(QStringLiteral("777"));
    click("JvTransparentButton7");
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_TRUE(ui::TestScript::boxes()[0].text.startsWith(DisplayText(sServerBusy)));
    holder.exec("ROLLBACK");
    EXPECT_FALSE(Dm->HasPicture(id, QDate::currentDate(), 2));
    EXPECT_EQ(Dm->Store().findClient(id)->tel, QString());
}

TEST_P(ServerStationTest, AServerAwayAtTheStartIsToldWithARetryAndOpensByItselfWhenItAnswers)
{
    QTemporaryDir nobody;  // a socket folder without a server, until the test puts one there
    const QString connInfo = QStringLiteral("host='%1' user=venulux dbname=%2").arg(nobody.path(), server_->name());
    dataModule_ = [&] {
        return pgDataModule(QStringLiteral("cache-a/"), records::pg::ConnectionSettings(connInfo, {}, 1000));
    };
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    ui::TestScript::queueAnswer(ui::Answer::No);
    start();
    ASSERT_EQ(ui::TestScript::boxes().size(), 2u);
    for (const ui::ShownBox &box : ui::TestScript::boxes()) {
        EXPECT_EQ(box.kind, ui::Kind::Question);
        EXPECT_EQ(box.text, DisplayText(sServerAway));
    }
    EXPECT_EQ(Dm->StartProblem(), TDm::Problem::ServerAway);
    EXPECT_FALSE(Dm->TablesOpen());

    // The station runs: a save says the server is away and is looked for, not "restore".
    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("A-1"), QStringLiteral("Away"));
    ASSERT_EQ(ui::TestScript::boxes().size(), 2u);
    EXPECT_EQ(ui::TestScript::boxes()[1].kind, ui::Kind::Error);
    EXPECT_EQ(ui::TestScript::boxes()[1].text, DisplayText(sServerAwayWaiting));

    // The server comes: its socket appears where the station looks.
    ASSERT_TRUE(QFile::link(server_->socketFolder() + QStringLiteral("/.s.PGSQL.5432"),
                            nobody.filePath(QStringLiteral(".s.PGSQL.5432"))));
    QElapsedTimer waited;
    waited.start();
    while (!Dm->TablesOpen() && waited.elapsed() < 4 * TDm::kReconnect_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(Dm->TablesOpen()) << qPrintable(Dm->StartProblemDetail());
    EXPECT_EQ(Dm->StartProblem(), TDm::Problem::None);

    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("A-1"), QStringLiteral("Away"));
    EXPECT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_TRUE(Dm->ClientNoExists(QStringLiteral("A-1")));
}

// Two stations with one client loaded: a picture the other one stored in a slot since is not
// overwritten without a word: the save is refused as for a changed client, and goes through
// once the client was loaded again. A slot this station did not change is not taken back.
TEST_P(ServerStationTest, APictureStoredAtTheOtherStationSinceLoadingIsAConflict)
{
    start();
    takePicture(2);
    saveClient(QStringLiteral("P-1"), QStringLiteral("Pictures"));
    ASSERT_EQ(countBoxes(sSaveOk), 1);
    const int id = Dm->CurId();
    const QDate today = QDate::currentDate();
    startOther();
    ASSERT_TRUE(other_->LoadClient(id));
    other_->PicturePath(id, today, 2);  // shown there, as its window does on loading
    QImage theirs(64, 48, QImage::Format_RGB32);
    theirs.fill(Qt::darkCyan);
    other_->SaveClient(other_->CurrentClient(), today, {{5, theirs}, {2, theirs}});
    records::pg::Connection admin(server_->settings());
    admin.open();
    const auto digest = [&](int slot) {
        return admin.exec("SELECT md5(jpeg) FROM pictures WHERE m_custid = $1 AND m_date = $2 AND m_pics = $3",
                          {records::pg::Param::int4(id), records::pg::Param::date(today),
                           records::pg::Param::int4(slot)})
            .text(0, 0);
    };
    const QString theirs5 = digest(5), theirs2 = digest(2);

    // This station still shows the day as it loaded it: slot 5 empty, its own slot 2.
    ui::TestScript::clear();
    takePicture(5);
    click("JvTransparentButton7");
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sClientChangedElsewhere));
    EXPECT_EQ(digest(5), theirs5);
    EXPECT_EQ(digest(2), theirs2);

    // Loaded again, it sees their pictures, and its own new one in slot 5 replaces theirs.
    ASSERT_TRUE(Dm->LoadClient(id));
    w->RefreshClientView();
    ui::TestScript::clear();
    takePicture(5);
    click("JvTransparentButton7");
    EXPECT_EQ(countBoxes(sSaveOk), 1);
    EXPECT_NE(digest(5), theirs5);
    EXPECT_EQ(digest(2), theirs2) << "slot 2, not changed here, was written again";
}

// A client deleted at one station leaves no pictures in the other's cache: gone when the other
// finds the client gone, and swept at its next start when it was not running at the time.
TEST_P(ServerStationTest, AClientDeletedAtOneStationLeavesNoPicturesInTheOthersCache)
{
    start();
    const QDate today = QDate::currentDate();
    const auto saveWithPicture = [&](const QString &no) {
        click("JvTransparentButton4");  // a new client
        takePicture(2);
        saveClient(no, QStringLiteral("Cached"));
        return Dm->CurId();
    };
    const int first = saveWithPicture(QStringLiteral("D-1"));
    const int second = saveWithPicture(QStringLiteral("D-2"));
    const int kept = saveWithPicture(QStringLiteral("D-3"));
    startOther();
    const QString cacheB = prog_->folder() + QStringLiteral("cache-b/");
    QString keptPicture;
    for (const int id : {first, second, kept}) {
        ASSERT_TRUE(other_->LoadClient(id));
        keptPicture = other_->PicturePath(id, today, 2);
        ASSERT_TRUE(QFileInfo::exists(keptPicture));
    }
    const auto deleteHere = [&](int id) {
        ASSERT_TRUE(Dm->LoadClient(id));
        w->RefreshClientView();
        ui::TestScript::queueAnswer(ui::Answer::Yes);
        click("JvTransparentButton8");
    };

    // The other station running: its next look at the client finds it gone, and its pictures.
    deleteHere(first);
    EXPECT_FALSE(other_->LoadClient(first));
    EXPECT_FALSE(QFileInfo::exists(cacheB + QString::number(first)));

    // The other station not running: its next start sweeps the folder away, the living one stays.
    other_.reset();
    Dm = station_->dm.get();
    deleteHere(second);
    ASSERT_TRUE(QFileInfo::exists(cacheB + QString::number(second)));
    startOther();
    EXPECT_FALSE(QFileInfo::exists(cacheB + QString::number(second)));
    EXPECT_TRUE(QFileInfo::exists(keptPicture));
}

// A server lost while the station runs: the status line says so at once and, once the server
// answers again, says that too without waiting for the operator's next save.
TEST_P(ServerStationTest, TheStatusLineFollowsAServerThatGoesAndComesBack)
{
    QTemporaryDir station;  // the socket folder this station looks in: a link to the server's
    const QString socket = station.filePath(QStringLiteral(".s.PGSQL.5432"));
    ASSERT_TRUE(QFile::link(server_->socketFolder() + QStringLiteral("/.s.PGSQL.5432"), socket));
    const QString connInfo = QStringLiteral("host='%1' user=venulux dbname=%2").arg(station.path(), server_->name());
    dataModule_ = [&] {
        return pgDataModule(QStringLiteral("cache-a/"), records::pg::ConnectionSettings(connInfo, {}, 1000));
    };
    start();
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    saveClient(QStringLiteral("G-1"), QStringLiteral("Goes"));
    // The store's part ends the line (the answering server's text begins the away one's).
    const auto status = [this] { return w->StatusLine->toolTip(); };
    EXPECT_TRUE(status().endsWith(DisplayText(sStatusStoreServer))) << qPrintable(status());

    // The server goes: its socket is gone and the station's session ended.
    ASSERT_TRUE(QFile::remove(socket));
    endStationSession();
    ui::TestScript::clear();
    w->Edit3->setText(QStringLiteral("Street 2"));
    ui::TestScript::queueAnswer(ui::Answer::Yes);  // save without pictures
    click("JvTransparentButton7");
    ASSERT_FALSE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(ui::TestScript::boxes().back().text.startsWith(DisplayText(sServerLost)))
        << qPrintable(ui::TestScript::boxes().back().text);
    EXPECT_TRUE(status().endsWith(DisplayText(sStatusServerAway))) << qPrintable(status());

    // It comes back; nobody touches the station.
    ASSERT_TRUE(QFile::link(server_->socketFolder() + QStringLiteral("/.s.PGSQL.5432"), socket));
    QElapsedTimer waited;
    waited.start();
    while (!status().endsWith(DisplayText(sStatusStoreServer)) && waited.elapsed() < 4 * TDm::kReconnect_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(status().endsWith(DisplayText(sStatusStoreServer))) << qPrintable(status());
    EXPECT_TRUE(Dm->TablesOpen());
}

TEST_P(ServerStationTest, TheEngineSettingChoosesTheStoreAndARefusedSettingIsTold)
{
    dataModule_ = nullptr;  // the station's own start, reading venulux.conf
    const QString server = server_->settings().connInfo;
    testsupport::writeFile(prog_->folder() + QStringLiteral("open.pw"), "secret\n");
    QFile::setPermissions(prog_->folder() + QStringLiteral("open.pw"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    static const struct {
        const char *lines;
        bool opens;
        bool onServer;
    } cases[] = {
        {"Engine=postgresql\nConnInfo=%1\n", true, true},
        {"Engine=SQLCipher\n", true, false},
        {"Engine=postgresql\nConnInfo=%1\nPasswordFile=open.pw\n", false, true},
        {"Engine=cassette\n", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        const QString conf = QStringLiteral("[Database]\n") + QString::fromLatin1(c.lines).arg(server);
        ASSERT_TRUE(testsupport::writeFile(prog_->folder() + QStringLiteral("venulux.conf"), conf.toUtf8()));
        ui::TestScript::clear();
        station_.reset();
        start();
        EXPECT_EQ(Dm->TablesOpen(), c.opens);
        EXPECT_EQ(Dm->Store().backedUpOnServer(), c.onServer);
        if (c.opens) {
            EXPECT_TRUE(ui::TestScript::boxes().empty());
        } else {
            ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
            EXPECT_TRUE(ui::TestScript::boxes()[0].text.startsWith(DisplayText(sServerSetting)));
            EXPECT_FALSE(ui::TestScript::boxes()[0].text.contains(QStringLiteral("secret")));
        }
    }
}

TEST_P(ServerStationTest, BackupAndRestoreSayTheServerKeepsTheBackups)
{
    start();
    for (QAction *command : {w->N1, w->N2}) {
        ui::TestScript::clear();
        command->trigger();
        EXPECT_EQ(boxTexts(), std::vector<QString>{DisplayText(sBackupOnServer)});
    }
    EXPECT_TRUE(Dm->TablesOpen());
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Server, ServerStationTest, ::testing::Values(Engine::PostgreSQL), engineName);
