// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the station: language, splash, capture machine, layout and the title kept in vx.ini.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/ufm_title.h"

#include <QAction>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cstdlib>

namespace {

TEST_F(MainWindowTest, StoredLanguageSetsCaptionsAndCheckMark)
{
    // Each case gives a stored language code and the texts the two buttons must show. A null in
    // checked means no language item may carry the check mark. The "cht" and "CHT" rows expect the
    // same result, so the code is matched whatever its case. The "jpn" and empty rows fall back to
    // the English captions with nothing checked.
    static const struct {
        const char *code;
        const char *save;     // JvTransparentButton7
        const char *freeze;   // JvTransparentButton2
        const char *checked;  // the marked language item, or none
    } cases[] = {
        {"cht", "存    檔", "定    格", "tw"},
        {"CHT", "存    檔", "定    格", "tw"},
        {"chs", "存    档", "定    格", "gb"},
        {"Enu", "Save", "Freeze", "English1"},
        {"jpn", "Save", "Freeze", nullptr},
        {"", "Save", "Freeze", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The settings store is removed before each case, so nothing stored by the previous case's
        // run reaches this start.
        QFile::remove(registry::storeFilePath());
        start(c.code);
        EXPECT_EQ(w->JvTransparentButton7->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(w->JvTransparentButton2->text(), QString::fromUtf8(c.freeze));
        // An item must be checked only when the case names it. For "Enu", English1 is expected
        // checked while gb and tw are not; for "jpn", all three are expected unchecked.
        for (const char *item : {"gb", "tw", "English1"})
            EXPECT_EQ(find<QAction>(item)->isChecked(), c.checked && QByteArray(item) == c.checked)
                << item;
        // The title and the language items keep their own texts in every language.
        EXPECT_EQ(w->Label10->text(), QStringLiteral("微循環檢測系統"));
        EXPECT_EQ(find<QAction>("tw")->text(), QStringLiteral("TW"));
        // Dropping the station ends this window, so the next case builds a new one from its own
        // code.
        station_.reset();
    }
}

// The settings store only reports a damaged file; the station tells the operator, once, in its
// own caption, naming the file and where the damaged one was kept, and starts all the same.
TEST_F(MainWindowTest, DamagedSettingsStoreIsToldByTheStation)
{
    // The folder must exist before the unreadable JSON text can be written where the store expects
    // its file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(registry::storeFilePath()).absolutePath()));
    ASSERT_TRUE(testsupport::writeFile(registry::storeFilePath(), "{ broken"));
    start();
    ASSERT_NE(w, nullptr);
    const QDir dir(QFileInfo(registry::storeFilePath()).absolutePath());
    // The station is expected to move the damaged file aside under a name matching this pattern,
    // and exactly one such copy must exist.
    const QStringList aside = dir.entryList({QStringLiteral("registry.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    const ui::ShownBox &box = ui::TestScript::boxes()[0];
    EXPECT_EQ(box.kind, ui::Kind::Warning);
    EXPECT_EQ(box.caption, AppCaption());
    EXPECT_TRUE(box.text.contains(registry::storeFilePath())) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(dir.filePath(aside[0]))) << box.text.toStdString();
    // The moved-aside copy is deleted, so the pattern matches nothing left over when the next test
    // looks.
    QFile::remove(dir.filePath(aside[0]));
}

TEST_F(MainWindowTest, LanguageMenuStoresTheChoiceForTheNextStart)
{
    start();
    // Triggering the item marks it checked and clears English1, but the captions stay English
    // until the next start.
    find<QAction>("gb")->trigger();
    EXPECT_TRUE(find<QAction>("gb")->isChecked());
    EXPECT_FALSE(find<QAction>("English1")->isChecked());
    EXPECT_EQ(w->JvTransparentButton7->text(), QStringLiteral("Save")); // nothing changes now
    // The stored code for the "gb" item is "chs", the same code the first test maps to the
    // simplified captions.
    EXPECT_EQ(ReadLanguageCode(), "chs");
    station_.reset();
    start();
    EXPECT_EQ(w->JvTransparentButton7->text(), QStringLiteral("存    档"));
}

// Without title.jpg no pause is recorded and no splash is shown. With the picture, a single pause
// of 3000 is recorded, and the splash pointer must become null once the window is visible.
TEST_F(MainWindowTest, SplashOnlyWithTitlePictureAndClosedOnceTheWindowShows)
{
    start();
    EXPECT_TRUE(pauses_.empty());
    EXPECT_FALSE(station_->splashShown);
    station_.reset();

    QImage title(320, 200, QImage::Format_RGB888);
    title.fill(Qt::darkCyan);
    ASSERT_TRUE(title.save(prog_->folder() + QStringLiteral("title.jpg"), "JPG"));
    start();
    EXPECT_EQ(pauses_, std::vector<int>{3000});
    EXPECT_TRUE(station_->splashShown);
    EXPECT_TRUE(w->isVisible());
    // The splash does not stay on top of the working window.
    EXPECT_TRUE(testsupport::waitUntil([this] { return station_->splash.isNull(); }));
}

// Tfm_title takes its size from title.jpg: 300 by 150 here. A missing file, or bytes that do not
// decode as a picture, both give 0 by 0.
TEST_F(MainWindowTest, SplashTakesThePicturesSize)
{
    QImage title(300, 150, QImage::Format_RGB888);
    title.fill(Qt::red);
    ASSERT_TRUE(title.save(prog_->folder() + QStringLiteral("title.jpg"), "JPG"));
    Tfm_title splash;
    EXPECT_EQ(splash.size(), QSize(300, 150));

    QFile::remove(prog_->folder() + QStringLiteral("title.jpg"));
    Tfm_title empty;
    EXPECT_EQ(empty.size(), QSize(0, 0));

    // A damaged picture costs only the splash.
    ASSERT_TRUE(testsupport::writeFile(prog_->folder() + QStringLiteral("title.jpg"),
                                       QByteArray("\xff\xd8\xff\xe0 not a picture")));
    Tfm_title damaged;
    EXPECT_EQ(damaged.size(), QSize(0, 0));
}

TEST_F(MainWindowTest, WithoutCaptureMachineTheErrorShowsOnceAndTheWindowOpens)
{
    // The variable is saved, removed only for this start, and then restored with overwrite, so
    // later tests keep their virtual camera.
    const QByteArray saved = qgetenv("VENULUX_VIRTUAL_CAMERA");
    unsetenv("VENULUX_VIRTUAL_CAMERA");
    start();
    setenv("VENULUX_VIRTUAL_CAMERA", saved.constData(), 1);

    // The no-capture-machine box must appear once, yet the window still opens, with no preview
    // running.
    EXPECT_EQ(countBoxes(sNoCaptureMachine), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->VideoCapture1->Previewing());
}

// With the virtual machine the station starts in its new-client state: live picture, no box, not
// frozen, both buttons disabled, no selected image. Label12 holds today's date as a zero-padded
// year/month/day.
TEST_F(MainWindowTest, VirtualMachineStartsLiveAndNothingIsReported)
{
    start();
    EXPECT_TRUE(waitForLivePicture());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_FALSE(w->isFrozen());
    EXPECT_FALSE(w->JvTransparentButton3->isEnabled());
    EXPECT_EQ(w->Label9->text(), QStringLiteral("New Client"));
    EXPECT_FALSE(w->JvTransparentButton4->isEnabled());
    EXPECT_EQ(w->Label12->text(), QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    EXPECT_EQ(w->SelectedImage, nullptr);
}

TEST_F(MainWindowTest, LayoutPlacesComponentsAtTheirDesignPlaces)
{
    start();
    EXPECT_EQ(w->size(), QSize(1024, 768));
    // A framed window now, so that it can be maximised and restored (ScreenFitTest).
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    // The client strip sits on the bottom edge; the live picture covers the frozen picture.
    EXPECT_EQ(w->Panel1->geometry(), QRect(0, 606, 1024, 162));
    EXPECT_EQ(w->VideoCapture1->geometry(), QRect(197, 56, 640, 480));
    EXPECT_EQ(w->Panel2->geometry(), QRect(197, 56, 640, 480));

    static const struct {
        const char *name;
        QRect place;
    } places[] = {
        {"JvPanel1", {24, 80, 164, 124}},     {"JvPanel3", {24, 400, 164, 124}},
        {"JvPanel4", {848, 80, 164, 124}},    {"JvPanel6", {848, 400, 164, 124}},
        {"JvSpecialImage5", {2, 2, 160, 120}}, {"JvTransparentButton2", {360, 550, 129, 40}},
        {"JvTransparentButton3", {544, 550, 129, 40}}, {"JvTransparentButton1", {840, 550, 129, 40}},
        {"JvTransparentButton4", {24, 11, 129, 40}},   {"JvTransparentButton8", {848, 111, 129, 40}},
        {"Edit1", {270, 41, 121, 26}},        {"Edit3", {270, 73, 523, 26}},
        {"JvDBUltimGrid1", {40, 112, 761, 345}}, {"JvDBUltimGrid2", {136, 72, 320, 433}},
        {"JvSpecialImage8", {2, 2, 160, 120}}, {"JvPanel18", {859, 347, 164, 124}},
    };
    // Each named widget is looked up by its object name and must sit at its design rectangle,
    // relative to its parent.
    for (const auto &p : places)
        EXPECT_EQ(find<QWidget>(p.name)->geometry(), p.place) << p.name;
    EXPECT_EQ(w->Panel4->size(), QSize(641, 553));
    EXPECT_EQ(w->Panel5->size(), QSize(641, 553));
    for (const char *hidden : {"Panel2", "Panel3", "Panel4", "Panel5"})
        EXPECT_TRUE(find<QWidget>(hidden)->isHidden()) << hidden;
    // Slot images 1 to kSlotCount carry their own number as Tag. Images after kFrozenPane, up to
    // 19, all carry 1.
    for (int n = 1; n <= TFm_main::kSlotCount; ++n)
        EXPECT_EQ(w->JvSpecialImage[n]->Tag, n);
    for (int n = TFm_main::kFrozenPane + 1; n <= 19; ++n)
        EXPECT_EQ(w->JvSpecialImage[n]->Tag, 1);
}

TEST_F(MainWindowTest, ClientEditsHoldNoMoreThanTheirColumns)
{
    start();
    static const struct {
        const char *edit;
        int columnWidth;
    } cases[] = {{"Edit1", 20}, {"Edit2", 30}, {"Edit3", 60}, {"Edit4", 30}};
    for (const auto &c : cases) {
        auto *edit = find<QLineEdit>(c.edit);
        // Each edit receives its column width plus five characters and must keep only the width.
        // For example, Edit1 is given 25 x's and holds 20.
        edit->setText(QString(c.columnWidth + 5, QLatin1Char('x')));
        EXPECT_EQ(edit->text().size(), c.columnWidth) << c.edit;
    }
}

TEST_F(MainWindowTest, TitleAndFontComeFromVxIniAndAreWrittenBackAtExit)
{
    {
        // The inner block ends the QSettings object, which writes its values to disk before the
        // station reads vx.ini.
        QSettings ini(TFm_main::iniFilePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Fm_main/Label10.Caption"), QStringLiteral("北區, 檢測站"));
        ini.setValue(QStringLiteral("Fm_main/Label10.Font.Height"), 30);
        ini.setValue(QStringLiteral("Fm_main/Label10.Font.Style"), QStringLiteral("bold"));
        ini.setValue(QStringLiteral("Other/Kept"), 7);
    }
    // Both languages must take the stored title and font from vx.ini rather than a translated
    // caption.
    for (const char *code : {"cht", "enu"}) {
        SCOPED_TRACE(code);
        start(code);
        EXPECT_EQ(w->Label10->text(), QStringLiteral("北區, 檢測站"));
        EXPECT_EQ(w->Label10->font().pixelSize(), 30);
        EXPECT_TRUE(w->Label10->font().bold());
        click("JvTransparentButton1"); // Exit
        EXPECT_FALSE(w->isVisible());
        station_.reset();
    }
    QSettings ini(TFm_main::iniFilePath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Fm_main/Label10.Caption")).toString(),
              QStringLiteral("北區, 檢測站"));
    EXPECT_EQ(ini.value(QStringLiteral("Fm_main/Label10.Font.Height")).toInt(), 30);
    EXPECT_EQ(ini.value(QStringLiteral("Fm_main/Label10.Font.Style")).toString(),
              QStringLiteral("bold"));
    // Font.Name was never written by the test, so the exit itself must have stored the label's
    // font name.
    EXPECT_EQ(ini.value(QStringLiteral("Fm_main/Label10.Font.Name")).toString(),
              QStringLiteral("標楷體"));
    // A key in another section must survive the rewrite. No ".new" file may be left behind once
    // the write is done.
    EXPECT_EQ(ini.value(QStringLiteral("Other/Kept")).toInt(), 7);
    EXPECT_FALSE(QFile::exists(TFm_main::iniFilePath() + QStringLiteral(".new")));
}

// One malformed line used to make the ini reader refuse every later write of the file.
TEST_F(MainWindowTest, VxIniWithAMalformedLineIsStillWrittenAtExit)
{
    // The file holds a line without "=" and a section header with no closing bracket; the section
    // after them must still be kept.
    ASSERT_TRUE(testsupport::writeFile(TFm_main::iniFilePath(),
                                       "[Fm_main]\nLabel10.Caption=Old title\nnot a key line\n"
                                       "[Other\n[Site]\nKept=7\n"));
    start();
    w->Label10->setText(QStringLiteral("New title"));
    click("JvTransparentButton1"); // Exit
    station_.reset();

    QSettings ini(TFm_main::iniFilePath(), QSettings::IniFormat);
    // After the exit the file must read back without a format error, holding the new title and the
    // kept key.
    EXPECT_EQ(ini.status(), QSettings::NoError);
    EXPECT_EQ(ini.value(QStringLiteral("Fm_main/Label10.Caption")).toString(),
              QStringLiteral("New title"));
    EXPECT_EQ(ini.value(QStringLiteral("Site/Kept")).toInt(), 7);
    EXPECT_FALSE(QFile::exists(TFm_main::iniFilePath() + QStringLiteral(".new")));
}

TEST_F(MainWindowTest, GridColumnLayoutIsKeptInTheSettingsStore)
{
    start();
    w->JvDBUltimGrid1->setColumnWidth(2, 222);
    // Moving logical column 3 to visual position 0 is what lets logicalIndex(0) return 3 after the
    // restart.
    w->JvDBUltimGrid1->horizontalHeader()->moveSection(3, 0); // telephone first
    w->close();
    station_.reset();

    start();
    EXPECT_EQ(w->JvDBUltimGrid1->columnWidth(2), 222);
    EXPECT_EQ(w->JvDBUltimGrid1->horizontalHeader()->logicalIndex(0), 3);
    // The layout must be stored as a value named JvDBUltimGrid1 under the Fm_main key of the
    // settings store.
    EXPECT_TRUE(registry::readString(QStringLiteral("software\\tavo\\vx\\Fm_main"),
                                     QStringLiteral("JvDBUltimGrid1")).has_value());
}

} // namespace

// The tables are opened and keyed while the window is built: until then the window is shown busy
// and takes no click; afterwards it works, or tells once that the tables are unusable.
TEST_F(MainWindowTest, WindowIsBusyUntilTheTablesOfTheStartAreOpen)
{
    // The second pass deletes vx.db, so the tables end up unusable while the window still opens.
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable ? "usable tables" : "no picture table");
        station_.reset();
        ui::TestScript::clear();
        if (!usable)
            QFile::remove(prog_->dataFolder() + QStringLiteral("vx.db"));
        // Start is given false as its second argument; the assertion that follows requires the
        // tables to still be pending.
        start(std::string(), false);
        ASSERT_TRUE(Dm->TablesPending());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // While busy the click must have no effect, so the search panel stays hidden.
        click("JvTransparentButton5"); // the search would reach the tables
        EXPECT_TRUE(w->Panel3->isHidden());

        ASSERT_TRUE(testsupport::waitUntil([] { return !Dm->TablesPending(); }));
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Dm->TablesOpen(), usable);
        // Only the unusable pass may show the system-data box, and only once. In both passes the
        // search panel opens once the tables are settled.
        EXPECT_EQ(countBoxes(sNoSystemData), usable ? 0 : 1);
        click("JvTransparentButton5");
        EXPECT_FALSE(w->Panel3->isHidden());
    }
}
