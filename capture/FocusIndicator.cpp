// SPDX-License-Identifier: GPL-2.0-or-later
// The sharpness indicator over the live picture.
#include "capture/FocusIndicator.h"

#include <QPainter>

namespace {
// Below this share of the best the picture is plainly soft.
constexpr double kSoft = 0.5;
} // namespace

TFocusIndicator::TFocusIndicator(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to the picture underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(96, 20);
}

void TFocusIndicator::reset()
{
    hint_.reset();
    shownPercent_ = -1;
    update();
}

void TFocusIndicator::setMeasure(double measure)
{
    hint_.update(measure);
    // A level of 0.834 shows as 83; repainting only when the rounded percent changes avoids a
    // repaint on every frame.
    const int percent = int(hint_.level() * 100.0 + 0.5);
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        update();
    }
}

void TFocusIndicator::setGreyed(bool greyed)
{
    if (greyed == greyed_)
        return;
    greyed_ = greyed;
    update();
}

// Greyed wins over everything. Otherwise a level of at least 0.8 is green, at least 0.5 amber, and
// anything lower red.
QColor TFocusIndicator::dotColour() const
{
    if (greyed_)
        return QColor(128, 128, 128);
    if (hint_.sharp())
        return QColor(0, 200, 0);
    if (hint_.level() >= kSoft)
        return QColor(255, 180, 0);
    return QColor(230, 0, 0);
}

void TFocusIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(rect(), 4, 4);

    // At the default height of 20, the dot is 12 px with a 4 px margin.
    const int d = height() - 8;
    p.setBrush(dotColour());
    p.drawEllipse(QRect(4, 4, d, d));

    // At 96 × 20 the track starts at x 22 and is 68 px wide.
    const QRect track(d + 10, height() / 2 - 3, width() - d - 16, 6);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRect(track);
    QRect bar = track;
    // A level of 0.5 fills 34 of those 68 px.
    bar.setWidth(int(track.width() * hint_.level()));
    p.setBrush(dotColour());
    p.drawRect(bar);
}
