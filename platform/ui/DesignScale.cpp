// SPDX-License-Identifier: GPL-2.0-or-later
// Lays a window out at a multiple of its design size: places, sizes and fonts of its controls.
#include "platform/ui/DesignScale.h"

#include <QApplication>
#include <QChildEvent>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// What each control remembers of its design and of the last layout, as properties of its own,
// so that a control that goes away takes them along.
constexpr const char *kDesignRect = "vx.designRect";     // QRectF, design pixels in its parent
constexpr const char *kAppliedRect = "vx.appliedRect";   // QRect, as last laid out
constexpr const char *kAppliedOrigin = "vx.appliedOrigin"; // QPointF, the origin it was laid out at
constexpr const char *kFactor = "vx.factor";             // double, the factor it was laid out at
constexpr const char *kDesignFont = "vx.designFont";     // QFont, at design size
constexpr const char *kAppliedFont = "vx.appliedFont";   // QFont, as last set
constexpr const char *kDesignHeader = "vx.designHeader"; // int, a grid's fixed header height
constexpr const char *kDesignRow = "vx.designRow";       // int, a grid's row height
constexpr const char *kDesignColumns = "vx.designColumns"; // QVariantList of double
constexpr const char *kAppliedColumns = "vx.appliedColumns"; // QVariantList of int

int edge(double design, double factor)
{
    return int(std::lround(design * factor));
}

// Plain panels are laid out inside; anything else arranges its own children.
bool isPanel(const QWidget *w)
{
    if (w->property("designPanel").toBool())
        return true;
    const char *name = w->metaObject()->className();
    return qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QFrame") == 0;
}

bool isOwnChild(const QObject *o)
{
    return o->isWidgetType() && !static_cast<const QWidget *>(o)->isWindow() &&
           !o->objectName().startsWith(QLatin1String("qt_"));
}

double widgetFactor(const QWidget *w)
{
    const QVariant f = w->property(kFactor);
    return f.isValid() ? f.toDouble() : 1.0;
}

} // namespace

DesignScale::DesignScale(QWidget *window, QSize design)
    : QObject(window), window_(window), design_(design)
{
    window_->installEventFilter(this);
}

bool DesignScale::eventFilter(QObject *watched, QEvent *event)
{
    // A control added since the last layout comes to its first showing at its design place.
    if (applied_ && event->type() == QEvent::ChildPolished) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (isOwnChild(child) && !child->property(kDesignRect).isValid())
            layOut(static_cast<QWidget *>(child), watched == window_);
    }
    return QObject::eventFilter(watched, event);
}

double DesignScale::fitting(QSize design, QSize area)
{
    if (design.isEmpty() || area.isEmpty())
        return 1.0;
    return std::min(double(area.width()) / design.width(), double(area.height()) / design.height());
}

QRect DesignScale::area() const
{
    return QRect(origin_, QSize(edge(design_.width(), factor_), edge(design_.height(), factor_)));
}

int DesignScale::length(double designLength) const
{
    return edge(designLength, factor_);
}

QRect DesignScale::rect(const QRectF &design) const
{
    const int left = edge(design.left(), factor_);
    const int top = edge(design.top(), factor_);
    return QRect(origin_.x() + left, origin_.y() + top,
                 edge(design.left() + design.width(), factor_) - left,
                 edge(design.top() + design.height(), factor_) - top);
}

void DesignScale::fit()
{
    apply(fitting(design_, window_->size()));
}

void DesignScale::apply(double factor)
{
    if (!(factor > 0.0))
        return;
    factor_ = factor;
    const QSize scaled(edge(design_.width(), factor_), edge(design_.height(), factor_));
    const int spareX = std::max(0, window_->width() - scaled.width());
    const int spareY = std::max(0, window_->height() - scaled.height());
    origin_ = QPoint(alignment_ & Qt::AlignLeft ? 0 : alignment_ & Qt::AlignRight ? spareX : spareX / 2,
                     alignment_ & Qt::AlignTop ? 0 : alignment_ & Qt::AlignBottom ? spareY : spareY / 2);
    applied_ = true;
    scaleFont(window_);
    for (QObject *child : window_->children())
        if (isOwnChild(child))
            layOut(static_cast<QWidget *>(child), true);
}

void DesignScale::layOut(QWidget *w, bool windowChild)
{
    const double lastFactor = widgetFactor(w);
    const QPointF origin = windowChild ? QPointF(origin_) : QPointF();
    const QWidget *parent = w->parentWidget();
    const bool inLayout = parent && parent->layout() && parent->layout()->indexOf(w) >= 0;
    if (!inLayout) {
        // The design: as first seen, or as the window placed the control since the last layout.
        QVariant design = w->property(kDesignRect);
        if (!design.isValid() || w->geometry() != w->property(kAppliedRect).toRect()) {
            const QPointF lastOrigin = w->property(kAppliedOrigin).toPointF();
            const QRectF g(w->geometry());
            design = QRectF((g.left() - lastOrigin.x()) / lastFactor,
                            (g.top() - lastOrigin.y()) / lastFactor, g.width() / lastFactor,
                            g.height() / lastFactor);
            w->setProperty(kDesignRect, design);
        }
        const QRectF d = design.toRectF();
        const int left = edge(d.left(), factor_);
        const int top = edge(d.top(), factor_);
        w->setGeometry(int(origin.x()) + left, int(origin.y()) + top,
                       edge(d.left() + d.width(), factor_) - left,
                       edge(d.top() + d.height(), factor_) - top);
        w->setProperty(kAppliedRect, w->geometry());
        w->setProperty(kAppliedOrigin, origin);
    }
    scaleFont(w);
    scaleGrid(w, lastFactor);
    w->setProperty(kFactor, factor_);
    if (isPanel(w)) {
        w->installEventFilter(this);
        for (QObject *child : w->children())
            if (isOwnChild(child))
                layOut(static_cast<QWidget *>(child), false);
    }
}

void DesignScale::scaleFont(QWidget *w)
{
    // Every control gets its font set, also one that would inherit it: a control with a style
    // sheet (the station's buttons) keeps the font it had when it was polished.
    const QFont current = w->font();
    const QVariant applied = w->property(kAppliedFont);
    if (!applied.isValid() && !w->testAttribute(Qt::WA_SetFont) && w->parentWidget() &&
        w->parentWidget()->property(kDesignFont).isValid()) {
        // First seen, inheriting: its parent's design font (the parent's own may be scaled).
        w->setProperty(kDesignFont, w->parentWidget()->property(kDesignFont));
    } else if (!applied.isValid() || applied.value<QFont>() != current) {
        // A font the window set since (a title read from its settings) is a design font.
        w->setProperty(kDesignFont, current);
    }
    // Rounded down: a caption that fits its control at the design size fits at any other.
    QFont font = w->property(kDesignFont).value<QFont>();
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * factor_ + 1e-9))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * factor_));
    w->setFont(font);
    w->setProperty(kAppliedFont, w->font());
}

void DesignScale::scaleGrid(QWidget *w, double lastFactor)
{
    auto *grid = qobject_cast<QTableView *>(w);
    if (!grid)
        return;
    QHeaderView *header = grid->horizontalHeader();
    scaleFont(header);
    if (!grid->property(kDesignHeader).isValid() && header->minimumHeight() == header->maximumHeight())
        grid->setProperty(kDesignHeader, header->height());
    if (grid->property(kDesignHeader).isValid())
        header->setFixedHeight(edge(grid->property(kDesignHeader).toInt(), factor_));
    if (!grid->property(kDesignRow).isValid())
        grid->setProperty(kDesignRow, grid->verticalHeader()->defaultSectionSize());
    grid->verticalHeader()->setDefaultSectionSize(edge(grid->property(kDesignRow).toInt(), factor_));
    // Widths at design size, as the operator left them: a width changed since the last layout
    // is taken over, the others keep their design (no drift from rounding).
    QList<QVariant> design = grid->property(kDesignColumns).toList();
    const QList<QVariant> applied = grid->property(kAppliedColumns).toList();
    design.resize(header->count());
    QList<QVariant> nowApplied;
    for (int c = 0; c < header->count(); ++c) {
        const int now = header->sectionSize(c);
        if (c >= applied.size() || applied.at(c).toInt() != now || !design.at(c).isValid())
            design[c] = now / lastFactor;
        header->resizeSection(c, edge(design.at(c).toDouble(), factor_));
        nowApplied << header->sectionSize(c);
    }
    grid->setProperty(kDesignColumns, design);
    grid->setProperty(kAppliedColumns, nowApplied);
    // Read by the grid when it keeps its column widths between runs (in design pixels).
    grid->setProperty("designScale", factor_);
}

QFont DesignScale::designFont(const QWidget *widget)
{
    const QVariant design = widget->property(kDesignFont);
    return design.isValid() && widget->font() == widget->property(kAppliedFont).value<QFont>()
               ? design.value<QFont>()
               : widget->font();
}

int DesignScale::designColumnWidth(const QTableView *grid, int column)
{
    const int now = grid->horizontalHeader()->sectionSize(column);
    const QList<QVariant> design = grid->property(kDesignColumns).toList();
    const QList<QVariant> applied = grid->property(kAppliedColumns).toList();
    if (column < design.size() && column < applied.size() && applied.at(column).toInt() == now)
        return int(std::lround(design.at(column).toDouble()));
    const double factor = widgetFactor(grid);
    return int(std::lround(now / factor));
}

QRect DesignScale::availableArea()
{
    const QWidget *active = QApplication::activeWindow();
    const QScreen *screen = active && active->screen() ? active->screen()
                                                       : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void DesignScale::placeWindow(double factor, const QRect &area)
{
    QRect frame(QPoint(), QSize(edge(design_.width(), factor), edge(design_.height(), factor)));
    frame.moveCenter(area.center());
    window_->setGeometry(frame);
    apply(factor);
}

} // namespace ui
