// SPDX-License-Identifier: GPL-2.0-or-later
// Backup and restore around the real data module: the tables close, travel and reopen.
#include "app/BackupFlow.h"
#include "app/DataModuleStart.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"
#include "tests/records/files/FileTree.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Appends a client row, sets its number and name, posts it, and returns the C_Id the row has after
// Post. The test below ignores the returned id.
int addClient(TDm &dm, const QString &no, const QString &name)
{
    dm.tbCust->Append();
    dm.tbCust->FieldByName(QStringLiteral("C_No")).SetValue(no);
    dm.tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(name);
    dm.tbCust->Post();
    return dm.tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger();
}

} // namespace

TEST(BackupTables, RestoreBringsBackTheBackedUpClients)
{
    // Each test gets its own program folder. The empty tables must exist in its data folder before
    // StartDataModule opens them.
    testsupport::ProgramFolder prog;
    records::createEmptyTables(prog.dataFolder());
    ui::TestScript::clear();
    auto dm = StartDataModule();
    ASSERT_TRUE(dm->TablesOpen());
    SetTextsEnglish();
    addClient(*dm, QStringLiteral("A001"), QStringLiteral("First"));
    filetree::put(prog.dataFolder() + "pics/1/20240102_1.jpg", "picture");

    QTemporaryDir out;
    int refreshed = 0;
    QString shownName;
    // Counts the refreshes and keeps the client name that the global Dm reports at each one, so
    // the test can check what the view would show after a restore.
    auto refresh = [&] {
        ++refreshed;
        shownName = Dm->CurrentClient().name;
    };

    ui::TestScript::queueFileName(out.path() + "/day.backup");
    // After the backup the tables must still be open, exactly one information box must have been
    // shown, and refresh must have run once.
    BackupData(nullptr, refresh);
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Information);
    EXPECT_TRUE(dm->TablesOpen());
    EXPECT_EQ(refreshed, 1);

    // Later the first client is gone and another one came.
    dm->tbCust->First();
    dm->tbCust->Delete();
    addClient(*dm, QStringLiteral("B002"), QStringLiteral("Second"));

    // Clearing the script empties the recorded boxes, so the restore's boxes are counted from
    // zero. The restore takes the queued file name and then the queued Yes.
    ui::TestScript::clear();
    ui::TestScript::queueFileName(out.path() + "/day.backup");
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    RestoreData(nullptr, refresh);

    // The restore shows two boxes, and the second carries the success text. The text is in English
    // because of SetTextsEnglish above.
    ASSERT_EQ(ui::TestScript::boxes().size(), 2u);
    EXPECT_EQ(ui::TestScript::boxes()[1].text, QStringLiteral("Restore successfully"));
    EXPECT_TRUE(dm->TablesOpen());
    EXPECT_EQ(refreshed, 2);
    // The view shows the restored table's first client.
    EXPECT_EQ(shownName, QStringLiteral("First"));
    QStringList names;
    for (dm->tbCust->First(); !dm->tbCust->Eof(); dm->tbCust->Next())
        names << dm->tbCust->FieldByName(QStringLiteral("C_Name")).AsString();
    // Only "First" remains: the deleted row is back, and "Second", added after the backup, is
    // gone. The picture under pics survives the restore as well.
    EXPECT_EQ(names, QStringList({"First"}));
    EXPECT_EQ(filetree::snapshot(prog.dataFolder()).at("pics/1/20240102_1.jpg"), "picture");
}
