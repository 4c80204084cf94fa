// SPDX-License-Identifier: GPL-2.0-or-later
// The small controls the station's windows are built from.
#include "app/JvWidgets.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TJvTransparentButton::TJvTransparentButton(QWidget *parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,90); border: 1px solid rgba(0,0,0,110);"
        " border-radius: 6px; color: black; }"
        "QPushButton:hover { background: rgba(255,255,255,170); }"
        "QPushButton:pressed { background: rgba(0,0,0,40); }"
        "QPushButton:disabled { color: rgba(0,0,0,90); border-color: rgba(0,0,0,50); }"));
}

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    setAutoFillBackground(true);
}

void TPanel::setColor(const QColor &color)
{
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TPanel::setLoweredBevel(bool on)
{
    setFrameStyle(on ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    setLineWidth(1);
}

TJvPanel::TJvPanel(QWidget *parent)
    : QWidget(parent)
{
}

void TJvPanel::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void TJvPanel::setBorderColor(const QColor &color)
{
    border_ = color;
    update();
}

void TJvPanel::setBorderWidth(int width)
{
    borderWidth_ = width;
    update();
}

void TJvPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), border_);
    p.fillRect(rect().adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_), color_);
}

TJvSpecialImage::TJvSpecialImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TJvSpecialImage::setBitmap(const QImage &bitmap, bool unsaved)
{
    picture_ = bitmap;
    jpeg_.clear();
    unsaved_ = unsaved && !bitmap.isNull();
    render();
}

void TJvSpecialImage::setJpeg(const QByteArray &bytes, const QImage &decoded)
{
    picture_ = decoded;
    jpeg_ = decoded.isNull() ? QByteArray() : bytes;
    unsaved_ = false;
    render();
}

void TJvSpecialImage::clear()
{
    picture_ = QImage();
    jpeg_.clear();
    unsaved_ = false;
    render();
}

void TJvSpecialImage::setStretch(bool on)
{
    stretch_ = on;
    update();
}

void TJvSpecialImage::setInverted(bool on)
{
    if (inverted_ == on)
        return;
    inverted_ = on;
    render();
}

void TJvSpecialImage::render()
{
    if (picture_.isNull() || !inverted_) {
        shown_ = picture_;
    } else {
        shown_ = picture_.convertToFormat(QImage::Format_RGB888);
        shown_.invertPixels();
    }
    update();
}

void TJvSpecialImage::paintEvent(QPaintEvent *)
{
    if (shown_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (stretch_) {
        p.drawImage(rect(), shown_);
    } else {
        const QRect target(QPoint((width() - shown_.width()) / 2, (height() - shown_.height()) / 2),
                           shown_.size());
        p.drawImage(target, shown_);
    }
}

void TJvSpecialImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(this);
    QWidget::mousePressEvent(event);
}

void TJvSpecialImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked(this);
}

void TJvSpecialImage::contextMenuEvent(QContextMenuEvent *event)
{
    if (!popup_)
        return;
    Q_EMIT popupAboutToOpen(this);
    popup_->exec(event->globalPos());
}

TJvDBUltimGrid::TJvDBUltimGrid(QWidget *parent)
    : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TJvDBUltimGrid::setColumns(const QStringList &fields)
{
    fields_ = fields;
    setColumnCount(int(fields.size()));
    setHorizontalHeaderLabels(fields);
}

void TJvDBUltimGrid::setColumnTitle(int column, const QString &title)
{
    if (column < 0 || column >= columnCount())
        return;
    auto *item = horizontalHeaderItem(column);
    if (!item) {
        item = new QTableWidgetItem;
        setHorizontalHeaderItem(column, item); // the grid owns it from here
    }
    item->setText(title);
}

void TJvDBUltimGrid::clearRows()
{
    setRowCount(0);
}

void TJvDBUltimGrid::addRow(const QStringList &cells, const QVariant &key)
{
    const int row = rowCount();
    setRowCount(row + 1);
    for (int c = 0; c < columnCount(); ++c) {
        auto *item = new QTableWidgetItem(c < cells.size() ? cells.at(c) : QString());
        if (c == 0)
            item->setData(Qt::UserRole, key);
        setItem(row, c, item); // the grid owns the item
    }
    if (row == 0)
        setCurrentCell(0, 0);
}

QVariant TJvDBUltimGrid::currentKey() const
{
    const int row = currentRow();
    if (row < 0 || row >= rowCount() || !item(row, 0))
        return {};
    return item(row, 0)->data(Qt::UserRole);
}

QString TJvDBUltimGrid::layoutText() const
{
    // "field:width" in display order, separated by semicolons.
    QStringList parts;
    const QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < columnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= fields_.size())
            continue;
        parts << fields_.at(logical) + QLatin1Char(':') + QString::number(columnWidth(logical));
    }
    return parts.join(QLatin1Char(';'));
}

void TJvDBUltimGrid::applyLayoutText(const QString &text)
{
    QHeaderView *header = horizontalHeader();
    int visual = 0;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString field = part.section(QLatin1Char(':'), 0, 0);
        bool ok = false;
        const int width = part.section(QLatin1Char(':'), 1, 1).toInt(&ok);
        int logical = -1;
        for (int i = 0; i < fields_.size(); ++i)
            if (fields_.at(i).compare(field, Qt::CaseInsensitive) == 0)
                logical = i;
        if (logical < 0 || visual >= columnCount())
            continue; // a column this grid does not have: skip it
        if (ok && width > 0 && width < 4000)
            setColumnWidth(logical, width);
        header->moveSection(header->visualIndex(logical), visual);
        ++visual;
    }
}
