// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the backup and restore commands: their order, their questions and boxes.
#include "records/BackupContainer.h"
#include "records/TableFiles.h"
#include "app/BackupFlow.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"
#include "tests/records/files/FileTree.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using filetree::entry;
using filetree::put;
using filetree::snapshot;

namespace {

// Fixture for the flow tests; each test queues the file names and answers the dialogs will return,
// then reads back the boxes shown and the order in which the three table hooks ran.
class BackupFlowTest : public ::testing::Test
{
protected:
    // Runs before every test, so one test's queued answers or recorded boxes never reach the next.
    void SetUp() override
    {
        // Texts are set to English because many checks compare box texts with literal English
        // strings such as "Restore successfully".
        SetTextsEnglish();
        // Clears the queued file names and answers and the recorded dialogs and boxes.
        ui::TestScript::clear();
    }

    // The data module and main window steps, recorded with whether the tables were closed.
    BackupHooks hooks()
    {
        // The first three hooks only append their name to calls; the remaining three members are
        // left empty, and tests that need a table password, a reopen that throws or a step after
        // writing set those members by name on a copy.
        return {[this] { calls << QStringLiteral("close"); },
                [this] { calls << QStringLiteral("reopen"); },
                [this] { calls << QStringLiteral("refresh"); },
                std::nullopt, {}, {}};
    }

    // Returns every box shown since the last clear, in the order shown, so index 0 is the first
    // box.
    std::vector<ui::ShownBox> boxes() const { return ui::TestScript::boxes(); }

    // Names of the hooks in the order they ran; empty means no hook ran at all.
    QStringList calls;
};

} // namespace

// A backup packs the table and the picture but not the cache file Thumbs.db, and stores folders
// with backslash separators.
TEST_F(BackupFlowTest, BackupPacksDataFolderAndReports)
{
    testsupport::ProgramFolder prog;
    const QString data = prog.dataFolder();
    put(data + "cust.db", "clients");
    put(data + "Thumbs.db", "cache");
    put(data + "pics/17/20240102_1.jpg", "picture");
    QTemporaryDir out;
    // The name has no extension, so the check further down opens "monday.backup": the flow is
    // expected to add the extension itself.
    ui::TestScript::queueFileName(out.path() + "/monday"); // typed without an extension

    RunBackup(nullptr, hooks());

    // The tables are closed before packing and reopened, then the window refreshed, after it.
    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    ASSERT_EQ(ui::TestScript::dialogs().size(), 1u);
    // Only one save dialog is shown, and it offers only files ending in .backup.
    EXPECT_EQ(ui::TestScript::dialogs()[0].filter, QStringLiteral("QPX Backup Files(*.backup)"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, ui::Kind::Information);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Data backup successfully"));

    // Reads the entries back; folder plus name gives, for the picture, "pics\17\20240102_1.jpg".
    const auto entries = records::ListContainer(out.path() + "/monday.backup");
    QStringList names;
    for (const records::BackupEntry &e : entries)
        names << e.folder + e.name;
    names.sort();
    // Sorted, so the check does not depend on packing order; Thumbs.db is absent.
    EXPECT_EQ(names, QStringList({"cust.db", "pics\\17\\20240102_1.jpg"}));
}

// With the dialog cancelled, no hook runs and no box is shown, yet the cache file inside pics is
// deleted while the table stays.
TEST_F(BackupFlowTest, CancelledBackupStillDeletesCachesOnly)
{
    testsupport::ProgramFolder prog;
    put(prog.dataFolder() + "cust.db", "clients");
    put(prog.dataFolder() + "pics/Thumbs.db", "cache");

    // An empty queue makes the file dialog behave as if cancelled.
    RunBackup(nullptr, hooks()); // no file name queued: the dialog is cancelled

    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(QFileInfo::exists(prog.dataFolder() + "pics/Thumbs.db"));
    EXPECT_TRUE(QFileInfo::exists(prog.dataFolder() + "cust.db"));
}

// When the target folder does not exist, the tables are still reopened and the window refreshed
// before the single error box appears.
TEST_F(BackupFlowTest, FailedBackupReopensThenReportsError)
{
    testsupport::ProgramFolder prog;
    put(prog.dataFolder() + "cust.db", "clients");
    // The folder "no/such/folder" is never created, so writing the backup there fails.
    ui::TestScript::queueFileName(prog.folder() + "no/such/folder/x.backup");

    // Collects log messages while it lives; they are later counted by category, level and text.
    testsupport::LogCounter log;
    RunBackup(nullptr, hooks());

    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, ui::Kind::Error);
    // The error box names the file, so the operator can see which backup failed.
    EXPECT_TRUE(boxes()[0].text.contains(QStringLiteral("x.backup"))) << boxes()[0].text.toStdString();
    // What the operator was told is in the log too, once, naming the file.
    EXPECT_EQ(log.count("venulux.app", QtWarningMsg, QStringLiteral("backup failed")), 1);
    EXPECT_EQ(log.count("venulux.app", QtWarningMsg, QStringLiteral("x.backup")), 1);
}

// Restoring over an existing data folder asks first; No changes nothing, Yes merges the backup
// into the folder.
TEST_F(BackupFlowTest, RestoreOverExistingDataAsksFirst)
{
    testsupport::ProgramFolder prog;
    const QString data = prog.dataFolder();
    put(data + "cust.db", "old");
    put(data + "Thumbs.db", "cache");
    put(data + "pics/5/20230101_1.jpg", "kept");
    QTemporaryDir out;
    put(out.path() + "/b.backup", entry("", "cust.db", "new") + entry("pics\\17\\", "20240102_1.jpg", "p"));

    // No: nothing happens after the question.
    ui::TestScript::queueFileName(out.path() + "/b.backup");
    // The answer No goes to the overwrite question, the only question this restore asks.
    ui::TestScript::queueAnswer(ui::Answer::No);
    // The snapshot maps each relative path to its bytes, with "<dir>" for folders, so any file
    // change shows as a difference.
    const auto before = snapshot(data);
    RunRestore(nullptr, hooks());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(snapshot(data), before);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, ui::Kind::Warning);
    // The question is a warning with Yes and No buttons.
    EXPECT_EQ(boxes()[0].buttons, ui::Buttons::YesNo);
    // The question as it always read, then one line on what a restore really does.
    EXPECT_TRUE(boxes()[0].text.startsWith(DisplayText(sRestoreDirExists) + QStringLiteral("\n\n")));

    // Yes: replaced, added, kept; the cache is gone before the unpack.
    ui::TestScript::clear();
    // Same backup again, after the clear, this time answered Yes.
    ui::TestScript::queueFileName(out.path() + "/b.backup");
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    RunRestore(nullptr, hooks());
    // The hooks run only once the restore has been confirmed.
    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    // cust.db holds the backup's bytes, pics/17 is added from the backup, pics/5 is kept though
    // the backup lacks it, and Thumbs.db is gone.
    const std::map<QString, QByteArray> expected = {
        {"cust.db", "new"},     {"pics/", "<dir>"},
        {"pics/17/", "<dir>"},  {"pics/17/20240102_1.jpg", "p"},
        {"pics/5/", "<dir>"},   {"pics/5/20230101_1.jpg", "kept"},
    };
    EXPECT_EQ(snapshot(data), expected);
    // Two boxes: the question, then the success message.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].kind, ui::Kind::Information);
    EXPECT_EQ(boxes()[1].text, QStringLiteral("Restore successfully"));
}

// The folder is created with false; the restore shows only one box, so no overwrite question is
// asked.
TEST_F(BackupFlowTest, RestoreWithoutDataFolderAsksNothing)
{
    testsupport::ProgramFolder prog(false);
    QTemporaryDir out;
    put(out.path() + "/b.backup", entry("", "cust.db", "clients"));
    ui::TestScript::queueFileName(out.path() + "/b.backup");

    RunRestore(nullptr, hooks());

    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, ui::Kind::Information);
    // at throws if cust.db was not written, so a missing file also fails the test.
    EXPECT_EQ(filetree::snapshot(prog.dataFolder()).at("cust.db"), "clients");
}

// A truncated container leaves the data untouched, yet the tables are reopened before the error
// box.
TEST_F(BackupFlowTest, DamagedRestoreChangesNothingAndReportsAfterReopening)
{
    testsupport::ProgramFolder prog;
    put(prog.dataFolder() + "cust.db", "old");
    QTemporaryDir out;
    // Two entries; the second carries 900 bytes so that cutting its tail leaves the first entry
    // whole.
    const QByteArray whole = entry("", "cust.db", "new") + entry("", "vx.db", QByteArray(900, 'v'));
    // Drops the last 3 bytes, so only vx.db's data is short; cust.db's complete entry is still not
    // written.
    put(out.path() + "/b.backup", whole.left(whole.size() - 3));
    ui::TestScript::queueFileName(out.path() + "/b.backup");
    // Answers the overwrite question, so the failure comes from the container itself.
    ui::TestScript::queueAnswer(ui::Answer::Yes);

    testsupport::LogCounter log;
    RunRestore(nullptr, hooks());

    // Hooks run in full order even though the unpack failed.
    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    // Only the old cust.db remains; no part of the backup, not even the whole first entry, reached
    // the folder.
    EXPECT_EQ(snapshot(prog.dataFolder()), (std::map<QString, QByteArray>{{"cust.db", "old"}}));
    ASSERT_EQ(boxes().size(), 2u);
    // Box 0 is the overwrite question, box 1 the error.
    EXPECT_EQ(boxes()[1].kind, ui::Kind::Error);
    EXPECT_EQ(log.count("venulux.app", QtWarningMsg, QStringLiteral("restore failed")), 1);
}

// An exception from the reopen hook is shown to the operator, and the refresh still runs after it.
TEST_F(BackupFlowTest, ReopenFailureIsReported)
{
    testsupport::ProgramFolder prog;
    put(prog.dataFolder() + "cust.db", "clients");
    QTemporaryDir out;
    ui::TestScript::queueFileName(out.path() + "/x.backup");
    BackupHooks h = hooks();
    // Records its call before throwing, so calls shows that reopen was reached.
    h.reopenTables = [this] {
        calls << QStringLiteral("reopen");
        throw std::runtime_error("tables do not open");
    };

    RunBackup(nullptr, h);

    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    ASSERT_EQ(boxes().size(), 2u);
    // The second box carries the exception's message unchanged; the first is the backup's own
    // report.
    EXPECT_EQ(boxes()[1].text, QStringLiteral("tables do not open"));
}

// The station names what a backup or restore left out, after telling that the rest was done.
TEST_F(BackupFlowTest, LeftOutFilesAreNamedToTheOperator)
{
    testsupport::ProgramFolder prog;
    const QString data = prog.dataFolder();
    put(data + "cust.db", "clients");
    // A journal beside the table is left out of the backup and named in a second warning box.
    put(data + "cust.db-journal", "a crashed save's journal");
    put(data + "pics/17/20240102_1.jpg", "picture");
    QTemporaryDir out;
    ui::TestScript::queueFileName(out.path() + "/monday.backup");
    RunBackup(nullptr, hooks());
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Data backup successfully"));
    EXPECT_EQ(boxes()[1].kind, ui::Kind::Warning);
    // The list gives the full path in the data folder, followed by a reason in parentheses.
    EXPECT_TRUE(boxes()[1].text.startsWith("Left out:\n" + data + "cust.db-journal (")) << boxes()[1].text.toStdString();
    ui::TestScript::clear();

    // A client folder that is a link to another disk: what it holds is not in the backup.
    QTemporaryDir otherDisk;
    put(otherDisk.path() + "/20240105_1.jpg", "elsewhere");
    // pics/19 is a link to another folder; its picture must not be packed.
    ASSERT_TRUE(QFile::link(otherDisk.path(), data + "pics/19"));
    ui::TestScript::queueFileName(out.path() + "/tuesday.backup");
    RunBackup(nullptr, hooks());
    ASSERT_EQ(boxes().size(), 2u);
    // The left-out list names the link with the reason starting "a symbolic link".
    EXPECT_TRUE(boxes()[1].text.contains(data + "pics/19 (a symbolic link")) << boxes()[1].text.toStdString();
    // Removes only the link, so later restores see an ordinary pics folder.
    QFile::remove(data + "pics/19");
    ui::TestScript::clear();

    // A backup from elsewhere carrying a journal; restoring it writes the picture but not the
    // journal.
    const QString foreign = out.path() + "/foreign.backup";
    put(foreign, entry("", "cust.db-journal", "journal of another station") +
                     entry("pics\\18\\", "20240103_1.jpg", "picture"));
    ui::TestScript::queueFileName(foreign);
    ui::TestScript::queueAnswer(ui::Answer::Yes); // restore over the existing folder
    RunRestore(nullptr, hooks());
    // Three boxes: the overwrite question, success, then the left-out warning.
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[1].text, QStringLiteral("Restore successfully"));
    EXPECT_EQ(boxes()[2].kind, ui::Kind::Warning);
    // In a restore the journal is named by its stored name, not by a path in the data folder.
    EXPECT_TRUE(boxes()[2].text.startsWith("Left out:\ncust.db-journal (")) << boxes()[2].text.toStdString();
    // The live journal keeps its own bytes; nothing from the backup replaced it.
    EXPECT_EQ(testsupport::readFile(data + "cust.db-journal"), "a crashed save's journal");
    EXPECT_TRUE(QFileInfo::exists(data + "pics/18/20240103_1.jpg"));
}

// "Successful" only for a file that was read back whole: one that lost bytes on the way to the
// disk is a failed backup.
TEST_F(BackupFlowTest, BackupIsReadBackBeforeItIsCalledSuccessful)
{
    // 5000 bytes of picture give the backup enough data for a flipped byte near its end to fall in
    // the payload.
    testsupport::ProgramFolder prog;
    put(prog.dataFolder() + "pics/17/20240102_1.jpg", QByteArray(5000, 'p'));
    QTemporaryDir out;
    ui::TestScript::queueFileName(out.path() + "/monday.backup");
    BackupHooks h = hooks();
    // Runs after the backup file is written; it flips one byte three from the end by XOR with
    // 0x55, so the file on disk no longer matches what was packed.
    h.written = [](const QString &file) {
        QByteArray bytes = testsupport::readFile(file);
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x55);
        ASSERT_TRUE(testsupport::writeFile(file, bytes));
    };

    RunBackup(nullptr, h);

    EXPECT_EQ(calls, QStringList({"close", "reopen", "refresh"}));
    ASSERT_EQ(boxes().size(), 1u);
    // The changed byte is caught, so the result is an error box, not the success box.
    EXPECT_EQ(boxes()[0].kind, ui::Kind::Error);
    EXPECT_TRUE(boxes()[0].text.startsWith(DisplayText(sBackupFailed))) << boxes()[0].text.toStdString();
}

// A damaged table is told when the backup is made; its restore asks (default No) whether to
// restore everything else, and Yes keeps the folder's own table. In every language.
TEST_F(BackupFlowTest, DamagedTableIsToldAndTheRestRestoredOnlyOnYes)
{
    // Damage in vx.db is found when the backup is made, in each of the three text sets.
    testsupport::ProgramFolder prog;
    const QString data = prog.dataFolder();
    records::createEmptyTables(data);
    put(data + "pics/17/20240102_1.jpg", "picture");
    QByteArray vx = testsupport::readFile(data + "vx.db");
    const QByteArray soundVx = vx;
    // Zeroes 100 bytes starting 2000 bytes before the end of vx.db.
    vx.replace(vx.size() - 2000, 100, QByteArray(100, '\0'));
    put(data + "vx.db", vx);
    BackupHooks h = hooks();
    // With a table password set, the backup checks the tables; without one it does not check them.
    h.tablePassword = records::defaultTablePassword();
    QTemporaryDir out;
    const QString backup = out.path() + "/monday.backup";

    // Each entry only switches the text set; English is last, so the English text is checked after
    // the loop.
    const struct {
        void (*setTexts)();
    } languages[] = {{SetTextsTraditional}, {SetTextsSimplified}, {SetTextsEnglish}};
    for (const auto &language : languages) {
        language.setTexts();
        ui::TestScript::clear();
        ui::TestScript::queueFileName(backup);
        RunBackup(nullptr, h);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].kind, ui::Kind::Warning);
        // The warning equals the current language's text with vx.db filled in.
        EXPECT_EQ(boxes()[0].text, DisplayText(sTableDamagedInBackup).arg("vx.db"));
        // The damage warning must read differently from the plain success text in every language.
        EXPECT_NE(DisplayText(sTableDamagedInBackup), DisplayText(sBackupOk));
    }
    EXPECT_TRUE(boxes()[0].text.startsWith("The data was backed up and read back, but the table vx.db"));

    // Restored into a folder with sound tables of its own.
    put(data + "vx.db", soundVx);
    QFile::remove(data + "pics/17/20240102_1.jpg");
    const auto before = snapshot(data);
    const struct {
        ui::Answer answer;
        bool restored;
    } answers[] = {{ui::Answer::No, false}, {ui::Answer::Yes, true}};
    for (const auto &a : answers) {
        ui::TestScript::clear();
        ui::TestScript::queueFileName(backup);
        // The first Yes answers the overwrite question; the second queued answer goes to the
        // damaged-table question.
        ui::TestScript::queueAnswer(ui::Answer::Yes); // restore over the existing folder
        ui::TestScript::queueAnswer(a.answer);
        RunRestore(nullptr, h);
        // Boxes are the overwrite question, the damaged-table question, then either success or an
        // error.
        ASSERT_GE(boxes().size(), 3u);
        EXPECT_EQ(boxes()[1].kind, ui::Kind::Question);
        EXPECT_EQ(boxes()[1].buttons, ui::Buttons::YesNo);
        EXPECT_EQ(boxes()[1].defaultAnswer, ui::Answer::No);
        EXPECT_EQ(boxes()[1].text, DisplayText(sRestoreLeaveOutDamagedTable).arg("vx.db"));
        // Whichever answer is given, the live vx.db stays sound; the damaged one is never written.
        EXPECT_EQ(testsupport::readFile(data + "vx.db"), soundVx);
        // The picture returns only when the rest of the backup was restored.
        EXPECT_EQ(QFileInfo::exists(data + "pics/17/20240102_1.jpg"), a.restored);
        if (a.restored) {
            EXPECT_EQ(boxes()[2].text, QStringLiteral("Restore successfully"));
            ASSERT_EQ(boxes().size(), 4u);
            // On Yes a fourth box names vx.db as left out, with a reason after the name.
            EXPECT_TRUE(boxes()[3].text.startsWith("Left out:\nvx.db (vx.db ")) << boxes()[3].text.toStdString();
        } else {
            // On No the restore is refused with an error and the folder is exactly as before.
            EXPECT_EQ(boxes()[2].kind, ui::Kind::Error);
            EXPECT_EQ(snapshot(data), before);
        }
    }
}
