// SPDX-License-Identifier: GPL-2.0-or-later
// The small controls the station's windows are built from: buttons, framed panels, picture panes, grids.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>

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

// A read-only grid listing the rows of a query; it lists and selects, nothing more.
// Each row carries a key (the client id, a date) in its first cell's user data.
class TJvDBUltimGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TJvDBUltimGrid(QWidget *parent = nullptr);

    // The grid's columns: the field each one shows and its title.
    void setColumns(const QStringList &fields);
    QStringList fields() const { return fields_; }
    void setColumnTitle(int column, const QString &title);

    void clearRows();
    void addRow(const QStringList &cells, const QVariant &key);
    // The key of the current row; invalid when the grid holds no row.
    QVariant currentKey() const;

    // Column order (by field) and widths, as kept between runs.
    QString layoutText() const;
    void applyLayoutText(const QString &text);

private:
    QStringList fields_;
};
