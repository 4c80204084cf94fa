// SPDX-License-Identifier: GPL-2.0-or-later
// The two-picture comparison window: side by side, colour negatives, an enlarged region.
#include "app/screens/uFm_Compare2img.h"

#include "app/screens/Bitmaps.h"
#include "app/screens/ClipPair.h"
#include "app/screens/MeasureBar.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/screens/uFm_ShowImg.h"
#include "texts/uTavo_const.h"
#include "platform/ui/CentreOnScreen.h"
#include "platform/ui/DesignScale.h"

#include "records/CaptureSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Size of the enlarged region in picture pixels, and of regionBitmap_ before any region is chosen.
constexpr int regionWidth = 320;
constexpr int regionHeight = 240;

// One axis of the region: centred on p, against the edge where it would stick out. Returns the
// start; the extent is min(full, size).
int regionStart(int p, int size, int full)
{
    if (size <= full)
        return 0; // the whole picture; nothing may be read beyond it
    // The start is p minus half the extent, held at 0, and the end is worked out from p only when
    // the start was not held. With full 320 and size 640: p 300 gives 140 to 460. p 600 gives an
    // end of 640, the edge, so the start moves back to 320. p 100 gives 0.
    int start = std::max(p - full / 2, 0);
    const int end = start == 0 ? full : std::min(p + full / 2, size);
    if (end == size)
        start = size - full;
    return start;
}

// A magnifying glass with a red plus; grey when the button is disabled.
QIcon magnifierIcon()
{
    // Draws the same shape in the given colours on a transparent 16 by 16 pixmap, so the normal
    // and disabled forms differ only in colour.
    auto draw = [](const QColor &lens, const QColor &plus) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(lens, 2));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(lens, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
        p.setPen(QPen(plus, 2));
        p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
        p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
        return pixmap;
    };
    QIcon icon;
    icon.addPixmap(draw(QColor(40, 40, 40), QColor(255, 0, 0)), QIcon::Normal);
    icon.addPixmap(draw(QColor(150, 150, 150), QColor(190, 190, 190)), QIcon::Disabled);
    return icon;
}

QToolButton *makeMagnifier(QWidget *parent, const char *name, int x, int y)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, 23, 22);
    button->setIcon(magnifierIcon());
    // Off until a click into a pane has chosen a region to enlarge.
    button->setEnabled(false);
    return button;
}

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const std::string &caption, int x, int y,
                        int width)
{
    auto *box = new QCheckBox(DisplayText(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(x, y, width, 17);
    return box;
}

PictureBox *makePane(QWidget *parent, const char *name, const char *bevelName, int x, int y)
{
    auto *bevel = new QFrame(parent);
    bevel->setObjectName(QLatin1String(bevelName));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The frame reaches two pixels beyond the pane on the left and top, so its sunken border
    // surrounds the picture.
    bevel->setGeometry(x - 2, y - 2, 453, 341);
    auto *pane = new PictureBox(parent);
    pane->setObjectName(QLatin1String(name));
    pane->setGeometry(x, y, 448, 336);
    return pane;
}

} // namespace

QRect regionForClick(QSize picture, QSize pane, QPoint click)
{
    const int w = picture.width();
    const int h = picture.height();
    // An empty rectangle when either the picture or the pane has no area; the caller takes this as
    // no picture in the pane.
    if (w <= 0 || h <= 0 || pane.width() <= 0 || pane.height() <= 0)
        return QRect();
    // First the quotient, then the product, truncated toward zero.
    const int px = int(double(w) / pane.width() * click.x());
    const int py = int(double(h) / pane.height() * click.y());
    // The click is scaled as if the picture fills the pane, as it does when stretched. A 640 by
    // 480 picture in a 448 by 336 pane clicked at 224,168 maps to 320,240, giving a region at
    // 160,120 of 320 by 240.
    return QRect(regionStart(px, w, regionWidth), regionStart(py, h, regionHeight),
                 std::min(regionWidth, w), std::min(regionHeight, h));
}

TFm_Compare2img::TFm_Compare2img(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Fm_Compare2img"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 230, 204));
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = makePane(this, "Image1", "Bevel1", 49, 174);
    Image2 = makePane(this, "Image2", "Bevel2", 529, 174);

    JvTransparentButton1 = new QPushButton(DisplayText(sPrevious), this);
    JvTransparentButton1->setObjectName(QStringLiteral("JvTransparentButton1"));
    JvTransparentButton1->setGeometry(451, 77, 115, 41);
    JvTransparentButton1->setCursor(Qt::PointingHandCursor);
    JvTransparentButton1->setFlat(true);
    JvTransparentButton1->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: none; border-radius: 18px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6f9cf0, stop:0.5 #1f5fd6,"
        " stop:1 #0b3c9e); }"
        "QPushButton:pressed { background: #0b3c9e; }"));

    SpeedButton1 = makeMagnifier(this, "SpeedButton1", 48, 146);
    SpeedButton2 = makeMagnifier(this, "SpeedButton2", 528, 146);
    CheckBox1 = makeCheckBox(this, "CheckBox1", s3D, 80, 149, 97);
    CheckBox2 = makeCheckBox(this, "CheckBox2", s3D, 561, 148, 97);
    CheckBox3 = makeCheckBox(this, "CheckBox3", sDescription, 50, 529, 231);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(48, 552, 931, 147);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // Between the panes, above the Previous button: below it, the row of the magnifiers leaves
    // no room, and the button would hide the right magnifier.
    MeasureButton = new QPushButton(DisplayText(sMeasure), this);
    MeasureButton->setObjectName(QStringLiteral("MeasureButton"));
    MeasureButton->setGeometry(458, 40, 100, 26);
    MeasureButton->setCheckable(true);
    connect(MeasureButton, &QPushButton::clicked, this, &TFm_Compare2img::MeasureButtonClick);

    connect(JvTransparentButton1, &QPushButton::clicked, this,
            &TFm_Compare2img::JvTransparentButton1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFm_Compare2img::SpeedButton1Click);
    // Both magnifiers open the same slot, because regionBitmap_ holds only the region last chosen,
    // whichever side it came from.
    connect(SpeedButton2, &QToolButton::clicked, this, &TFm_Compare2img::SpeedButton1Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TFm_Compare2img::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TFm_Compare2img::CheckBox2Click);
    // pane is captured so that one handler serves both panes and knows which one was pressed.
    for (PictureBox *pane : {Image1, Image2})
        connect(pane, &PictureBox::mouseDown, this,
                [this, pane](Qt::MouseButton button, QPoint pos) {
                    Image1MouseDown(pane, button, pos);
                });

    // Above the panes: the two pictures were not taken under the same light.
    LabelSettings = new QLabel(this);
    LabelSettings->setObjectName(QStringLiteral("LabelSettings"));
    LabelSettings->setGeometry(49, 119, 931, 26);
    LabelSettings->setWordWrap(true);
    LabelSettings->setAlignment(Qt::AlignCenter);
    // The colour by style sheet, the size as a font: the window's scale sizes fonts.
    LabelSettings->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    QFont warningFont = LabelSettings->font();
    warningFont.setPointSize(9);
    LabelSettings->setFont(warningFont);
    LabelSettings->hide();

    // Under the description: the change of each figure from the left picture to the right.
    ChangeColumn = new QLabel(this);
    ChangeColumn->setObjectName(QStringLiteral("ChangeColumn"));
    ChangeColumn->setGeometry(49, 702, 931, 60);
    ChangeColumn->setWordWrap(true);
    ChangeColumn->setTextFormat(Qt::PlainText);
    ChangeColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ChangeColumn->hide();

    // Each side's marks are corrected as in the viewer, from a bar above its half of the window
    // (beside the Measure and Previous buttons, clear of the pictures).
    for (int side = 0; side < 2; ++side) {
        PictureBox *pane = side == 0 ? Image1 : Image2;
        auto *session = new MeasureSession(pane, this);                     // owned by the window
        auto *bar = new MeasureBar(session, MeasureBar::Rows::Two, this); // owned by the window
        bar->setObjectName(side == 0 ? QStringLiteral("MeasureBarLeft") : QStringLiteral("MeasureBarRight"));
        bar->setGeometry(side == 0 ? QRect(49, 40, 395, 56) : QRect(574, 40, 406, 56));
        bar->hide();
        connect(session, &MeasureSession::changed, this, [this, side] { measurementChanged(side); });
        // Any use of a bar makes its side the one that Ctrl+Z and Ctrl+Y act on.
        connect(bar, &MeasureBar::used, this, [this, side] { editingSide_ = side; });
        connect(bar, &MeasureBar::confirmClicked, this, [this, side] { ConfirmButtonClick(side); });
        connect(bar, &MeasureBar::remeasureClicked, this, [this, side] { RemeasureButtonClick(side); });
        sessions_[std::size_t(side)] = session;
        bars_[std::size_t(side)] = bar;
    }
    // Undo and redo go to editingSide_, the side last used, not to the pane under the pointer.
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this); // owned by the window
    connect(undo, &QShortcut::activated, this, [this] { undoRedo(false); });
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this); // owned by the window
    connect(redo, &QShortcut::activated, this, [this] { undoRedo(true); });

    // The window has no frame: its own close button, in the top right corner.
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(1024 - 36, 6, 30, 30);
    CloseButton->setText(QStringLiteral("\u2715"));
    CloseButton->setAutoRaise(true);
    CloseButton->setToolTip(DisplayText(sClose) + QStringLiteral(" (Esc)"));
    CloseButton->setAccessibleName(DisplayText(sClose));
    connect(CloseButton, &QToolButton::clicked, this, &TFm_Compare2img::close);

    // Black at the region's size, so the buffer is valid before any click fills it.
    regionBitmap_ = QImage(regionWidth, regionHeight, QImage::Format_RGB888);
    regionBitmap_.fill(Qt::black);

    resize(1024, 768);
    ui::centreOnScreen(this);
    // The scale is made once the window has its design size and place, and is applied at 1.0
    // first; placeIn sets the fitted scale later.
    scale_ = std::make_unique<ui::DesignScale>(this, QSize(1024, 768));
    scale_->apply(1.0);
}

TFm_Compare2img::~TFm_Compare2img() = default;

void TFm_Compare2img::placeIn(const QRect &available)
{
    // At the main window's scale: the whole station's design fits the area.
    scale_->placeWindow(ui::DesignScale::fitting(QSize(1024, 768), available.size()), available);
}

void TFm_Compare2img::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // scale_ is null until the constructor has made it, so resize events arriving before then are
    // skipped.
    if (scale_)
        scale_->fit();
}

void TFm_Compare2img::setPictures(const QImage &left, const QImage &right,
                                  const QString &description, bool addDescription)
{
    // Unticked before the new text, so a tick from the last pictures never carries over;
    // addDescription ticks it again only at the end.
    CheckBox3->setChecked(false);
    SetDescription(description);
    // Read from the pictures as handed in: the working copies are new images.
    const records::CompareWarning warning =
        records::compareWarning(records::captureSettingsOf(left), records::captureSettingsOf(right));
    QStringList lines;
    // Each warning adds its own sentence to the label; with neither, the label is hidden.
    if (warning.differentSettings)
        lines << DisplayText(sSettingsDiffer);
    if (warning.automaticLight)
        lines << DisplayText(sAutomaticOn);
    LabelSettings->setText(lines.join(QLatin1Char(' ')));
    LabelSettings->setVisible(!lines.isEmpty());
    leftWork_ = workingBitmap(left);
    rightWork_ = workingBitmap(right);
    original_[0] = leftWork_;
    original_[1] = rightWork_;
    // The last pictures' measurements are dropped along with kept_, so nothing old is drawn over
    // the new pictures. If the Measure button is still on, both sides start again on the new
    // pictures.
    for (MeasureSession *session : sessions_)
        session->reset();
    kept_ = {};
    if (MeasureButton->isChecked())
        MeasureButtonClick();
    showPanes();
    if (addDescription)
        CheckBox3->setChecked(true);
}

void TFm_Compare2img::SetDescription(const QString &text)
{
    const bool show = !text.isEmpty();
    if (show) {
        QString lines = text;
        // Carriage-return and line-feed pairs, then lone carriage returns, become line feeds. An
        // empty text hides the box and its tick box but leaves the old text in the box.
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        Memo1->setPlainText(lines);
    }
    Memo1->setVisible(show);
    CheckBox3->setVisible(show);
}

bool TFm_Compare2img::descriptionChecked() const
{
    return CheckBox3->isChecked();
}

void TFm_Compare2img::swapColours(QImage &work, PictureBox *pane, QToolButton *button)
{
    // Every click complements again, whatever the box shows; it starts unticked, so ticked
    // means negative. Showing the work again also drops this side's outline.
    button->setEnabled(false);
    complementColours(work);
    pane->setPicture(paneView(pane == Image1 ? 0 : 1));
}

QImage TFm_Compare2img::paneView(int side) const
{
    const QImage &work = side == 0 ? leftWork_ : rightWork_;
    const MeasureSession *session = sessions_[std::size_t(side)];
    // The plain working copy is shown while Measure is off, while the side's session has not
    // started, or when there is no picture.
    if (!MeasureButton->isChecked() || !session->active() || work.isNull())
        return work;
    QStringList lines = MeasureLines(session->current());
    // The state line leads and the figures follow it.
    lines.prepend(MeasureStateText(session->state()));
    // Converted back, so the pane's picture keeps the working copy's format.
    return session->render(work, lines).convertToFormat(work.format());
}

const analysis::Measurement *TFm_Compare2img::measurement(int side) const
{
    const MeasureSession *session = sessions_[std::size_t(side)];
    // Null while the side's session has not started; changeText reads this as nothing to compare.
    return session->active() ? &session->current() : nullptr;
}

void TFm_Compare2img::measurementChanged(int side)
{
    bars_[std::size_t(side)]->refresh(kept_[std::size_t(side)]);
    (side == 0 ? Image1 : Image2)->setPicture(paneView(side));
    // lastSelected_ is 1 for the left pane, 2 for the right and 0 for none, hence side + 1.
    if (lastSelected_ == side + 1) {
        // Its outline went with the redraw.
        (side == 0 ? SpeedButton1 : SpeedButton2)->setEnabled(false);
        lastSelected_ = 0;
    }
    showChange();
}

void TFm_Compare2img::ConfirmButtonClick(int side)
{
    // Confirming makes this side the one that undo and redo act on.
    editingSide_ = side;
    sessions_[std::size_t(side)]->confirm(kept_[std::size_t(side)]);
}

void TFm_Compare2img::RemeasureButtonClick(int side)
{
    editingSide_ = side;
    if (!original_[side].isNull())
        sessions_[std::size_t(side)]->startFrom(KeptMeasurement(), original_[side]);
}

void TFm_Compare2img::undoRedo(bool redo)
{
    MeasureSession *session = sessions_[std::size_t(editingSide_)];
    // The shortcuts do nothing while that side's marks are not being edited.
    if (!session->editing())
        return;
    if (redo)
        session->redo();
    else
        session->undo();
}

void TFm_Compare2img::setKeptMeasurements(KeptMeasurement left, KeptMeasurement right)
{
    kept_ = {std::move(left), std::move(right)};
    // Reset so that the next start reads the new kept measurements; if the Measure button is on,
    // they start at once.
    for (MeasureSession *session : sessions_)
        session->reset();
    if (MeasureButton->isChecked())
        MeasureButtonClick();
}

QString TFm_Compare2img::changeText() const
{
    // Empty when either side has no measurement, which leaves the change column hidden.
    if (!measurement(0) || !measurement(1))
        return QString();
    const analysis::Measurement &a = *measurement(0), &b = *measurement(1);
    // If either side was refused, only the refusal reasons are shown, one per line, and no figure
    // is compared.
    if (!a.measurable || !b.measurable) {
        QStringList lines;
        for (const analysis::Measurement *m : {&a, &b})
            if (!m->measurable)
                lines << RefusalLine(m->refusal);
        return lines.join(QLatin1Char('\n'));
    }
    const QString arrow = QStringLiteral(" \u2192 ");
    auto change = [&arrow](const QString &name, double x, bool hasX, double y, bool hasY, int decimals,
                           const QString &unit) {
        // The change of the figures as shown, so that it adds up on the screen.
        const double step = std::pow(10.0, decimals);
        // Rounding first keeps the difference in step with the figures shown. Densities 7.34 and
        // 7.96 read 7.3 and 8.0 with "+0.7", where the raw difference would read 0.6.
        x = std::round(x * step) / step;
        y = std::round(y * step) / step;
        auto text = [decimals](double v, bool has) {
            return has ? QString::number(v, 'f', decimals) : QStringLiteral("\u2013");
        };
        QString line = name + QStringLiteral(": ") + text(x, hasX) + arrow + text(y, hasY);
        if (!unit.isEmpty())
            line += QLatin1Char(' ') + unit;
        if (hasX && hasY) {
            const double d = y - x;
            // A rise gets a plus, a fall the minus sign U+2212, and no change gets no sign. With
            // either figure missing, no difference is given.
            line += QStringLiteral(" (") + (d > 0 ? QStringLiteral("+") : d < 0 ? QStringLiteral("\u2212") : QString())
                    + QString::number(std::abs(d), 'f', decimals) + QLatin1Char(')');
        }
        return line;
    };
    const QString um = QStringLiteral("\u00b5m");
    // Counts have no decimals, density and widths have one. Findings are compared by their total,
    // whatever their kind.
    const QStringList items = {
        change(DisplayText(sDistalLoops), a.distalCount, true, b.distalCount, true, 0, QString()),
        change(DisplayText(sDensity), a.densityPerMm, true, b.densityPerMm, true, 1, QStringLiteral("/mm")),
        change(DisplayText(sLimbWidth), a.meanLimbWidthUm, a.hasLimbWidth, b.meanLimbWidthUm, b.hasLimbWidth, 1, um),
        change(DisplayText(sLoopWidth), a.meanLoopWidthUm, a.hasLoopWidth, b.meanLoopWidthUm, b.hasLoopWidth, 1, um),
        change(DisplayText(sFindings), double(a.findings.size()), true, double(b.findings.size()), true, 0, QString()),
    };
    return DisplayText(sChange) + QStringLiteral(" \u2014 ") + items.join(QStringLiteral(";  "));
}

void TFm_Compare2img::showChange()
{
    // The change is shown only while Measure is on.
    const QString text = MeasureButton->isChecked() ? changeText() : QString();
    ChangeColumn->setText(text);
    ChangeColumn->setVisible(!text.isEmpty());
}

void TFm_Compare2img::showPanes()
{
    Image1->setPicture(paneView(0));
    Image2->setPicture(paneView(1));
}

void TFm_Compare2img::MeasureButtonClick()
{
    const bool on = MeasureButton->isChecked();
    for (int side = 0; side < 2; ++side) {
        MeasureSession *session = sessions_[std::size_t(side)];
        if (on && !session->active() && !original_[side].isNull()) {
            // Blocks changed() during the start, so measurementChanged does not redraw the side
            // mid-loop; the panes and the change are drawn once at the end.
            const QSignalBlocker quiet(session); // drawn below
            session->startFrom(kept_[std::size_t(side)], original_[side]);
        }
        const bool shown = on && session->active();
        // Editing is on only for a shown, measurable measurement; a refused picture is shown but
        // takes no corrections.
        session->setEditing(shown && session->current().measurable);
        bars_[std::size_t(side)]->refresh(kept_[std::size_t(side)]);
        // A bar shows only for a side whose session started, so a side with no picture gets none.
        bars_[std::size_t(side)]->setVisible(shown);
    }
    showChange();
    // Redrawn without any region outline: the magnifiers go off as after a colour swap.
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    showPanes();
}

void TFm_Compare2img::CheckBox1Click()
{
    swapColours(leftWork_, Image1, SpeedButton1);
}

void TFm_Compare2img::CheckBox2Click()
{
    swapColours(rightWork_, Image2, SpeedButton2);
}

void TFm_Compare2img::Image1MouseDown(PictureBox *pane, Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    // While a side's marks are corrected, a click into its pane is a correction (its session
    // takes it), not a region.
    const int side = pane == Image1 ? 0 : 1;
    // editingSide_ follows the pane clicked, so undo goes to where the last correction was made.
    if (sessions_[std::size_t(side)]->editing()) {
        editingSide_ = side;
        return;
    }
    // The pane outlined last gets its plain view back before the new outline is drawn.
    if (lastSelected_ == 1)
        Image1->setPicture(paneView(0));
    else if (lastSelected_ == 2)
        Image2->setPicture(paneView(1));

    const bool left = pane == Image1;
    const QImage &work = left ? leftWork_ : rightWork_;
    // The side and its magnifier are set even when the region turns out empty.
    lastSelected_ = left ? 1 : 2;
    SpeedButton1->setEnabled(left);
    SpeedButton2->setEnabled(!left);

    const QRect region = regionForClick(work.size(), pane->size(), pos);
    if (region.isEmpty())
        return; // no picture in this pane

    // The outline goes on the shown view, marks included, along the region's edges in picture
    // pixels.
    QImage outlined = paneView(left ? 0 : 1);
    {
        QPainter painter(&outlined);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const QPoint corners[] = {
            {region.left(), region.top()},
            {region.left() + region.width(), region.top()},
            {region.left() + region.width(), region.top() + region.height()},
            {region.left(), region.top() + region.height()},
        };
        painter.drawPolygon(corners, 4);
    }
    pane->setPicture(outlined);

    // From the working copy, which never carries an outline.
    regionBitmap_ = work.copy(region);
}

void TFm_Compare2img::SpeedButton1Click()
{
    // After the enlarged region is shown, both panes are redrawn without the outline, and both
    // magnifiers stay off until the next click.
    ShowBitmap(regionBitmap_, true, false);
    showPanes();
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
}

void TFm_Compare2img::JvTransparentButton1Click()
{
    close();
}

bool TFm_Compare2img::setClips(const QString &left, const QString &right)
{
    // Any pair from an earlier call is dropped first, so a failed call leaves no clips shown.
    delete ClipPair1;
    ClipPair1 = nullptr;
    if (left.isEmpty() || right.isEmpty())
        return false;
    // Under the panes, at its design place (the scale lays it out when it is first shown).
    auto *pair = new ClipPair(this); // owned by the window
    pair->setGeometry(49, 512, 931, 26);
    // A pair that cannot open both clips is deleted, and ClipPair1 stays null.
    if (!pair->open(left, right)) {
        delete pair;
        return false;
    }
    ClipPair1 = pair;
    // Each frame a clip shows replaces whatever its pane held, including marks and outline.
    connect(pair, &ClipPair::frameShown, this, [this](int side, const QImage &frame) {
        (side == 0 ? Image1 : Image2)->setPicture(frame);
    });
    pair->show();
    return true;
}

bool CompareTwoPictures(const QImage &left, const QImage &right, const QString &description,
                        bool addDescription, const QString &leftClip, const QString &rightClip,
                        std::array<KeptMeasurement, 2> kept)
{
    TFm_Compare2img form;
    // Placed before the pictures are set. The kept measurements come after setPictures, which
    // clears kept_, and the clips come last.
    form.placeIn(ui::DesignScale::availableArea());
    form.setPictures(left, right, description, addDescription);
    form.setKeptMeasurements(std::move(kept[0]), std::move(kept[1]));
    form.setClips(leftClip, rightClip);
    // Modal; once the window is closed, the result is whether the description box was ticked.
    form.exec();
    return form.descriptionChecked();
}
