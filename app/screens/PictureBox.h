// SPDX-License-Identifier: GPL-2.0-or-later
// The picture control of the two picture windows: shows one picture, stretched or centred.
#pragma once

#include <QImage>
#include <QWidget>

class QMenu;

// Draws the picture it is given, either stretched to the whole control (proportions not kept,
// nearest pixel, as the station always showed them) or centred at its own size. It reports
// left-button presses in control coordinates and left clicks, the mouse's moves while a button
// is held and its release, and opens its context menu, when it has one, on a right click.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    const QImage &picture() const { return picture_; }

    void setStretch(bool on);
    bool stretch() const { return stretch_; }

    // The menu is borrowed; nullptr removes it.
    void setContextMenu(QMenu *menu) { menu_ = menu; }
    QMenu *contextMenu() const { return menu_; }

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseUp(Qt::MouseButton button, QPoint pos);
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QImage picture_;
    bool stretch_ = true;
    bool leftPressed_ = false;
    QMenu *menu_ = nullptr;
};
