// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's History and Comparison buttons and their overlays: the history dates, the comparison of two days.
#include "app/uFm_main.h"

#include "platform/ui/DesignScale.h"

#include "app/JvWidgets.h"
#include "app/StationFonts.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
#include "app/screens/uFm_Compare2img.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"
#include "report/ReportCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool noHistory(TFm_main *window, bool noDays)
{
    if (!noDays)
        return false;
    ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sNoHistory), ui::Buttons::Ok, window);
    return true;
}

// Loads a picture file into a pane as a JPEG picture: its bytes as read and the pixels decoded
// from them. Raises FileError for a file that cannot be read or decoded; the pane is then left
// as it was.
void loadJpeg(TJvSpecialImage *pane, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw records::FileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    pane->setJpeg(bytes, records::JpegToBitmap(bytes, path));
}

// The day of a list text "yyyy/mm/dd": year from characters 1-4, month 6-7, day 9-10.
QDate listDay(const QString &text)
{
    if (text.size() < 10)
        return {};
    return QDate(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

QDate dateOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

// One inspection row of the data module's DayPictures.
struct PictureRow {
    QDate day;
    int picture;
};

// The rows DayPictures holds, read before anything changes the tables under it.
std::vector<PictureRow> pictureRows()
{
    TQuery *q = &Dm->DayPictures();
    const int dateField = q->FieldIndex(QStringLiteral("M_Date"));
    const int picsField = q->FieldIndex(QStringLiteral("M_Pics"));
    std::vector<PictureRow> rows;
    for (int row = 0; row < q->RecordCount(); ++row)
        rows.push_back({dateOf(q->RowValue(row, dateField)), q->RowValue(row, picsField).toInt()});
    return rows;
}

} // namespace

// ---- history overlay ----

void TFm_main::buildHistoryButtons()
{
    JvTransparentButton12 = makeButton(Panel1, "JvTransparentButton12", 24, 111);
    JvTransparentButton12->setText(DisplayText(sComparison));
    JvTransparentButton12->setToolTip(DisplayText(sTipComparison));
    connect(JvTransparentButton12, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton12Click));
    JvTransparentButton6 = makeButton(Panel1, "JvTransparentButton6", 848, 11);
    JvTransparentButton6->setText(DisplayText(sHistory));
    JvTransparentButton6->setToolTip(DisplayText(sTipHistory));
    connect(JvTransparentButton6, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton6Click));
}

void TFm_main::buildHistoryPanel()
{
    Panel4 = makePanel(this, "Panel4", QColor(234, 227, 183), QRect(0, 0, 641, 553), true);
    Label13 = makeLabel(Panel4, "Label13", 216, 40, 260, 28);
    Label13->setFont(pixelFont(kaiFontName(), 24));
    Label13->setText(DisplayText(sHistoryData));
    JvDBUltimGrid2 = make<TJvDBUltimGrid>(Panel4, "JvDBUltimGrid2");
    JvDBUltimGrid2->setGeometry(136, 72, 320, 433);
    JvDBUltimGrid2->setColumns({QStringLiteral("m_date")});
    JvDBUltimGrid2->setColumnWidth(0, 285);
    JvDBUltimGrid2->horizontalHeader()->setFont(pixelFont(kaiFontName(), 16));
    JvDBUltimGrid2->setColumnTitle(0, DisplayText(sRecords));
    JvDBUltimGrid2->setAccessibleName(DisplayText(sHistoryData).simplified());
    JvTransparentButton11 = makeButton(Panel4, "JvTransparentButton11", 472, 485);
    JvTransparentButton11->setText(DisplayText(sLeave));
    connect(JvTransparentButton11, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton11Click));
    Panel4->hide();
}

void TFm_main::buildComparePanel()
{
    Panel5 = makePanel(this, "Panel5", windowColour, QRect(0, 0, 1041, 521), false);

    // A day for each side; Tag tells the sides apart.
    JvComboBox1 = make<QComboBox>(Panel5, "JvComboBox1");
    JvComboBox1->setGeometry(56, 8, 225, 26);
    JvComboBox1->setProperty("Tag", 0);
    JvComboBox1->setAccessibleName(DisplayText(sBeforeItems).simplified());
    JvComboBox2 = make<QComboBox>(Panel5, "JvComboBox2");
    JvComboBox2->setGeometry(664, 8, 225, 26);
    JvComboBox2->setProperty("Tag", 1);
    JvComboBox2->setAccessibleName(DisplayText(sAfterItems).simplified());
    for (QComboBox *box : {JvComboBox1, JvComboBox2})
        connect(box, &QComboBox::activated, this,
                [this, box](int) { guarded([this, box] { JvComboBox1Change(box); }); });

    Label14 = makeLabel(Panel5, "Label14", 80, 48, 200);
    Label14->setText(DisplayText(sBeforeItems));
    Label15 = makeLabel(Panel5, "Label15", 296, 48, 200);
    Label15->setText(DisplayText(sAfterItems));
    Label16 = makeLabel(Panel5, "Label16", 640, 56, 200);
    Label16->setText(DisplayText(sBeforeItems));
    Label17 = makeLabel(Panel5, "Label17", 856, 56, 180);
    Label17->setText(DisplayText(sAfterItems));

    // Thumbnail kFrozenPane + n is picture n of the first side, kFrozenPane + kSlotCount + n
    // picture n of the second. The first and third columns sit a little further left than
    // designed, so that every check box strip is wide enough for its caption in each language
    // ("Picture 6" on two lines).
    static const int columnX[4] = {6, 260, 603, 859};
    static const int rowY[3] = {80, 214, 347};
    for (int k = 0; k < 2 * kSlotCount; ++k) {
        const int number = k + kFrozenPane; // JvPanel7.. / JvSpecialImage8..
        const int column = k / 3;
        const int row = k % 3;
        const QByteArray panelName = "JvPanel" + QByteArray::number(number);
        const QByteArray paneName = "JvSpecialImage" + QByteArray::number(number + 1);
        JvPanel[number] = make<TJvPanel>(Panel5, panelName.constData());
        JvPanel[number]->setGeometry(columnX[column], rowY[row], 164, 124);
        JvPanel[number]->setColor(slotFrameColour);
        JvPanel[number]->setBorderColor(Qt::blue);
        TJvSpecialImage *pane = make<TJvSpecialImage>(JvPanel[number], paneName.constData());
        JvSpecialImage[number + 1] = pane;
        pane->setGeometry(2, 2, 160, 120);
        pane->Tag = 1;
        // A click leaves the main window's slot selection alone: the thumbnail shows another
        // day's picture. A double click shows it in the viewer.
        connect(pane, &TJvSpecialImage::doubleClicked, this,
                [this](TJvSpecialImage *sender) { guarded([this, sender] { JvSpecialImage1DblClick(sender); }); });
    }

    // The strips beside the thumbnail columns, three check boxes each.
    static const std::string *const pictures[kSlotCount] = {&sPicture1, &sPicture2, &sPicture3,
                                                            &sPicture4, &sPicture5, &sPicture6};
    static const QRect strips[4] = {QRect(171, 72, 88, 400), QRect(425, 73, 88, 400),
                                    QRect(514, 80, 88, 400), QRect(768, 88, 88, 400)};
    for (int s = 0; s < 4; ++s) {
        const QByteArray stripName = "Panel" + QByteArray::number(s + 6);
        Panel[s + 6] = makePanel(Panel5, stripName.constData(), windowColour, strips[s], false);
        for (int r = 0; r < 3; ++r) {
            const int k = s * 3 + r + 1;
            const QByteArray boxName = "CheckBox" + QByteArray::number(k);
            CheckBox[k] = make<QCheckBox>(Panel[s + 6], boxName.constData());
            CheckBox[k]->setGeometry(1, rowY[r] + 50 - strips[s].top(), strips[s].width() - 2, 24);
            CheckBox[k]->setEnabled(false);
            CheckBox[k]->setText(DisplayText(*pictures[(k - 1) % kSlotCount]));
            fitCheckBoxCaption(CheckBox[k]);
        }
    }

    JvTransparentButton15 = makeButton(Panel5, "JvTransparentButton15", 295, 475);
    JvTransparentButton15->setText(DisplayText(sDelete));
    JvTransparentButton14 = makeButton(Panel5, "JvTransparentButton14", 702, 475);
    JvTransparentButton14->setText(DisplayText(sCompare));
    JvTransparentButton13 = makeButton(Panel5, "JvTransparentButton13", 848, 475);
    JvTransparentButton13->setText(DisplayText(sLeave));
    connect(JvTransparentButton13, &QPushButton::clicked, this, guardedHandler(&TFm_main::JvTransparentButton13Click));
    connect(JvTransparentButton14, &QPushButton::clicked, this, guardedHandler(&TFm_main::ComparePics));
    connect(JvTransparentButton15, &QPushButton::clicked, this, guardedHandler(&TFm_main::DeleteHistory));
    Panel5->hide();
}

void TFm_main::fitCheckBoxCaption(QCheckBox *box)
{
    // The strips beside the thumbnails are narrow: a caption too wide for one line ("Picture 6")
    // takes two, so the picture number is never cut. The box grows around its centre.
    QString text = box->text();
    const int centre = box->geometry().center().y();
    if (box->sizeHint().width() > box->width()) {
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
        if (space > 0) {
            text[space] = QLatin1Char('\n');
            box->setText(text);
        }
    }
    const int height = std::max(24, box->sizeHint().height());
    box->setGeometry(box->x(), centre - height / 2, box->width(), height);
}

void TFm_main::JvTransparentButton6Click()
{
    if (noHistory(this, Dm->IsNewClient() || Dm->OpenHistoryDates(Dm->CurId())))
        return;
    // The overlay shows the newest day in the slots.
    if (!mayDropSlotPictures())
        return;

    // The grid lists the HistoryDays rows; its current row moves them, and their after-scroll
    // handler shows the day.
    TQuery *q = &Dm->HistoryDays();
    const int dateField = q->FieldIndex(QStringLiteral("m_date"));
    QObject::disconnect(historyScroll_);
    QObject::disconnect(historyGrid_);
    JvDBUltimGrid2->clearRows();
    for (int row = 0; row < q->RecordCount(); ++row) {
        const QDate day = dateOf(q->RowValue(row, dateField));
        JvDBUltimGrid2->addRow({records::DateText(day)}, day);
    }
    historyScroll_ = connect(q, &TDataSet::AfterScroll, this, [this](TDataSet *dataSet) {
        guarded([this, dataSet] { ShowHistoryDate(dataSet); });
    });
    historyGrid_ = connect(JvDBUltimGrid2, &TJvDBUltimGrid::currentCellChanged, this,
                           [q](int row, int, int, int) {
                               if (row >= 0 && q->Active())
                                   q->SetRecNo(row + 1);
                           });
    q->First();

    // Report and Print: the client's day shown in the slots.
    report::attachReportButtons(Panel4, {24, 485}, [this] {
        report::ReportRequest r;
        r.clientId = Dm->CurId();
        r.day = slotsDay_;
        return r;
    });
    Panel4->move(Panel2->pos());
    Panel4->show();
    Panel4->raise();
    Panel1->setEnabled(false);
    JvDBUltimGrid2->setFocus();
}

void TFm_main::ShowHistoryDate(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return;
    const QDate day = dataSet->FieldByName(QStringLiteral("m_date")).AsDate();
    Label12->setText(records::DateText(day));
    slotsDay_ = day;
    // HistoryDays moved by program: the grid follows.
    auto *q = qobject_cast<TQuery *>(dataSet);
    if (q && JvDBUltimGrid2->currentRow() != q->RecNo() - 1)
        JvDBUltimGrid2->setCurrentCell(q->RecNo() - 1, 0);

    // Only the files decide what shows; a damaged one leaves its slot empty and the others show.
    QStringList damaged;
    for (int n = 1; n <= kSlotCount; ++n) {
        TJvSpecialImage *pane = JvSpecialImage[n];
        pane->clear();
        const QString path = Dm->PicturePath(Dm->CurId(), day, n);
        if (!QFile::exists(path))
            continue;
        try {
            loadJpeg(pane, path);
        } catch (const records::FileError &e) {
            damaged << e.message();
        }
    }
    updateClipMarks();
    if (!damaged.isEmpty())
        reportFailure(damaged.join(QLatin1Char('\n')), sPicturesUnreadable);
}

void TFm_main::JvTransparentButton11Click()
{
    QObject::disconnect(historyScroll_);
    QObject::disconnect(historyGrid_);
    Panel4->hide();
    Panel1->setEnabled(true);
    RefreshClientView();
}

// ---- comparison overlay ----

void TFm_main::JvTransparentButton12Click()
{
    if (noHistory(this, Dm->IsNewClient() || Dm->OpenCompareDates(Dm->CurId())))
        return;
    // Report and Print: both days, and the two ticked pictures side by side.
    report::attachReportButtons(Panel5, {440, 475}, [this] {
        report::ReportRequest r;
        r.clientId = Dm->CurId();
        r.day = compareDay_[0];
        r.comparedDay = compareDay_[1];
        std::vector<report::PictureRef> ticked;
        for (int k = 1; k <= 2 * kSlotCount; ++k)
            if (CheckBox[k]->isChecked() && JvSpecialImage[kFrozenPane + k]->hasPicture())
                ticked.push_back({compareDay_[k <= kSlotCount ? 0 : 1], k <= kSlotCount ? k : k - kSlotCount});
        if (ticked.size() == 2)
            r.pair = std::make_pair(ticked[0], ticked[1]);
        return r;
    });
    FillCompareDates(Dm->CurId());
    // Below the day the slots show, so that the date stays whole in sight.
    // As wide as the design, wherever the window shows it.
    const QRect across = designScale().rect(QRectF(0, 40, designSize.width(), 0));
    Panel5->setGeometry(across.x(), std::max(across.y(), Label12->geometry().bottom() + 1),
                        across.width(), Panel4->height());
    Panel5->show();
    Panel5->raise();
    Panel1->setEnabled(false);
}

void TFm_main::JvTransparentButton13Click()
{
    Panel5->hide();
    Panel1->setEnabled(true);
}

void TFm_main::FillCompareDates(int clientId)
{
    JvComboBox1->clear();
    JvComboBox2->clear();
    Dm->OpenCompareDates(clientId);
    TQuery *q = &Dm->CompareDays();
    const int dateField = q->FieldIndex(QStringLiteral("m_date"));
    for (int row = 0; row < q->RecordCount(); ++row) {
        const QString text = records::DateText(dateOf(q->RowValue(row, dateField)));
        JvComboBox1->addItem(text);
        JvComboBox2->addItem(text);
    }
    const int days = JvComboBox1->count();
    JvComboBox1->setCurrentIndex(days > 0 ? 0 : -1);
    JvComboBox2->setCurrentIndex(days > 1 ? 1 : days - 1);
    // Selecting by program does not run the change handler: run it for both sides.
    JvComboBox1Change(JvComboBox1);
    JvComboBox1Change(JvComboBox2);
}

void TFm_main::ClearCompareSide(int side)
{
    const int first = kFrozenPane + 1 + side * kSlotCount;
    for (int k = first; k < first + kSlotCount; ++k)
        JvSpecialImage[k]->clear();
}

void TFm_main::JvComboBox1Change(QComboBox *sender)
{
    if (!sender)
        return;
    const int side = sender->property("Tag").toInt() == 0 ? 0 : 1;
    ClearCompareSide(side);
    QMetaObject::invokeMethod(this, &TFm_main::updateMeasureMarks, Qt::QueuedConnection); // the thumbnails' marks, once loaded
    compareDay_[side] = QDate();
    // The first side's ticks go with its day; the second side's stay for the next day.
    for (int n = 1; n <= kSlotCount; ++n) {
        QCheckBox *box = CheckBox[side == 0 ? n : n + kSlotCount];
        if (side == 0)
            box->setChecked(false);
        box->setEnabled(false);
    }
    const QDate day = listDay(sender->currentText());
    if (!day.isValid())
        return;
    compareDay_[side] = day;
    if (!Dm->OpenInspectionPictures(Dm->CurId(), day))
        return;
    QStringList damaged;
    for (const PictureRow &row : pictureRows()) {
        if (row.picture < 1 || row.picture > kSlotCount)
            continue; // no thumbnail for it
        try {
            LoadCompareThumbnail(side, row.picture, Dm->PicturePath(Dm->CurId(), row.day, row.picture));
        } catch (const records::FileError &e) {
            damaged << e.message();
        }
    }
    if (!damaged.isEmpty())
        reportFailure(damaged.join(QLatin1Char('\n')), sPicturesUnreadable);
}

void TFm_main::LoadCompareThumbnail(int side, int picture, const QString &path)
{
    TJvSpecialImage *pane = JvSpecialImage[kFrozenPane + side * kSlotCount + picture];
    QCheckBox *box = CheckBox[side * kSlotCount + picture];
    pane->clear();
    box->setEnabled(false);
    if (!QFile::exists(path))
        return;
    loadJpeg(pane, path);
    box->setEnabled(true);
}

void TFm_main::ComparePics()
{
    // A tick left on a box whose thumbnail is empty (the second side's day changed under it)
    // does not count: the comparison window is only ever given two pictures.
    std::vector<TJvSpecialImage *> ticked;
    QStringList clips; // each ticked picture's clip, "" for none
    for (int k = 1; k <= 2 * kSlotCount; ++k)
        if (CheckBox[k]->isChecked() && JvSpecialImage[kFrozenPane + k]->hasPicture()) {
            ticked.push_back(JvSpecialImage[kFrozenPane + k]);
            const int side = k <= kSlotCount ? 0 : 1;
            const QString clip = Dm->IsNewClient() || !compareDay_[side].isValid()
                                     ? QString()
                                     : Dm->ClipPath(Dm->CurId(), compareDay_[side], side == 0 ? k : k - kSlotCount);
            clips << (QFile::exists(clip) ? clip : QString());
        }
    if (ticked.size() != 2) {
        ui::messageBox(ui::Kind::Error, AppCaption(), DisplayText(sSelectTwoImages), ui::Buttons::Ok,
                       this);
        return;
    }
    // The thumbnails hold the full-size pixels decoded from their files.
    const QImage left = ticked[0]->picture();
    const QImage right = ticked[1]->picture();
    if (compareTwoPictures)
        compareTwoPictures(left, right, QString(), false);
    else
        CompareTwoPictures(left, right, QString(), false, clips.value(0), clips.value(1),
                           {keptMeasurementFor(ticked[0]), keptMeasurementFor(ticked[1])});
}

void TFm_main::DeleteHistory()
{
    const QString text = JvComboBox1->currentText();
    if (JvComboBox1->currentIndex() < 0 || text.isEmpty()) {
        ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sNothingToDelete),
                       ui::Buttons::Ok, this);
        return;
    }
    if (ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sConfirmDeleteHistory) + text,
                       ui::Buttons::YesNo, this)
        != ui::Answer::Yes)
        return;
    const QDate day = listDay(text);
    if (!day.isValid() || !Dm->OpenInspectionPictures(Dm->CurId(), day))
        return;

    // Into the trash, as a single picture or a whole client goes; Undo brings the day back.
    const QStringList kept = Dm->TrashDay(day);
    updateUndo();
    FillCompareDates(Dm->CurId());
    if (!kept.isEmpty()) {
        reportFailure(kept.join(QLatin1Char('\n')));
        return;
    }
    ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sDeleteDone), ui::Buttons::Ok, this);
}

void TFm_main::deleteThumbnailFile(TJvSpecialImage *pane)
{
    // Thumbnail kFrozenPane + k shows picture n of its side's day: only that one file goes.
    int k = 0;
    for (int i = 1; i <= 2 * kSlotCount; ++i)
        if (JvSpecialImage[kFrozenPane + i] == pane)
            k = i;
    if (k == 0)
        return;
    const int side = k <= kSlotCount ? 0 : 1;
    const int picture = side == 0 ? k : k - kSlotCount;
    CheckBox[k]->setEnabled(false);
    if (Dm->IsNewClient() || !compareDay_[side].isValid())
        return;
    trashPicture(compareDay_[side], picture);
}
