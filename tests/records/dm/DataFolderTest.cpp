// SPDX-License-Identifier: GPL-2.0-or-later
// Where the data lives: the DataFolder setting, the program folder's data/, the per-user folder
// made with empty tables at the first start of a station whose program folder is read-only.
#include "DmFixture.h"

#include "app/DataModuleStart.h"

#include "app/BackupFlow.h"
#include "records/Folders.h"
#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString userFolder()
{
    return testsupport::homeFolder() + QStringLiteral("/.local/share/venulux/data/");
}

// Whatever a test left at ~/.local/share/venulux, folder or file.
void removeUserFolders()
{
    const QString share = testsupport::homeFolder() + QStringLiteral("/.local/share/venulux");
    QDir(share).removeRecursively();
    QFile::remove(share);
}

// A packaged station's program folder: below /usr, whoever runs the test (root may write there).
const QString kPackagedProgram = QStringLiteral("/usr/lib/venulux-test-absent/Venulux");

class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::TestScript::clear();
        removeUserFolders();
    }
    void TearDown() override
    {
        shell::setModuleFileNameForTesting(QString());
        removeUserFolders();
    }
};

} // namespace

TEST_F(DataFolderTest, ChoiceFollowsSettingThenProgramFolderThenUserFolder)
{
    using records::DataFolderSource;
    static const struct {
        const char *name;
        const char *conf;  // venulux.conf beside the program, nullptr for none
        bool withData;     // the program folder has data/
        const char *expected;  // "<prog>/", "<home>/" or "<user>" prefix is replaced
        DataFolderSource source;
    } cases[] = {
        {"setup install", nullptr, true, "<prog>data/", DataFolderSource::ProgramFolder},
        {"program folder without data yet", nullptr, false, "<prog>data/", DataFolderSource::ProgramFolder},
        {"absolute setting", "[Database]\nDataFolder=/srv/vx/data\n", true, "/srv/vx/data/",
         DataFolderSource::Setting},
        {"setting below home, quoted, any case", "[database]\n dataFOLDER = \"~/clinic\"\n", true,
         "<home>/clinic/", DataFolderSource::Setting},
        {"relative setting", "[Database]\nDataFolder=../shared//data/\n", true, "<prog>../shared/data/",
         DataFolderSource::Setting},
        {"setting in another section", "[Other]\nDataFolder=/srv/x\n[Database]\nTablePassword=1\n",
         true, "<prog>data/", DataFolderSource::ProgramFolder},
        {"empty setting", "[Database]\nDataFolder=\n", true, "<prog>data/", DataFolderSource::ProgramFolder},
        {"commented setting", "[Database]\n# DataFolder=/srv/x\n", true, "<prog>data/",
         DataFolderSource::ProgramFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramFolder pf(c.withData);
        if (c.conf)
            testsupport::writeFile(pf.folder() + "venulux.conf", c.conf);
        QString expected = QString::fromUtf8(c.expected);
        expected.replace("<prog>", pf.folder()).replace("<home>", testsupport::homeFolder());
        const records::DataFolderChoice choice = records::chooseDataFolder(pf.folder());
        EXPECT_EQ(choice.folder, QDir::cleanPath(expected) + "/");
        EXPECT_EQ(choice.source, c.source);
        EXPECT_FALSE(QFileInfo::exists(userFolder())) << "choosing makes nothing";
    }
}

TEST_F(DataFolderTest, ProgramFolderBelowUsrUsesTheUserFolderEvenForRoot)
{
    const records::DataFolderChoice choice =
        records::chooseDataFolder(QFileInfo(kPackagedProgram).path() + "/");
    EXPECT_EQ(choice.folder, userFolder());
    EXPECT_EQ(choice.source, records::DataFolderSource::UserFolder);
}

TEST_F(DataFolderTest, PackagedStationMakesTheUserFolderWithEmptyTablesOnce)
{
    shell::setModuleFileNameForTesting(kPackagedProgram);
    {
        const auto dmStarted = StartDataModule();
        TDm &dm = *dmStarted;
        EXPECT_TRUE(ui::TestScript::boxes().empty());
        EXPECT_TRUE(dm.TablesOpen());
        EXPECT_EQ(dm.DataFolder(), userFolder());
        EXPECT_EQ(dm.PictureFolder(), userFolder() + "pics/");
        EXPECT_TRUE(QFileInfo(userFolder() + "pics").isDir());
        // Client data: the owner's alone.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        EXPECT_FALSE(QFileInfo(userFolder() + "pics").permissions() & others);
        // The backup menu packs the same folder the tables live in.
        EXPECT_EQ(BackupDataFolder(), userFolder());
        dm.SaveClient({0, "A1", {}, {}, {}});
    }
    // Nothing is left of the temporary folder the tables were made in.
    EXPECT_EQ(QDir(userFolder() + "..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"data"});

    // A later start opens what is there and makes nothing.
    const auto againStarted = StartDataModule();
    TDm &again = *againStarted;
    EXPECT_TRUE(again.TablesOpen());
    EXPECT_TRUE(again.ClientNoExists("A1"));
}

TEST_F(DataFolderTest, StationMakesTablesOnlyInTheUserFolder)
{
    // A named data folder that is missing is reported, as missing tables always are.
    testsupport::ProgramFolder pf(false);
    const QString named = pf.folder() + "elsewhere/";
    testsupport::writeFile(pf.folder() + "venulux.conf", "[Database]\nDataFolder=elsewhere\n");
    {
        const auto dmStarted = StartDataModule();
        TDm &dm = *dmStarted;
        EXPECT_FALSE(dm.TablesOpen());
        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        EXPECT_EQ(ui::TestScript::boxes().front().text, DisplayText(sNoSystemData));
        EXPECT_EQ(dm.DataFolder(), named);
    }
    EXPECT_FALSE(QFileInfo::exists(named));

    // A named folder with tables is used as it is.
    records::createEmptyTables(named);
    ui::TestScript::clear();
    const auto dmStarted = StartDataModule();
    TDm &dm = *dmStarted;
    EXPECT_TRUE(dm.TablesOpen());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_FALSE(QFileInfo::exists(userFolder()));
}

TEST_F(DataFolderTest, UserFolderThatCannotBeMadeLeavesNothingAndIsReported)
{
    // The folder above the data folder is a file: nothing can be made below it.
    QDir().mkpath(testsupport::homeFolder() + "/.local/share");
    ASSERT_TRUE(testsupport::writeFile(testsupport::homeFolder() + "/.local/share/venulux", "in the way"));
    shell::setModuleFileNameForTesting(kPackagedProgram);
    EXPECT_THROW(records::makeDataFolder(userFolder(), "6294"), records::DbError);
    {
        const auto dmStarted = StartDataModule();
        TDm &dm = *dmStarted;
        EXPECT_FALSE(dm.TablesOpen());
        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        EXPECT_EQ(ui::TestScript::boxes().front().text, DisplayText(sNoSystemData));
    }
    EXPECT_EQ(testsupport::readFile(testsupport::homeFolder() + "/.local/share/venulux"), "in the way");
    EXPECT_EQ(QDir(testsupport::homeFolder() + "/.local/share")
                  .entryList({"venulux*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"venulux"});
    QFile::remove(testsupport::homeFolder() + "/.local/share/venulux");
}
