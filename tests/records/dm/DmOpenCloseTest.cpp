// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the tables at start-up, the failures the operator sees, and closing around a backup.
#include "DmFixture.h"

#include "app/DataModuleStart.h"

#include "records/Folders.h"
#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Names of the open files of this process that lie in folder.
QStringList openFilesIn(const QString &folder)
{
    QStringList out;
    // Links in /proc/self/fd point at resolved paths, so the folder is resolved the same way
    // before prefixes are compared.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System is added so that entries whose targets are not plain files are listed too; such
    // targets never start with the folder path and drop out below.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // The trailing slash keeps a sibling such as ".../data2" from matching ".../data".
        if (target.startsWith(canonical + QLatin1Char('/')))
            out << target;
    }
    return out;
}

void expectNoSystemDataBox()
{
    // An ASSERT here only returns from this helper, so the calling test still runs its other
    // checks after a failure.
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    const ui::ShownBox &box = ui::TestScript::boxes().front();
    EXPECT_EQ(box.kind, ui::Kind::Error);
    EXPECT_EQ(box.buttons, ui::Buttons::Ok);
    EXPECT_EQ(box.text, DisplayText(sNoSystemData));
    EXPECT_TRUE(box.text.endsWith(QLatin1Char(' ')));
}

// Each case spoils a fresh folder in its own way, and every one must end the same: one error box,
// closed tables, no file held open, nothing created, and throwing calls instead of a crash.
TEST(DmStart, UnusableTablesShowNoSystemDataAndKeepRunning)
{
    static const struct {
        const char *name;
        std::function<void(const testsupport::ProgramFolder &)> spoil;
    } cases[] = {
        {"no data folder", [](const auto &pf) { QDir(pf.dataFolder()).removeRecursively(); }},
        {"no tables", [](const auto &pf) {
             // The data folder stays, but both table files go.
             QFile::remove(pf.dataFolder() + "cust.db");
             QFile::remove(pf.dataFolder() + "vx.db");
         }},
        {"no picture table", [](const auto &pf) { QFile::remove(pf.dataFolder() + "vx.db"); }},
        {"wrong password", [](const auto &pf) {
             // The tables were made with the default password, and this setting names another one.
             testsupport::writeFile(pf.folder() + "venulux.conf", "[Database]\nTablePassword=1234\n");
         }},
        {"damaged client table", [](const auto &pf) {
             QByteArray bytes = testsupport::readFile(pf.dataFolder() + "cust.db");
             // The first 64 bytes of the client table are overwritten with 'x'.
             bytes.replace(0, 64, QByteArray(64, 'x'));
             testsupport::writeFile(pf.dataFolder() + "cust.db", bytes);
         }},
        {"empty picture table file", [](const auto &pf) {
             // The picture table is left as a zero-length file.
             testsupport::writeFile(pf.dataFolder() + "vx.db", QByteArray());
         }},
        {"tables swapped", [](const auto &pf) {
             // Both files exist, but each one holds the other table.
             const QString d = pf.dataFolder();
             QFile::rename(d + "cust.db", d + "tmp");
             QFile::rename(d + "vx.db", d + "cust.db");
             QFile::rename(d + "tmp", d + "vx.db");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own program folder, so one spoiled folder never carries into the next
        // case.
        testsupport::ProgramFolder pf;
        records::createEmptyTables(pf.dataFolder());
        c.spoil(pf);
        // The listing is taken after spoiling, so the later comparison shows that starting made
        // nothing.
        const QStringList before = QDir(pf.dataFolder()).entryList(QDir::Files);
        // Boxes from earlier cases are cleared, so exactly one box from this start is expected.
        ui::TestScript::clear();

        // A module is returned even when its tables could not be opened.
        const auto dmStarted = StartDataModule();

        TDm &dm = *dmStarted;
        expectNoSystemDataBox();
        EXPECT_FALSE(dm.TablesOpen());
        EXPECT_TRUE(dm.IsNewClient());
        // The whole program folder is checked, not just the data folder.
        EXPECT_TRUE(openFilesIn(pf.folder()).isEmpty());
        // Nothing was made in place of what is missing.
        EXPECT_EQ(QDir(pf.dataFolder()).entryList(QDir::Files), before);
        // Work on closed tables is an error for the standard box, never a crash.
        EXPECT_THROW(dm.ClientNoExists(QStringLiteral("1")), records::DbError);
        EXPECT_THROW(dm.SaveClient(dm.CurrentClient()), records::DbError);
        // Reopening on the spoiled folder fails the same way and leaves the tables closed.
        EXPECT_THROW(dm.ReopenTables(), records::DbError);
        EXPECT_FALSE(dm.TablesOpen());
    }
}

// Starting sets the global Dm to the new module, and fills in the program, data and picture
// folders, creating the picture folder.
TEST(DmStart, FoldersAndPictureFolderAreMadeReady)
{
    testsupport::ProgramFolder pf;
    records::createEmptyTables(pf.dataFolder());
    ui::TestScript::clear();
    {
        const auto dmStarted = StartDataModule();
        TDm &dm = *dmStarted;
        EXPECT_EQ(Dm, &dm);
        EXPECT_TRUE(dm.TablesOpen());
        EXPECT_TRUE(ui::TestScript::boxes().empty());
        EXPECT_EQ(dm.ProgramFolder(), pf.folder());
        EXPECT_EQ(dm.DataFolder(), pf.folder() + "data/");
        EXPECT_EQ(dm.PictureFolder(), pf.folder() + "data/pics/");
        EXPECT_TRUE(QFileInfo(dm.PictureFolder()).isDir());
        // The English texts are in the slots until the main window applies a language.
        EXPECT_EQ(DisplayText(sSaveOk), QStringLiteral("Saving successfully"));
    }
    // The module was destroyed at the end of the block above, and that reset the global to null.
    EXPECT_EQ(Dm, nullptr);
}

TEST(DmStart, PictureFolderThatCannotBeMadeIsReported)
{
    testsupport::ProgramFolder pf;
    records::createEmptyTables(pf.dataFolder());
    // A plain file named "pics" stands where the picture folder must be made.
    testsupport::writeFile(pf.dataFolder() + "pics", "a file where the folder should be");
    ui::TestScript::clear();
    const auto dmStarted = StartDataModule();
    TDm &dm = *dmStarted;
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes().front().kind, ui::Kind::Error);
    EXPECT_EQ(ui::TestScript::boxes().front().text, DisplayText(sCreateDirFailed));
    EXPECT_FALSE(dm.TablesOpen());
}

// The password is read from the [Database] section of venulux.conf in the program folder; the same
// key under another section is ignored, and spaces around '=' are trimmed.
TEST(DmStart, TablePasswordComesFromTheInstallationSetting)
{
    testsupport::ProgramFolder pf;
    // A comma would split a general ini reader's value into a list.
    const QByteArray password = "s3cret, with comma";
    records::createEmptyTables(pf.dataFolder(), password);
    testsupport::writeFile(pf.folder() + "venulux.conf",
                           "; installation settings\n[Other]\nTablePassword=nope\n"
                           "[Database]\nTablePassword = s3cret, with comma\n");
    // The whole value, comma included, comes back as a single password.
    EXPECT_EQ(records::tablePassword(pf.folder()), password);
    ui::TestScript::clear();
    const auto dmStarted = StartDataModule();
    TDm &dm = *dmStarted;
    EXPECT_TRUE(dm.TablesOpen());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    // The files really are encrypted: the default password does not open them.
    records::SqlCipherDb other;
    // A separate connection given the default password must fail on these files.
    EXPECT_THROW(other.open(pf.dataFolder(), records::defaultTablePassword()), records::DbError);
    // A folder without the settings file falls back to the default password.
    EXPECT_EQ(records::tablePassword(pf.folder() + "elsewhere/"), records::defaultTablePassword());
}

using DmClose = DmFixture;

TEST_F(DmClose, CloseAllTablesReleasesBothFiles)
{
    const int id = addClient(QStringLiteral("C1"), QStringLiteral("Closed"));
    addPicture(id, QDate(2024, 4, 1), 1);
    addPicture(id, QDate(2024, 4, 2), 2);
    // The client has pictures on two days, so both date lists and the day's pictures are open
    // before the close.
    EXPECT_FALSE(dm_->OpenCompareDates(id));
    EXPECT_TRUE(dm_->OpenInspectionPictures(id, QDate(2024, 4, 1)));
    dm_->SearchClients(QString(), QString());
    dm_->OpenHistoryDates(id);
    // This asserts that some files are open, so the empty result after the close really shows they
    // were released.
    ASSERT_FALSE(openFilesIn(pf_.dataFolder()).isEmpty());

    dm_->CloseAllTables();
    EXPECT_EQ(openFilesIn(pf_.dataFolder()), QStringList());
    // Only the two table files remain in the data folder after the close.
    EXPECT_EQ(QDir(pf_.dataFolder()).entryList(QDir::Files), (QStringList{"cust.db", "vx.db"}));
    for (TDataSet *ds : std::initializer_list<TDataSet *>{dm_->tbCust, dm_->tbVx, dm_->QyCustNO,
                                                          &dm_->ClientSearch(), &dm_->HistoryDays()})
        EXPECT_FALSE(ds->Active()) << ds->objectName().toStdString();
    // The comparison lists keep what they showed.
    EXPECT_EQ(dm_->CompareDays().RecordCount(), 2);
    EXPECT_EQ(dm_->DayPictures().FieldByName(QStringLiteral("M_Pics")).AsInteger(), 1);

    // The closed files are complete on their own: a copy opens with everything in it.
    testsupport::ProgramFolder copy;
    // The closed files are copied to a second folder and opened there with the default password;
    // the count of 2 shows that both posted pictures reached the file.
    for (const char *f : {"cust.db", "vx.db"})
        ASSERT_TRUE(QFile::copy(pf_.dataFolder() + f, copy.dataFolder() + f));
    records::SqlCipherDb db;
    db.open(copy.dataFolder(), records::defaultTablePassword());
    records::Statement &st = db.cached(QStringLiteral("select count(*) from vx"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toInt(), 2);
    st.reset();
    db.close();

    // Reopened, the first client is the current one again.
    shell::setModuleFileNameForTesting(pf_.programFile());
    dm_->ReopenTables();
    EXPECT_TRUE(dm_->TablesOpen());
    // With one client in the table, the first client is the one added above.
    EXPECT_EQ(dm_->CurId(), id);
    EXPECT_EQ(dm_->CurrentClient().name, QStringLiteral("Closed"));
    EXPECT_EQ(dm_->tbVx->RecordCount(), 2);
}

TEST_F(DmClose, ReopenTablesOnAnEmptyClientTable)
{
    // A current client whose row went meanwhile.
    ASSERT_TRUE(dm_->LoadClient(addClient(QStringLiteral("stale"), QStringLiteral("Gone"))));
    // Delete removes the row at the cursor, which is the client that was just added and loaded.
    dm_->tbCust->Delete();
    dm_->CloseAllTables();
    dm_->ReopenTables();
    // After the reopen the table is empty, so the current client is blank: id 0, every field
    // empty, and not flagged as new.
    EXPECT_FALSE(dm_->IsNewClient());
    EXPECT_EQ(dm_->CurId(), 0);
    const records::Client &client = dm_->CurrentClient();
    EXPECT_TRUE(client.no.isEmpty() && client.name.isEmpty() && client.addr.isEmpty() && client.tel.isEmpty());
}

TEST_F(DmClose, ReopenSeesTablesPutInPlaceWhileClosed)
{
    addClient(QStringLiteral("OLD"), QStringLiteral("Before restore"));
    dm_->CloseAllTables();

    // What a restore does: other files take the place of the closed ones.
    testsupport::ProgramFolder other;
    records::createEmptyTables(other.dataFolder());
    {
        // The connection lives only in this block, so its files are closed before they are copied
        // over the closed tables.
        records::SqlCipherDb db;
        db.open(other.dataFolder(), records::defaultTablePassword());
        records::Statement &st =
            db.cached(QStringLiteral("insert into cust (C_No, C_Name) values ('NEW', 'Restored')"));
        st.step();
        st.reset();
    }
    for (const char *f : {"cust.db", "vx.db"}) {
        QFile::remove(pf_.dataFolder() + f);
        ASSERT_TRUE(QFile::copy(other.dataFolder() + f, pf_.dataFolder() + f));
    }
    shell::setModuleFileNameForTesting(pf_.programFile());
    dm_->ReopenTables();
    EXPECT_EQ(dm_->CurrentClient().no, QStringLiteral("NEW"));
    // Only the restored row is seen, so the "OLD" client left with the replaced files.
    EXPECT_EQ(dm_->tbCust->RecordCount(), 1);
}

} // namespace

#include "records/SqlCipherDb.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int threadNice()
{
    // On Linux, getpriority with PRIO_PROCESS and a thread id from gettid gives that single
    // thread's nice value.
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// The tables' opener yields to the window: its thread and the key thread it starts go down, the
// window's thread does not.
TEST(TablesOpener, YieldsOnlyItsOwnThreads)
{
    // The test thread's nice value is the baseline that must stay unchanged.
    const int window = threadNice();
    int opener = 0, keyThread = 0;
    std::thread t([&] {
        records::yieldToForeground();
        opener = threadNice();
        // This thread is started after the yield, so it shows what a thread started by the opener
        // inherits.
        std::thread inner([&] { keyThread = threadNice(); });
        inner.join();
    });
    t.join();
    // The opener is raised by 10, capped at 19: a baseline of 0 gives 10, and a baseline of 15
    // gives 19.
    EXPECT_EQ(opener, std::min(window + 10, 19));
    EXPECT_EQ(keyThread, opener);
    EXPECT_EQ(threadNice(), window);
}

} // namespace
