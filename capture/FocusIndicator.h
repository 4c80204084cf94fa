// SPDX-License-Identifier: GPL-2.0-or-later
// A small sharpness indicator drawn over the live picture: a dot (green sharp, amber, red soft) and a bar.
#pragma once

#include "capture/FocusMeasure.h"

#include <QWidget>

class TFocusIndicator : public QWidget
{
public:
    explicit TFocusIndicator(QWidget *parent = nullptr);

    // A new live view: the best value seen starts afresh.
    void reset();
    // Takes the focus measure of the latest frame (GUI thread); repaints when the shown level
    // changes.
    void setMeasure(double measure);

    double level() const { return hint_.level(); }
    bool sharp() const { return hint_.sharp(); }
    // Greyed: no frame comes (a stalled stream), so the last measure says nothing now. The
    // level is kept for when frames come again.
    void setGreyed(bool greyed);
    bool greyed() const { return greyed_; }
    // The colour of the dot now.
    QColor dotColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    vcap::FocusHint hint_;
    int shownPercent_ = -1;
    bool greyed_ = false;
};
