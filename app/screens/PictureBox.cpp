// SPDX-License-Identifier: GPL-2.0-or-later
// The picture control of the two picture windows: shows one picture, stretched or centred.
#include "app/screens/PictureBox.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
}

void PictureBox::setPicture(const QImage &picture)
{
    picture_ = picture;
    update();
}

void PictureBox::setStretch(bool on)
{
    stretch_ = on;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    // With no picture nothing is painted, and the control shows only its background.
    if (picture_.isNull())
        return;
    QPainter painter(this);
    // Nearest pixel: an enlarged region shows each picture pixel as a clean block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (stretch_) {
        painter.drawImage(rect(), picture_);
    } else {
        // Integer halves of the spare room. When the picture is larger than the control they go
        // negative, and the picture is cut equally on both sides.
        const QPoint topLeft((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
        painter.drawImage(topLeft, picture_);
    }
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    // Remembers a left press in this control, so that only a release following such a press counts
    // as a click.
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    Q_EMIT mouseDown(event->button(), event->position().toPoint());
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with no button held are not sent.
    if (event->buttons() != Qt::NoButton)
        Q_EMIT mouseMoved(event->position().toPoint());
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    // mouseUp goes out for every button before the click check, so listeners see each release even
    // when no click follows.
    Q_EMIT mouseUp(event->button(), event->position().toPoint());
    if (event->button() != Qt::LeftButton || !leftPressed_)
        return;
    leftPressed_ = false;
    // A release dragged outside the control ends the press without a click.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void PictureBox::contextMenuEvent(QContextMenuEvent *event)
{
    if (menu_)
        menu_->exec(event->globalPos());
}
