// SPDX-License-Identifier: GPL-2.0-or-later
// The window on the in-memory record store: the screens reach the records only through the
// data module's operations, so that any engine below them works alike.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/MemoryStore.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

class MemoryStoreTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        dataModule_ = [this] {
            const records::StationFolders folders{prog_->folder(), prog_->dataFolder(),
                                                  prog_->dataFolder() + QStringLiteral("pics/")};
            auto store = std::make_unique<records::MemoryStore>(folders.pictures);
            store_ = store.get();
            return std::make_unique<TDm>(std::move(store), folders);
        };
    }

    void saveClient(const QString &no, const QString &name)
    {
        w->Edit1->setText(no);
        w->Edit2->setText(name);
        click("JvTransparentButton7");
    }

    records::MemoryStore *store_ = nullptr;
};

TEST_F(MemoryStoreTest, ClientWithPicturesIsSavedFoundLoadedAndHasItsDay)
{
    start();
    ASSERT_TRUE(Dm->TablesOpen());
    EXPECT_EQ(Dm->Database1, nullptr);  // not the station's tables
    takePicture(1);
    takePicture(4);
    saveClient(QStringLiteral("M-7"), QStringLiteral("Memory"));
    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Saving successfully")});
    const int id = Dm->CurId;
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(store_->hasPicture(id, today, 1));
    EXPECT_TRUE(store_->hasPicture(id, today, 4));
    EXPECT_FALSE(store_->hasPicture(id, today, 2));
    EXPECT_TRUE(QFileInfo::exists(Dm->PicturePath(id, today, 4)));

    // A new client, then the search finds the stored one and loading shows its pictures.
    click("JvTransparentButton4");
    EXPECT_TRUE(Dm->IsNewClient);
    click("JvTransparentButton5");
    w->Edit5->setText(QStringLiteral("M-"));
    click("JvTransparentButton9");
    ASSERT_EQ(w->JvDBUltimGrid1->rowCount(), 1);
    EXPECT_EQ(w->JvDBUltimGrid1->cellText(0, 1), QStringLiteral("Memory"));
    Q_EMIT w->JvDBUltimGrid1->cellDoubleClicked(0, 0);
    EXPECT_EQ(Dm->CurId, id);
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("Memory"));
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_TRUE(w->JvSpecialImage[4]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());

    // The history lists the one day.
    ui::TestScript::clear();
    click("JvTransparentButton6");
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    ASSERT_EQ(w->JvDBUltimGrid2->rowCount(), 1);
    EXPECT_EQ(w->JvDBUltimGrid2->cellText(0, 0), records::DateText(today));
}

TEST_F(MemoryStoreTest, AFailedSaveStoresNoRowAndSaysSo)
{
    start();
    takePicture(2);
    store_->failNextSave = true;
    saveClient(QStringLiteral("F-1"), QStringLiteral("Failing"));
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(countBoxes(sSaveOk), 0);
    EXPECT_FALSE(store_->hasPicture(Dm->CurId, QDate::currentDate(), 2));
}

TEST_F(MemoryStoreTest, DeletingTheClientTakesItsRowsAndTrashesItsFolder)
{
    start();
    takePicture(3);
    saveClient(QStringLiteral("D-1"), QStringLiteral("Gone"));
    const int id = Dm->CurId;
    const QString folder = Dm->ClientPictureFolder(id);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton8");
    EXPECT_FALSE(store_->findClient(id).has_value());
    EXPECT_FALSE(store_->hasPicture(id, QDate::currentDate(), 3));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(Dm->IsNewClient);
}

} // namespace
