// SPDX-License-Identifier: GPL-2.0-or-later
// The small controls the station's windows are built from.
#include "app/JvWidgets.h"

#include "app/AppLog.h"
#include "records/DataSet.h"
#include "records/DateFormats.h"
#include "platform/ui/DesignScale.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

TJvTransparentButton::TJvTransparentButton(QWidget *parent)
    : QPushButton(parent)
{
    // Without focus, clicking the button leaves the keyboard focus on whatever control had it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The fills are translucent so the panel or picture beneath shows through; hover raises the
    // white's alpha from 90 to 170, and a press darkens it instead.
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
    // Needed for the palette's Window colour set in setColor() to be painted at all.
    setAutoFillBackground(true);
    setProperty("designPanel", true); // its controls are laid out with the window's
}

void TPanel::setColor(const QColor &color)
{
    // The colour is kept here for color(); the palette is what is actually painted.
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TPanel::setLoweredBevel(bool on)
{
    // Both states get a line width of 1, so switching the bevel off and on again gives the same
    // one-pixel sunken frame.
    setFrameStyle(on ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    setLineWidth(1);
}

TJvPanel::TJvPanel(QWidget *parent)
    : QWidget(parent)
{
    setProperty("designPanel", true); // its picture pane is laid out with the window's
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

// Paints the border colour over the whole pane, then the fill colour over the rectangle inset by
// borderWidth_ on every side: a 100 x 60 pane with width 2 shows a 96 x 56 fill at (2,2), and
// width 0 shows no border.
void TJvPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), border_);
    p.fillRect(rect().adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_), color_);
}

TJvSpecialImage::TJvSpecialImage(QWidget *parent)
    : QWidget(parent)
{
    // The pane does not promise to cover every pixel: with no picture, or a centred one smaller
    // than the pane, parts stay unpainted, so Qt must clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TJvSpecialImage::setBitmap(const QImage &bitmap, bool unsaved)
{
    picture_ = bitmap;
    jpeg_.clear();
    // The unsaved mark is only kept for a real picture, so a null bitmap never counts as unsaved.
    unsaved_ = unsaved && !bitmap.isNull();
    render();
}

void TJvSpecialImage::setJpeg(const QByteArray &bytes, const QImage &decoded)
{
    picture_ = decoded;
    // The bytes are kept only when they decoded, so isJpeg() is never true without a picture.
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
    // Same value: nothing to redo, which spares converting and inverting the whole image again.
    if (inverted_ == on)
        return;
    inverted_ = on;
    render();
}

void TJvSpecialImage::render()
{
    // shown_ is a separate display copy: inverting converts and inverts it alone, so picture_ and
    // the kept JPEG bytes stay as loaded and remain what is written out.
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
        // Centred at its own size: a 320 x 240 picture in a 400 x 300 pane starts at (40,30); a
        // picture larger than the pane gets negative offsets and is cut equally on both sides.
        const QRect target(QPoint((width() - shown_.width()) / 2, (height() - shown_.height()) / 2),
                           shown_.size());
        p.drawImage(target, shown_);
    }
}

void TJvSpecialImage::mousePressEvent(QMouseEvent *event)
{
    // Only the left button counts; the base handler still runs for every press.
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
    // With no menu set, a right click does nothing.
    if (!popup_)
        return;
    // Sent before exec() so receivers can adjust the shared menu for this pane; exec() blocks
    // until the menu closes.
    Q_EMIT popupAboutToOpen(this);
    popup_->exec(event->globalPos());
}

// ---- TJvGridModel ----

TJvGridModel::TJvGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void TJvGridModel::setColumns(const QStringList &fields)
{
    // A reset, since the number of columns changes; titles start as the field names until
    // setTitle() replaces them, and the query's field indexes are mapped again for the new
    // columns.
    beginResetModel();
    fields_ = fields;
    titles_ = fields;
    mapFields();
    endResetModel();
}

void TJvGridModel::setTitle(int column, const QString &title)
{
    // A column outside the grid is ignored.
    if (column < 0 || column >= titles_.size())
        return;
    titles_[column] = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void TJvGridModel::mapFields()
{
    queryFields_.clear();
    keyIndex_ = -1;
    // Without an active query queryFields_ stays empty, so text() gives an empty string for every
    // query column and key() an invalid value.
    if (!query_ || !query_->Active())
        return;
    for (const QString &f : fields_)
        queryFields_.push_back(query_->FieldIndex(f));
    keyIndex_ = query_->FieldIndex(keyField_);
}

void TJvGridModel::setDataSet(TQuery *query, const QString &keyField)
{
    if (query_ == query && keyField_ == keyField)
        return;
    // The old query's signals to this model are dropped first, or its changes would keep reloading
    // rows that now belong to another query.
    if (query_)
        disconnect(query_, nullptr, this, nullptr);
    // Must run before query_ changes: rowCount() counts shown_ or own cells depending on query_,
    // and the removal must announce the rows the view currently has.
    clearRows();
    query_ = query;
    keyField_ = keyField;
    if (query_) {
        // A change of the query's data rebuilds every row; rows fetched later are only appended.
        connect(query_, &TDataSet::DataChanged, this, &TJvGridModel::reload);
        connect(query_, &TQuery::RowsFetched, this, &TJvGridModel::rowsFetched);
    }
    reload();
}

// Rows go and come by removal and insertion, never by a reset, so that the columns keep their
// widths and order.
void TJvGridModel::clearRows()
{
    // Read before anything is cleared; both the own rows and the shown query rows are emptied
    // together.
    const int rows = rowCount();
    if (rows > 0)
        beginRemoveRows(QModelIndex(), 0, rows - 1);
    cells_.clear();
    keys_.clear();
    shown_ = 0;
    if (rows > 0)
        endRemoveRows();
}

void TJvGridModel::reload()
{
    clearRows();
    // Fields are mapped again because the query may have reopened with other columns;
    // rowsFetched() then inserts every row already read.
    mapFields();
    rowsFetched();
}

void TJvGridModel::rowsFetched()
{
    if (!query_ || !query_->Active())
        return;
    const int fetched = query_->FetchedCount();
    // Only rows not yet shown are announced: with 100 shown and 150 fetched, rows 100 to 149 are
    // inserted; a smaller count is left to reload().
    if (fetched <= shown_)
        return;
    beginInsertRows(QModelIndex(), shown_, fetched - 1);
    shown_ = fetched;
    endInsertRows();
}

void TJvGridModel::addRow(const QStringList &cells, const QVariant &key)
{
    const int row = int(cells_.size());
    beginInsertRows(QModelIndex(), row, row);
    cells_.push_back(cells);
    keys_.push_back(key);
    endInsertRows();
}

QVariant TJvGridModel::key(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // For a query row the key comes from the query itself; with no key field found the row has no
    // key.
    if (query_)
        return keyIndex_ >= 0 ? query_->RowValue(row, keyIndex_) : QVariant();
    return keys_[size_t(row)];
}

QString TJvGridModel::text(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    // Own rows use value(), so a column beyond a row's cells reads as empty.
    if (!query_)
        return cells_[size_t(row)].value(column);
    const int field = column < int(queryFields_.size()) ? queryFields_[size_t(column)] : -1;
    if (field < 0)
        return {};
    const QVariant v = query_->RowValue(row, field);
    // Dates are written in the station's date format, null values as an empty cell.
    if (v.typeId() == QMetaType::QDate)
        return records::DateText(v.toDate());
    return v.isNull() ? QString() : v.toString();
}

int TJvGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A query counts shown_, not the fetched count, so rows read but not yet announced by
    // rowsFetched() stay out of the view.
    return query_ ? shown_ : int(cells_.size());
}

int TJvGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant TJvGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return text(index.row(), index.column());
}

QVariant TJvGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < titles_.size())
        return titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TJvGridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && query_ && query_->CanFetchMore();
}

void TJvGridModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !query_)
        return;
    // Called from the view's scrolling: a failure ends the list where it is.
    try {
        // Rows read here reach the view through the query's RowsFetched signal, connected in
        // setDataSet().
        query_->FetchMore();
    } catch (const std::exception &e) {
        qCWarning(lcApp) << query_->objectName() << "further rows cannot be read:" << e.what();
    }
}

// ---- TJvDBUltimGrid ----

TJvDBUltimGrid::TJvDBUltimGrid(QWidget *parent)
    : QTableView(parent), model_(new TJvGridModel(this))
{
    // Read-only, single whole-row selection, no row header, 20-pixel rows and header; columns can
    // be dragged, and layoutText() records the order.
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { Q_EMIT cellDoubleClicked(index.row(), index.column()); });
    // An invalid previous index, as on the first selection, reports row and column -1.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                Q_EMIT currentCellChanged(current.row(), current.column(), previous.row(),
                                          previous.column());
            });
    // Rows inserted at position 0 mean the grid was empty, so the first row becomes current
    // whether it comes from addRow() or a query's first rows.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int) {
                if (first == 0)
                    selectFirstRow();
            });
}

void TJvDBUltimGrid::setColumns(const QStringList &fields)
{
    model_->setColumns(fields);
}

void TJvDBUltimGrid::setColumnTitle(int column, const QString &title)
{
    model_->setTitle(column, title);
}

void TJvDBUltimGrid::setDataSet(TQuery *query, const QString &keyField)
{
    model_->setDataSet(query, keyField);
}

void TJvDBUltimGrid::clearRows()
{
    model_->clearRows();
}

void TJvDBUltimGrid::addRow(const QStringList &cells, const QVariant &key)
{
    model_->addRow(cells, key);
}

void TJvDBUltimGrid::selectFirstRow()
{
    // Already on row 0: nothing is set, so currentCellChanged is not sent again.
    if (model_->rowCount() > 0 && currentRow() != 0)
        setCurrentCell(0, 0);
}

int TJvDBUltimGrid::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TJvDBUltimGrid::setCurrentCell(int row, int column)
{
    const QModelIndex index = model_->index(row, column);
    if (!index.isValid())
        return;
    // Selects the whole row and moves the current index, which sends currentCellChanged through
    // the selection model.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
}

QVariant TJvDBUltimGrid::currentKey() const
{
    // With no current row, currentRow() gives -1 and key() returns an invalid value.
    return model_->key(currentRow());
}

double TJvDBUltimGrid::designScale() const
{
    // Set by the window's layout (ui::DesignScale).
    const double scale = property("designScale").toDouble();
    // A missing or non-positive scale counts as 1.0, design size.
    return scale > 0.0 ? scale : 1.0;
}

QString TJvDBUltimGrid::layoutText() const
{
    // "field:width" in display order, separated by semicolons.
    QStringList parts;
    const QHeaderView *header = horizontalHeader();
    // Walks display positions and maps each to its column, giving for example "Name:120;Date:80"
    // when Name is shown first.
    for (int visual = 0; visual < columnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= fields().size())
            continue;
        // Kept at design size, whatever the window's scale.
        const int width = ui::DesignScale::designColumnWidth(this, logical);
        parts << fields().at(logical) + QLatin1Char(':') + QString::number(width);
    }
    return parts.join(QLatin1Char(';'));
}

void TJvDBUltimGrid::applyLayoutText(const QString &text)
{
    QHeaderView *header = horizontalHeader();
    int visual = 0;
    // Fields match case-insensitively; unknown fields are skipped without taking a position, so
    // the named columns fill positions 0, 1, … in the text's order and the rest follow.
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString field = part.section(QLatin1Char(':'), 0, 0);
        bool ok = false;
        const int width = part.section(QLatin1Char(':'), 1, 1).toInt(&ok);
        int logical = -1;
        const QStringList names = fields();
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).compare(field, Qt::CaseInsensitive) == 0)
                logical = i;
        if (logical < 0 || visual >= columnCount())
            continue; // a column this grid does not have: skip it
        // Only widths from 1 to 3999 are applied, scaled to the window: 120 at scale 1.5 becomes
        // 180; a field with a bad width is still moved.
        if (ok && width > 0 && width < 4000)
            setColumnWidth(logical, int(std::lround(width * designScale())));
        header->moveSection(header->visualIndex(logical), visual);
        ++visual;
    }
}
