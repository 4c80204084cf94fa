// SPDX-License-Identifier: GPL-2.0-or-later
// The history dates overlay and the comparison overlay: days, thumbnails, ticks, compare, deleting.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/PictureFiles.h"
#include "platform/shell/Trash.h"
#include "analysis/MeasureEdit.h"
#include "analysis/MeasurementDocument.h"
#include "analysis/SyntheticLoops.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_Compare2img.h"
#include "tests/support/MeasureSpots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <cstdlib>
#include <initializer_list>
#include <set>
#include <tuple>

namespace {

const QDate today = QDate::currentDate();
// The stored days of the tests, newest first.
const QDate days[3] = {today, today.addDays(-3), today.addDays(-10)};

// Every stored picture has a colour of its own, so a shown picture tells which file it came from.
QColor colourOf(int dayIndex, int picture)
{
    return QColor(40 + 70 * dayIndex, 30 * picture, 220 - 30 * picture);
}

// JPEG keeps a plain colour within a few steps.
bool shows(const QImage &picture, const QColor &expected)
{
    if (picture.isNull())
        return false;
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(c.red() - expected.red()) <= 6 && std::abs(c.green() - expected.green()) <= 6
        && std::abs(c.blue() - expected.blue()) <= 6;
}

class HistoryTest : public MainWindowTest
{
protected:
    // Starts the station with one stored client loaded.
    void startWithClient()
    {
        start();
        Dm->SaveClient({0, QStringLiteral("H-1"), QStringLiteral("Lin"), {}, {}});
        ASSERT_FALSE(Dm->IsNewClient());
    }

    // Stores the rows of one day; every picture gets its file except those named in noFile.
    void addDay(int dayIndex, std::initializer_list<int> pictures, std::set<int> noFile = {})
    {
        const QDate day = days[dayIndex];
        for (int n : pictures) {
            Dm->tbVx->Append();
            Dm->tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(Dm->CurId());
            Dm->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
            Dm->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(n);
            Dm->tbVx->Post();
            if (noFile.count(n))
                continue;
            QImage picture(640, 480, QImage::Format_RGB888);
            picture.fill(colourOf(dayIndex, n));
            records::SaveAsJpeg(picture, Dm->PicturePath(Dm->CurId(), day, n));
        }
    }

    QString file(int dayIndex, int picture) const
    {
        return Dm->PicturePath(Dm->CurId(), days[dayIndex], picture);
    }

    bool rowExists(int dayIndex, int picture) const
    {
        return Dm->tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"),
                                {Dm->CurId(), days[dayIndex], picture});
    }

    QStringList items(const QComboBox *box) const
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    // The operator picks a day from a list.
    void pickDay(QComboBox *box, int index)
    {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    void tick(std::initializer_list<int> boxes)
    {
        for (int k : boxes) {
            ASSERT_TRUE(w->CheckBox[k]->isEnabled()) << "CheckBox" << k;
            w->CheckBox[k]->setChecked(true);
        }
    }

    // Which thumbnails show a picture, and which boxes are enabled, as "1" / "0" per place 1-12.
    QString thumbnails() const
    {
        QString s;
        for (int k = 1; k <= 12; ++k)
            s += w->JvSpecialImage[k + 7]->hasPicture() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    QString enabledBoxes() const
    {
        QString s;
        for (int k = 1; k <= 12; ++k)
            s += w->CheckBox[k]->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    // Replaces the modal comparison window by one driven the way its own tests drive it.
    void watchComparisons()
    {
        w->compareTwoPictures = [this](const QImage &left, const QImage &right,
                                       const QString &description, bool addDescription) {
            TFm_Compare2img form;
            form.setPictures(left, right, description, addDescription);
            form.show();
            compared_.push_back({form.LeftWork().copy(), form.RightWork().copy()});
            form.close();
            return form.descriptionChecked();
        };
    }

    std::vector<std::pair<QImage, QImage>> compared_;
};

TEST_F(HistoryTest, NoHistoryForNewClientOrClientWithoutPictures)
{
    start();
    for (bool stored : {false, true}) {
        if (stored) {
            Dm->SaveClient({0, QStringLiteral("E-1"), QStringLiteral("Empty"), {}, {}});
            w->RefreshClientView();
        }
        for (const char *button : {"JvTransparentButton6", "JvTransparentButton12"}) {
            ui::TestScript::clear();
            click(button);
            ASSERT_EQ(ui::TestScript::boxes().size(), 1u) << button << " stored " << stored;
            EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
            EXPECT_EQ(ui::TestScript::boxes()[0].text,
                      QStringLiteral("There are no any client's information"));
            EXPECT_TRUE(w->Panel4->isHidden());
            EXPECT_TRUE(w->Panel5->isHidden());
            EXPECT_TRUE(w->Panel1->isEnabled());
        }
    }
}

TEST_F(HistoryTest, HistoryFollowsTheGridAndLeavingShowsTodayAgain)
{
    startWithClient();
    addDay(0, {1, 2});
    addDay(1, {1, 4, 5}, {5}); // picture 5's row has no file
    addDay(2, {3, 6});
    w->RefreshClientView();
    ASSERT_TRUE(w->JvSpecialImage[1]->hasPicture());
    ASSERT_FALSE(w->JvSpecialImage[1]->isJpeg()); // today's pictures show as bitmaps

    click("JvTransparentButton6");
    ASSERT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(w->Panel4->isVisible());
    EXPECT_EQ(w->Panel4->pos(), w->Panel2->pos());
    EXPECT_FALSE(w->Panel1->isEnabled());
    ASSERT_EQ(w->JvDBUltimGrid2->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(w->JvDBUltimGrid2->cellText(r, 0), days[r].toString(u"yyyy/MM/dd"));

    // Each row shows its day and exactly the pictures whose files exist, as loaded from them.
    const struct {
        int key; // the key pressed to get to this row (0: where the overlay opens)
        int row;
        std::set<int> pictures;
    } steps[] = {
        {0, 0, {1, 2}},
        {Qt::Key_Down, 1, {1, 4}},
        {Qt::Key_Down, 2, {3, 6}},
        {Qt::Key_Up, 1, {1, 4}},
    };
    for (const auto &step : steps) {
        if (step.key) {
            QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
            QApplication::sendEvent(w->JvDBUltimGrid2, &press);
        }
        EXPECT_EQ(w->JvDBUltimGrid2->currentRow(), step.row);
        EXPECT_EQ(w->Label12->text(), days[step.row].toString(u"yyyy/MM/dd"));
        for (int n = 1; n <= TFm_main::kSlotCount; ++n) {
            const TJvSpecialImage *pane = w->JvSpecialImage[n];
            ASSERT_EQ(pane->hasPicture(), step.pictures.count(n) == 1)
                << "row " << step.row << " slot " << n;
            if (pane->hasPicture()) {
                EXPECT_TRUE(pane->isJpeg());
                EXPECT_EQ(pane->jpegBytes(), testsupport::readFile(file(step.row, n)));
                EXPECT_TRUE(shows(pane->picture(), colourOf(step.row, n)));
            }
        }
    }
    // A click on a row does the same.
    w->JvDBUltimGrid2->setCurrentCell(2, 0);
    EXPECT_EQ(w->Label12->text(), days[2].toString(u"yyyy/MM/dd"));
    EXPECT_TRUE(w->JvSpecialImage[6]->hasPicture());

    click("JvTransparentButton11");
    EXPECT_TRUE(w->Panel4->isHidden());
    EXPECT_TRUE(w->Panel1->isEnabled());
    EXPECT_EQ(w->Label12->text(), today.toString(u"yyyy/MM/dd"));
    EXPECT_EQ(w->slotsDay(), today);
    EXPECT_TRUE(w->JvSpecialImage[2]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[2]->isJpeg());
    EXPECT_FALSE(w->JvSpecialImage[6]->hasPicture());
    // The grid no longer drives the slots.
    Dm->HistoryDays().SetRecNo(3);
    EXPECT_EQ(w->Label12->text(), today.toString(u"yyyy/MM/dd"));
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(HistoryTest, ComparisonListsAndThumbnails)
{
    startWithClient();
    addDay(0, {1, 2, 3, 4, 5, 6});
    addDay(1, {1, 2, 3, 4, 5, 6}, {5}); // picture 5's row has no file
    addDay(2, {1, 2, 3});

    click("JvTransparentButton12");
    ASSERT_TRUE(ui::TestScript::boxes().empty());
    EXPECT_TRUE(w->Panel5->isVisible());
    // Just below the date label, so that the date stays whole.
    EXPECT_EQ(w->Panel5->geometry(), QRect(0, 46, w->width(), w->Panel4->height()));
    EXPECT_FALSE(w->Panel1->isEnabled());

    const QStringList expected = {days[0].toString(u"yyyy/MM/dd"), days[1].toString(u"yyyy/MM/dd"),
                                  days[2].toString(u"yyyy/MM/dd")};
    EXPECT_EQ(items(w->JvComboBox1), expected);
    EXPECT_EQ(items(w->JvComboBox2), expected);
    EXPECT_EQ(w->JvComboBox1->currentText(), expected[0]);
    EXPECT_EQ(w->JvComboBox2->currentText(), expected[1]);

    // Places 1-6: the first day's pictures 1-6; places 7-12: the second day's. Picture 5 of the
    // second day has no file: an empty thumbnail and a box that can not be ticked.
    EXPECT_EQ(thumbnails(), QStringLiteral("111111111101"));
    EXPECT_EQ(enabledBoxes(), QStringLiteral("111111111101"));
    for (int n = 1; n <= TFm_main::kSlotCount; ++n) {
        EXPECT_TRUE(shows(w->JvSpecialImage[TFm_main::kFrozenPane + n]->picture(), colourOf(0, n))) << n;
        EXPECT_TRUE(w->JvSpecialImage[TFm_main::kFrozenPane + n]->isJpeg());
        if (n != 5) {
            EXPECT_TRUE(shows(w->JvSpecialImage[n + 13]->picture(), colourOf(1, n))) << n;
        }
    }

    // A click on a thumbnail leaves the main window's slot selection as it was.
    Q_EMIT w->JvSpecialImage[17]->clicked(w->JvSpecialImage[17]);
    EXPECT_EQ(w->SelectedImage, nullptr);

    click("JvTransparentButton13");
    EXPECT_TRUE(w->Panel5->isHidden());
    EXPECT_TRUE(w->Panel1->isEnabled());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(HistoryTest, OneDayShowsOnBothSides)
{
    startWithClient();
    addDay(1, {1, 2, 3});
    click("JvTransparentButton12");
    const QStringList one = {days[1].toString(u"yyyy/MM/dd")};
    EXPECT_EQ(items(w->JvComboBox1), one);
    EXPECT_EQ(items(w->JvComboBox2), one);
    EXPECT_EQ(w->JvComboBox1->currentText(), one[0]);
    EXPECT_EQ(w->JvComboBox2->currentText(), one[0]);
    EXPECT_EQ(thumbnails(), QStringLiteral("111000111000"));
    EXPECT_EQ(enabledBoxes(), QStringLiteral("111000111000"));
}

TEST_F(HistoryTest, TicksPickLeftAndRightAndFollowTheDays)
{
    startWithClient();
    addDay(0, {1, 2, 3, 4, 5, 6});
    addDay(1, {1, 2, 3, 4, 5, 6});
    addDay(2, {1, 2, 3});
    watchComparisons();
    click("JvTransparentButton12");

    // First side's picture 2 on the left, second side's picture 6 on the right.
    tick({2, 12});
    click("JvTransparentButton14");
    ASSERT_EQ(compared_.size(), 1u);
    EXPECT_TRUE(shows(compared_[0].first, colourOf(0, 2)));
    EXPECT_TRUE(shows(compared_[0].second, colourOf(1, 6)));
    EXPECT_EQ(compared_[0].first.size(), QSize(640, 480));
    // The ticks stay: the same pair again.
    click("JvTransparentButton14");
    ASSERT_EQ(compared_.size(), 2u);
    EXPECT_TRUE(shows(compared_[1].second, colourOf(1, 6)));
    EXPECT_TRUE(ui::TestScript::boxes().empty());

    // Three ticks, then one.
    tick({1});
    click("JvTransparentButton14");
    w->CheckBox[1]->setChecked(false);
    w->CheckBox[2]->setChecked(false);
    click("JvTransparentButton14");
    EXPECT_EQ(compared_.size(), 2u);
    ASSERT_EQ(countBoxes(sSelectTwoImages), 2);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, QStringLiteral("Please select two images."));
    ui::TestScript::clear();

    // A second day without picture 6 keeps the tick on a box it disables; that tick does not
    // count, so the window only ever gets two pictures.
    pickDay(w->JvComboBox2, 2);
    EXPECT_EQ(thumbnails(), QStringLiteral("111111111000"));
    EXPECT_TRUE(w->CheckBox[12]->isChecked());
    EXPECT_FALSE(w->CheckBox[12]->isEnabled());
    click("JvTransparentButton14"); // one tick with a picture
    EXPECT_EQ(countBoxes(sSelectTwoImages), 1);
    tick({1, 3});
    click("JvTransparentButton14");
    ASSERT_EQ(compared_.size(), 3u);
    EXPECT_TRUE(shows(compared_[2].first, colourOf(0, 1)));
    EXPECT_TRUE(shows(compared_[2].second, colourOf(0, 3)));

    // Back to a day with picture 6: the kept tick counts again; leaving and coming back keeps it.
    pickDay(w->JvComboBox2, 0);
    EXPECT_TRUE(w->CheckBox[12]->isChecked());
    EXPECT_TRUE(w->CheckBox[12]->isEnabled());
    click("JvTransparentButton13");
    click("JvTransparentButton12");
    EXPECT_TRUE(w->CheckBox[12]->isChecked());
    EXPECT_TRUE(w->CheckBox[12]->isEnabled());

    // A new first day clears the first side's ticks.
    tick({4});
    pickDay(w->JvComboBox1, 2);
    for (int k = 1; k <= TFm_main::kSlotCount; ++k)
        EXPECT_FALSE(w->CheckBox[k]->isChecked()) << k;
    EXPECT_EQ(enabledBoxes(), QStringLiteral("111000111111"));
    EXPECT_TRUE(shows(w->JvSpecialImage[8]->picture(), colourOf(2, 1)));
}

TEST_F(HistoryTest, DeletingDaysUntilNoneIsLeft)
{
    startWithClient();
    addDay(0, {1, 2, 4}, {4}); // picture 4's row has no file
    addDay(1, {1, 2});
    click("JvTransparentButton12");

    // No: nothing goes.
    ui::TestScript::queueAnswer(ui::Answer::No);
    click("JvTransparentButton15");
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
    EXPECT_EQ(ui::TestScript::boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(ui::TestScript::boxes()[0].text,
              QStringLiteral("Are you sure to delete history data on ")
                  + days[0].toString(u"yyyy/MM/dd"));
    EXPECT_TRUE(QFile::exists(file(0, 1)));
    EXPECT_TRUE(rowExists(0, 4));
    ui::TestScript::clear();

    // Yes: the first side's day goes, rows and files; the other day stays.
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton15");
    EXPECT_EQ(boxTexts(), (std::vector<QString>{
                              QStringLiteral("Are you sure to delete history data on ")
                                  + days[0].toString(u"yyyy/MM/dd"),
                              QStringLiteral("Delete finished.")}));
    EXPECT_EQ(ui::TestScript::boxes()[1].kind, ui::Kind::Warning);
    for (int n : {1, 2, 4}) {
        EXPECT_FALSE(QFile::exists(file(0, n))) << n;
        EXPECT_FALSE(rowExists(0, n)) << n;
    }
    // The day's pictures went to the trash, named as a single deleted picture is.
    const QString trash = shell::homeTrashFolder() + QStringLiteral("/files/H-1 Lin ");
    for (int n : {1, 2}) {
        EXPECT_TRUE(QFile::exists(trash + QFileInfo(file(0, n)).fileName())) << n;
    }
    EXPECT_TRUE(QFile::exists(file(1, 1)));
    EXPECT_TRUE(rowExists(1, 2));
    const QStringList left = {days[1].toString(u"yyyy/MM/dd")};
    EXPECT_EQ(items(w->JvComboBox1), left);
    EXPECT_EQ(items(w->JvComboBox2), left);
    EXPECT_EQ(thumbnails(), QStringLiteral("110000110000"));
    ui::TestScript::clear();

    // The last day: both lists end empty and the overlay stays open.
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton15");
    EXPECT_EQ(countBoxes(sDeleteDone), 1);
    EXPECT_EQ(w->JvComboBox1->count(), 0);
    EXPECT_EQ(w->JvComboBox2->count(), 0);
    EXPECT_EQ(thumbnails(), QStringLiteral("000000000000"));
    EXPECT_EQ(enabledBoxes(), QStringLiteral("000000000000"));
    EXPECT_TRUE(w->Panel5->isVisible());
    EXPECT_TRUE(Dm->OpenCompareDates(Dm->CurId()));
    // The client and its folder stay.
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_TRUE(QFileInfo(Dm->ClientPictureFolder(Dm->CurId())).isDir());
    ui::TestScript::clear();

    click("JvTransparentButton15");
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("NO data need to delete.")});
}

TEST_F(HistoryTest, ThumbnailMenuDeletesOnlyTheFileItShows)
{
    startWithClient();
    addDay(0, {1, 2, 3});
    addDay(1, {1, 2, 3});
    click("JvTransparentButton12");

    // Picture 3 of the second side.
    TJvSpecialImage *pane = w->JvSpecialImage[16];
    w->PopupMenu1Popup(pane);
    ASSERT_TRUE(w->Delete1->isEnabled());
    w->Delete1->trigger();
    EXPECT_FALSE(pane->hasPicture());
    EXPECT_FALSE(w->CheckBox[9]->isEnabled());
    EXPECT_FALSE(QFile::exists(file(1, 3)));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(QFile::exists(file(0, n))) << n;
        if (n != 3) {
            EXPECT_TRUE(QFile::exists(file(1, n))) << n;
        }
    }
    EXPECT_TRUE(rowExists(1, 3)); // like a slot's picture, the row stays

    // An empty thumbnail offers nothing to delete.
    w->PopupMenu1Popup(w->JvSpecialImage[11]);
    EXPECT_FALSE(w->Delete1->isEnabled());
    EXPECT_TRUE(ui::TestScript::boxes().empty());
}

TEST_F(HistoryTest, SlotMenuInHistoryDeletesTheShownDaysFile)
{
    startWithClient();
    addDay(0, {1});
    addDay(1, {1});
    click("JvTransparentButton6");
    w->JvDBUltimGrid2->setCurrentCell(1, 0);
    ASSERT_EQ(w->Label12->text(), days[1].toString(u"yyyy/MM/dd"));

    w->PopupMenu1Popup(w->JvSpecialImage[1]);
    w->Delete1->trigger();
    EXPECT_FALSE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_FALSE(QFile::exists(file(1, 1)));
    EXPECT_TRUE(QFile::exists(file(0, 1)));

    click("JvTransparentButton11");
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture()); // today's picture is still there
}

TEST_F(HistoryTest, DamagedPictureIsReportedAndTheOthersShow)
{
    startWithClient();
    addDay(1, {1, 2, 3});
    ASSERT_TRUE(testsupport::writeFile(file(1, 2), QByteArray("\xff\xd8\xff\xe0 not a picture")));

    click("JvTransparentButton6");
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture());
    EXPECT_FALSE(w->JvSpecialImage[2]->hasPicture());
    EXPECT_TRUE(w->JvSpecialImage[3]->hasPicture());
    click("JvTransparentButton11");
    ui::TestScript::clear();

    click("JvTransparentButton12");
    // One report per side; the damaged picture's box can not be ticked.
    ASSERT_EQ(ui::TestScript::boxes().size(), 2u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(thumbnails(), QStringLiteral("101000101000"));
    EXPECT_EQ(enabledBoxes(), QStringLiteral("101000101000"));
    EXPECT_TRUE(testsupport::readFile(file(1, 2)).startsWith("\xff\xd8")); // the file stays
}

} // namespace

// A day deleted by mistake comes back with Undo (Ctrl+Z, in the station's language): its rows
// and files, listed and shown again; a client deleted after it is the one Undo brings back.
TEST_F(HistoryTest, UndoBringsBackTheLastDeletedDayOrClient)
{
    startWithClient();
    addDay(0, {1, 2});
    addDay(1, {1, 2});
    const int id = Dm->CurId();
    click("JvTransparentButton12");
    const QStringList both = items(w->JvComboBox1);
    const QByteArray picture = testsupport::readFile(file(1, 2));

    pickDay(w->JvComboBox1, 1);
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton15");
    EXPECT_FALSE(QFile::exists(file(1, 2)));
    EXPECT_EQ(items(w->JvComboBox1).size(), 1);
    EXPECT_TRUE(w->Undo1->isEnabled());

    w->Undo1->trigger();
    EXPECT_EQ(items(w->JvComboBox1), both);
    EXPECT_EQ(testsupport::readFile(file(1, 2)), picture);
    EXPECT_TRUE(rowExists(1, 1));
    EXPECT_TRUE(rowExists(1, 2));
    pickDay(w->JvComboBox1, 1);
    EXPECT_TRUE(shows(w->JvSpecialImage[8]->picture(), colourOf(1, 1)));
    EXPECT_FALSE(w->Undo1->isEnabled());
    click("JvTransparentButton13");

    // The whole client: the view shows a new client, Undo shows it again with its days.
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    click("JvTransparentButton8");
    EXPECT_TRUE(Dm->IsNewClient());
    EXPECT_FALSE(QFileInfo::exists(Dm->ClientPictureFolder(id)));
    w->Undo1->trigger();
    EXPECT_FALSE(Dm->IsNewClient());
    EXPECT_EQ(Dm->CurId(), id);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("H-1"));
    EXPECT_EQ(testsupport::readFile(file(1, 2)), picture);
    EXPECT_EQ(items(w->JvComboBox1), both);
    EXPECT_TRUE(w->JvSpecialImage[1]->hasPicture()); // today's pictures are back in the slots

    // The command in each language.
    const struct {
        const char *code;
        void (*setTexts)();
    } languages[] = {{"enu", SetTextsEnglish}, {"cht", SetTextsTraditional}, {"chs", SetTextsSimplified}};
    for (const auto &language : languages) {
        SCOPED_TRACE(language.code);
        station_.reset();
        start(language.code);
        language.setTexts();
        EXPECT_EQ(w->Undo1->text(), DisplayText(sUndo));
        EXPECT_EQ(w->Undo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(w->Undo1->shortcutContext(), Qt::WindowShortcut);
        EXPECT_TRUE(w->actions().contains(w->Undo1));
        EXPECT_FALSE(w->Undo1->isEnabled());
    }
    SetTextsEnglish();
}

// A history day's picture with a confirmed measurement carries the slot's mark, and the viewer
// gets that measurement; a picture without one has no mark.
TEST_F(HistoryTest, ConfirmedMeasurementsAreMarkedOnTheirDay)
{
    startWithClient();
    addDay(0, {1, 2});
    addDay(1, {1, 4});
    analysis::Measurement m;
    m.pictureWidth = 640;
    m.pictureHeight = 480;
    m.umPerPixel = 1.5;
    m.measurable = true;
    m.refusal = analysis::Refusal::None;
    m.countedLineLength_mm = 0.9;
    m.loops.resize(3);
    for (analysis::Loop &l : m.loops)
        l.distal = true;
    analysis::recomputeFigures(m);
    records::StoredMeasurement stored;
    stored.clientId = Dm->CurId();
    stored.day = days[1];
    stored.slot = 4;
    stored.confirmed = true;
    stored.engineVersion = QLatin1String(analysis::kLoopEngineVersion);
    stored.when = QDateTime::currentDateTimeUtc();
    stored.umPerPixel = 1.5;
    stored.document = analysis::measurementDocument(m);
    Dm->StoreMeasurement(stored);
    w->RefreshClientView();
    auto *mark4 = find<QLabel>("MeasureMark4");
    EXPECT_TRUE(mark4->isHidden());

    click("JvTransparentButton6");
    EXPECT_TRUE(mark4->isHidden()); // today: nothing kept
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(w->JvDBUltimGrid2, &down);
    ASSERT_EQ(w->Label12->text(), days[1].toString(u"yyyy/MM/dd"));
    EXPECT_FALSE(mark4->isHidden());
    EXPECT_TRUE(find<QLabel>("MeasureMark1")->isHidden());
    const KeptMeasurement kept = w->keptMeasurementFor(w->JvSpecialImage[4]);
    ASSERT_TRUE(kept.stored);
    EXPECT_TRUE(kept.confirmed);
    EXPECT_EQ(kept.stored->distalCount, 3);
    EXPECT_FALSE(w->keptMeasurementFor(w->JvSpecialImage[1]).stored);
}

// From the comparison of two days: each side's marks corrected with the mouse and confirmed are
// kept with their pictures at once, the thumbnails carry the mark, and the next comparison shows
// the kept figures and their change. Escape leaves the kept ones as they were.
TEST_F(HistoryTest, ComparisonCorrectsAndConfirmsEachSideAndMarksTheThumbnails)
{
    startWithClient();
    addDay(0, {1, 2});
    addDay(1, {1, 4});
    // Pictures with loops to measure: the first day's picture 2, the second day's picture 4.
    for (auto [dayIndex, picture, seed] : {std::tuple{0, 2, 31u}, std::tuple{1, 4, 32u}}) {
        analysis::SyntheticOptions o;
        o.seed = seed;
        records::SaveAsJpeg(analysis::makeSyntheticPicture(o).image, file(dayIndex, picture));
    }
    click("JvTransparentButton12");
    QCoreApplication::processEvents();
    // Thumbnail 9: the first day's picture 2; 17: the second day's picture 4.
    auto marked = [this](int k) {
        return !find<QLabel>(QStringLiteral("MeasureMark%1").arg(k).toLatin1().constData())->isHidden();
    };
    for (int k = 8; k <= 19; ++k)
        EXPECT_FALSE(marked(k)) << k;

    auto clickOn = [](PictureBox *pane, QPointF picture) {
        const QPointF at((picture.x() + 0.5) * pane->width() / pane->picture().width() - 0.5,
                         (picture.y() + 0.5) * pane->height() / pane->picture().height() - 0.5);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, pane->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(pane, &e);
        }
    };
    // The comparison of the two ticked thumbnails, run modally as the station runs it.
    auto compare = [this](std::function<void(TFm_Compare2img &)> act) {
        bool opened = false;
        testsupport::whenModal<TFm_Compare2img>([&](TFm_Compare2img &form) {
            opened = true;
            form.findChild<QPushButton *>(QStringLiteral("MeasureButton"))->click();
            act(form);
        });
        click("JvTransparentButton14");
        EXPECT_TRUE(opened);
    };
    tick({2, 10});

    // Take a false apex off the right side, add the missed one on the left, confirm both.
    analysis::Measurement engine[2];
    compare([&](TFm_Compare2img &form) {
        ASSERT_TRUE(form.LeftMeasurement() && form.RightMeasurement());
        engine[0] = *form.LeftMeasurement();
        engine[1] = *form.RightMeasurement();
        ASSERT_TRUE(engine[0].measurable && engine[1].measurable);
        clickOn(form.findChild<PictureBox *>(QStringLiteral("Image2")), testsupport::middleDistalApex(engine[1]));
        double room = 0;
        const QPointF missed = testsupport::missedApex(engine[0], &room);
        ASSERT_GT(room, 16);
        clickOn(form.findChild<PictureBox *>(QStringLiteral("Image1")), missed);
        for (const char *bar : {"MeasureBarLeft", "MeasureBarRight"})
            form.findChild<QWidget *>(QLatin1String(bar))->findChild<QToolButton *>(QStringLiteral("ConfirmButton"))->click();
    });
    const auto left = Dm->Measurement(Dm->CurId(), days[0], 2);
    const auto right = Dm->Measurement(Dm->CurId(), days[1], 4);
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(left->confirmed && right->confirmed);
    const auto leftKept = analysis::measurementFromDocument(left->document);
    const auto rightKept = analysis::measurementFromDocument(right->document);
    ASSERT_TRUE(leftKept && rightKept);
    EXPECT_EQ(leftKept->distalCount, engine[0].distalCount + 1);
    EXPECT_EQ(rightKept->distalCount, engine[1].distalCount - 1);
    EXPECT_TRUE(marked(9));
    EXPECT_TRUE(marked(17));
    EXPECT_FALSE(marked(14)); // the second day's picture 1

    // Compared again: the kept figures, confirmed, and their change. A correction left by Escape
    // keeps nothing.
    const QString change = QStringLiteral("Loops, distal row: %1 \u2192 %2")
                               .arg(engine[0].distalCount + 1)
                               .arg(engine[1].distalCount - 1);
    compare([&](TFm_Compare2img &form) {
        EXPECT_EQ(form.measureSession(0)->state(), MeasureSession::State::Confirmed);
        EXPECT_EQ(form.measureSession(1)->state(), MeasureSession::State::Confirmed);
        EXPECT_TRUE(form.changeText().contains(change)) << form.changeText().toStdString();
        clickOn(form.findChild<PictureBox *>(QStringLiteral("Image2")), testsupport::middleDistalApex(*rightKept));
        EXPECT_EQ(form.measureSession(1)->state(), MeasureSession::State::Corrected);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
        EXPECT_FALSE(form.isVisible());
    });
    const auto after = Dm->Measurement(Dm->CurId(), days[1], 4);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->document, right->document);

    // Another day on the second side: its thumbnails have nothing kept.
    pickDay(w->JvComboBox2, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(marked(17));
    EXPECT_TRUE(marked(15)); // the first day's picture 2, now on this side too
    EXPECT_TRUE(marked(9));
}
