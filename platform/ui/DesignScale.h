// SPDX-License-Identifier: GPL-2.0-or-later
// Lays a window out at a multiple of its design size: places, sizes and fonts of its controls.
#pragma once

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

class QTableView;
class QWidget;

namespace ui {

// A window designed at one size in pixels, shown at any other. Every control keeps its design
// place, size and font, multiplied by one factor, and the design sits in the middle of the
// window; text is drawn at the new size (sharp), pictures from their own pixels.
//
// Controls are taken as they stand at the first apply() (their design). A control the window
// moves or re-sizes itself later (an overlay opened at a place of its own, a caption that needs
// two lines) keeps the place it was given, carried over to the next factor. A control built
// later at its design place (a button added to a panel when it first opens) is laid out when it
// is first shown.
//
// Laid out are the window's own children and the children of plain panels (QWidget, QFrame, or
// a widget with the property "designPanel" set); a control that arranges its own inside (a grid,
// the live picture) gets its outer rectangle, a grid also its column widths, row heights and
// header font. Children of a layout are left to it; their fonts still scale.
//
// GUI thread only. The window is borrowed and must outlive this object.
class DesignScale : public QObject
{
public:
    DesignScale(QWidget *window, QSize design);

    // Where the design lies in a window of other proportions: by default in the middle.
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    // The largest factor at which the design fits into area; 1 for an empty area.
    static double fitting(QSize design, QSize area);

    // Lays the window's controls out at factor, the design in the middle of the window.
    void apply(double factor);
    // apply() with the factor that fits the design into the window as it is now.
    void fit();

    double factor() const { return factor_; }
    QSize design() const { return design_; }
    // Where the design's top left corner lies in the window.
    QPoint origin() const { return origin_; }
    // The design scaled, in the window: origin() and the design's size at factor().
    QRect area() const;

    // A design length, and a design rectangle of one of the window's own children, in pixels.
    int length(double designLength) const;
    QRect rect(const QRectF &design) const;

    // A control's font, and a grid column's width, at design size (what a window keeps in its
    // settings).
    static QFont designFont(const QWidget *widget);
    static int designColumnWidth(const QTableView *grid, int column);

    // The available area (without panels) of the screen the station works on: that of the
    // active window, else the primary screen's. Empty without a screen.
    static QRect availableArea();
    // Sizes a frameless window to its design at factor and centres it in area.
    void placeWindow(double factor, const QRect &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut(QWidget *widget, bool windowChild);
    void scaleFont(QWidget *widget);
    void scaleGrid(QWidget *widget, double oldFactor);

    QWidget *window_;
    QSize design_;
    double factor_ = 1.0;
    QPoint origin_;
    bool applied_ = false;
    Qt::Alignment alignment_ = Qt::AlignCenter;
};

} // namespace ui
