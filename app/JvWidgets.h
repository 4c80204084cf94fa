// SPDX-License-Identifier: GPL-2.0-or-later
// The small controls the station's windows are built from: buttons, framed panels, picture panes, grids.
#pragma once

#include "records/DataSet.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTableView>

#include <vector>

class QMenu;

// A push button that also carries a number, the way the window uses it for state.
class TJvTransparentButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TJvTransparentButton(QWidget *parent = nullptr);

    int Tag = 0;
};

// A plain panel with a background colour and an optional lowered bevel.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return color_; }
    void setLoweredBevel(bool on);

private:
    QColor color_;
};

// A frame with a flat border whose colour can change (it marks the selected slot).
class TJvPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TJvPanel(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setBorderColor(const QColor &color);
    QColor borderColor() const { return border_; }
    void setBorderWidth(int width);
    int borderWidth() const { return borderWidth_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_ = Qt::green;
    QColor border_ = Qt::blue;
    int borderWidth_ = 2;
};

// A picture pane. It holds either a bitmap (a frozen frame, a decoded picture) or a JPEG picture
// with its file bytes kept as they were loaded, so a copy can be written out unchanged.
// The displayed picture is stretched to the pane unless stretching is off.
class TJvSpecialImage : public QWidget
{
    Q_OBJECT
public:
    explicit TJvSpecialImage(QWidget *parent = nullptr);

    int Tag = 0;

    bool hasPicture() const { return !picture_.isNull(); }
    bool isJpeg() const { return !jpeg_.isEmpty(); }
    // The source picture (for a JPEG, its decoded pixels).
    const QImage &picture() const { return picture_; }
    const QByteArray &jpegBytes() const { return jpeg_; }

    // unsaved marks a picture that is stored nowhere yet (an entered frame); every other way of
    // changing the picture, and clear(), drops the mark.
    void setBitmap(const QImage &bitmap, bool unsaved = false);
    // A JPEG picture: its bytes and the pixels decoded from them.
    void setJpeg(const QByteArray &bytes, const QImage &decoded);
    void clear();
    bool unsaved() const { return unsaved_; }

    void setStretch(bool on);
    bool Inverted() const { return inverted_; }
    void setInverted(bool on);

    // The menu shown on a right click; the pane does not own it.
    void setPopupMenu(QMenu *menu) { popup_ = menu; }
    QMenu *popupMenu() const { return popup_; }

Q_SIGNALS:
    void clicked(TJvSpecialImage *pane);
    void doubleClicked(TJvSpecialImage *pane);
    // Sent just before the pop-up menu opens on this pane.
    void popupAboutToOpen(TJvSpecialImage *pane);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void render();

    QImage picture_;
    QByteArray jpeg_;
    QImage shown_;
    bool stretch_ = true;
    bool inverted_ = false;
    bool unsaved_ = false;
    QMenu *popup_ = nullptr;
};

// The rows a grid shows: either rows of its own, or the rows of a query, read from the query
// as the grid needs them (a page at a time as the operator scrolls), never copied into cells.
class TJvGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TJvGridModel(QObject *parent = nullptr);

    void setColumns(const QStringList &fields);
    const QStringList &fields() const { return fields_; }
    void setTitle(int column, const QString &title);

    void setDataSet(TQuery *query, const QString &keyField);
    TQuery *dataSet() const { return query_; }
    void clearRows();
    void addRow(const QStringList &cells, const QVariant &key);

    QVariant key(int row) const;
    QString text(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void reload();
    void rowsFetched();
    void mapFields();

    QStringList fields_;
    QStringList titles_;
    // Own rows.
    std::vector<QStringList> cells_;
    std::vector<QVariant> keys_;
    // Query rows: the query's fields behind the columns, and how many rows are shown.
    QPointer<TQuery> query_;
    QString keyField_;
    std::vector<int> queryFields_;
    int keyIndex_ = -1;
    int shown_ = 0;
};

// A read-only grid listing rows (of a query, or its own); it lists and selects, nothing more.
// Each row carries a key (the client id, a date).
class TJvDBUltimGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TJvDBUltimGrid(QWidget *parent = nullptr);

    // The grid's columns: the field each one shows and its title.
    void setColumns(const QStringList &fields);
    QStringList fields() const { return model_->fields(); }
    void setColumnTitle(int column, const QString &title);

    // Shows the rows of a query, following it as it opens, closes and reads further pages;
    // keyField gives each row's key. The first row becomes current whenever rows arrive in an
    // empty grid.
    void setDataSet(TQuery *query, const QString &keyField);

    // Rows of the grid's own (a grid that shows no query).
    void clearRows();
    void addRow(const QStringList &cells, const QVariant &key);

    int rowCount() const { return model_->rowCount(); }
    int columnCount() const { return model_->columnCount(); }
    QString cellText(int row, int column) const { return model_->text(row, column); }
    int currentRow() const;
    void setCurrentCell(int row, int column);
    // The key of the current row; invalid when the grid holds no row.
    QVariant currentKey() const;

    // Column order (by field) and widths, as kept between runs: at design size.
    QString layoutText() const;
    void applyLayoutText(const QString &text);

Q_SIGNALS:
    void cellDoubleClicked(int row, int column);
    void currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);

private:
    void selectFirstRow();
    double designScale() const;

    TJvGridModel *model_;
};
