// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's frame: the title, the window on the screen, and the factory of its controls.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/StationFonts.h"
#include "platform/ui/DesignScale.h"

#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

// ---- The control factory ----

QLabel *TFm_main::makeLabel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = make<QLabel>(parent, name);
    l->setGeometry(x, y, w, h);
    return l;
}

TJvTransparentButton *TFm_main::makeButton(QWidget *parent, const char *name, int x, int y)
{
    auto *b = make<TJvTransparentButton>(parent, name);
    b->setGeometry(x, y, 129, 40);
    return b;
}

QLineEdit *TFm_main::makeEdit(QWidget *parent, const char *name, int x, int y, int w, int maxLength)
{
    auto *e = make<QLineEdit>(parent, name);
    e->setGeometry(x, y, w, 26);
    // The table columns hold no more than this.
    e->setMaxLength(maxLength);
    return e;
}

QFrame *TFm_main::makeBevel(QWidget *parent, const char *name, const QRect &r)
{
    auto *f = make<QFrame>(parent, name);
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    f->setGeometry(r);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

TPanel *TFm_main::makePanel(QWidget *parent, const char *name, const QColor &colour, const QRect &r,
                            bool bevelled)
{
    auto *p = make<TPanel>(parent, name);
    p->setColor(colour);
    p->setLoweredBevel(bevelled);
    p->setGeometry(r);
    return p;
}

// ---- The frame ----

void TFm_main::buildTitle()
{
    Label10 = makeLabel(this, "Label10", 0, 0, 1105, 37);
    Label10->setAlignment(Qt::AlignCenter);
    Label10->setFont(pixelFont(kaiFontName(), 37));
    Label10->setText(QStringLiteral("微循環檢測系統"));
    Label10->setStyleSheet(QStringLiteral("color: #000080;"));
}


// ---- The window on the screen ----

void TFm_main::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (scale_) {
        scale_->fit();
        updateStatusLine(); // cut to its new width
    }
}

void TFm_main::paintEvent(QPaintEvent *)
{
    // Beside a design narrower than the window the client strip goes on to the window's edges.
    QPainter painter(this);
    painter.fillRect(QRect(0, Panel1->y(), width(), height() - Panel1->y()), Panel1->color());
}

void TFm_main::placeIn(const QRect &available)
{
    if (available.isEmpty())
        return;
    // The frame as the window system drew it; before the first showing, room for a title bar.
    QMargins frame(0, 0, 0, 0);
    if (isVisible() && frameGeometry() != geometry())
        frame = QMargins(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    else
        frame = QMargins(2, 30, 2, 2);
    const QRect inner = available.marginsRemoved(frame);
    const double factor = ui::DesignScale::fitting(designSize, inner.size());
    const QSize size = (QSizeF(designSize) * factor).toSize().boundedTo(inner.size())
                           .expandedTo(minimumSize());
    QRect client(QPoint(), size);
    client.moveCenter(inner.center());
    // Never beyond the area's top left, where a too small area would push the frame out.
    client.moveLeft(std::max(client.left(), inner.left()));
    client.moveTop(std::max(client.top(), inner.top()));
    setGeometry(client);
}

void TFm_main::showOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        placeIn(screen->availableGeometry());
    showMaximized();
    if (QWindow *window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, [this](QScreen *) { keepOnScreen(); });
        keepOnScreen();
    }
    // Once the window system has placed it (a session without a window manager leaves a
    // maximised window where it was put): whole on the screen in any case.
    QTimer::singleShot(500, this, &TFm_main::keepOnScreen);
}

void TFm_main::keepOnScreen()
{
    QScreen *screen = this->screen();
    if (!screen)
        return;
    if (screen != followedScreen_) {
        if (followedScreen_)
            disconnect(followedScreen_, nullptr, this, nullptr);
        followedScreen_ = screen;
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { keepOnScreen(); });
        connect(screen, &QObject::destroyed, this, [this] { followedScreen_ = nullptr; });
    }
    // A restored window must stay whole; so must a maximised one, which the window system
    // normally fits (without one, it fills the available area here).
    const QRect available = screen->availableGeometry();
    if (isFullScreen() || available.contains(frameGeometry()))
        return;
    if (isMaximized())
        setGeometry(available.marginsRemoved(QMargins(geometry().left() - frameGeometry().left(),
                                                      geometry().top() - frameGeometry().top(),
                                                      frameGeometry().right() - geometry().right(),
                                                      frameGeometry().bottom() - geometry().bottom())));
    else
        placeIn(available);
}
