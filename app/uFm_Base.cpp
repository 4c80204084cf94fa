// SPDX-License-Identifier: GPL-2.0-or-later
// The base window of the station's secondary windows.
#include "app/uFm_Base.h"

#include "app/StationFonts.h"

#include <QGuiApplication>
#include <QScreen>

TFm_Base::TFm_Base(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    installFontSubstitutions();
    // A closed window destroys itself.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(696, 480);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(140, 255, 199));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(pixelFont(mingFontName(), 19));
    // Centring comes after the resize, since it takes half of the window's current width and
    // height from the screen's centre.
    centreOnScreen();
}

void TFm_Base::centreOnScreen()
{
    // A window not yet shown may have no screen: the primary one is used, and with neither the
    // window stays where it is.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TFm_Base::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow runs after Qt's own show handling, on every show event, spontaneous ones included.
    FormShow();
}
