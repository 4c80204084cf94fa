// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's components at their places, sizes, colours and fonts.
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "app/StationFonts.h"
#include "platform/ui/DesignScale.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

const QColor slotFrameColour(Qt::green); // lime

template <typename T>
T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent); // owned by its Qt parent
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, int w = 100, int h = 22)
{
    auto *l = make<QLabel>(parent, name);
    l->setGeometry(x, y, w, h);
    return l;
}

TJvTransparentButton *button(QWidget *parent, const char *name, int x, int y)
{
    auto *b = make<TJvTransparentButton>(parent, name);
    b->setGeometry(x, y, 129, 40);
    return b;
}

QLineEdit *edit(QWidget *parent, const char *name, int x, int y, int w, int maxLength)
{
    auto *e = make<QLineEdit>(parent, name);
    e->setGeometry(x, y, w, 26);
    // The table columns hold no more than this.
    e->setMaxLength(maxLength);
    return e;
}

QFrame *bevel(QWidget *parent, const char *name, const QRect &r)
{
    auto *f = make<QFrame>(parent, name);
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    f->setGeometry(r);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

TPanel *panel(QWidget *parent, const char *name, const QColor &colour, const QRect &r, bool bevelled)
{
    auto *p = make<TPanel>(parent, name);
    p->setColor(colour);
    p->setLoweredBevel(bevelled);
    p->setGeometry(r);
    return p;
}

} // namespace

void TFm_main::buildLayout()
{
    Label10 = label(this, "Label10", 0, 0, 1105, 37);
    Label10->setAlignment(Qt::AlignCenter);
    Label10->setFont(pixelFont(kaiFontName(), 37));
    Label10->setText(QStringLiteral("微循環檢測系統"));
    Label10->setStyleSheet(QStringLiteral("color: #000080;"));

    Label11 = label(this, "Label11", 800, 24, 72, 22);
    Label12 = label(this, "Label12", 872, 24, 120, 22);
    Label5 = label(this, "Label5", 32, 56, 150, 22);
    Label5->setContextMenuPolicy(Qt::CustomContextMenu);
    Label6 = label(this, "Label6", 848, 56, 150, 22);

    buildSlots();

    Panel2 = panel(this, "Panel2", Qt::black, QRect(197, 56, 640, 480), true);
    JvSpecialImage[kFrozenPane] = make<TJvSpecialImage>(Panel2, "JvSpecialImage7");
    JvSpecialImage[kFrozenPane]->setGeometry(0, 0, 640, 480);
    Panel2->hide();

    JvTransparentButton2 = button(this, "JvTransparentButton2", 360, 550);
    JvTransparentButton3 = button(this, "JvTransparentButton3", 544, 550);
    JvTransparentButton3->setEnabled(false);
    JvTransparentButton1 = button(this, "JvTransparentButton1", 840, 550);

    buildClientStrip();
    buildSearchPanel();
    buildHistoryPanel();
    buildComparePanel();
    buildMenus();
}

void TFm_main::buildSlots()
{
    static const QPoint frames[7] = {{},         {24, 80},  {24, 240}, {24, 400},
                                     {848, 80}, {848, 240}, {848, 400}};
    for (int n = 1; n <= kSlotCount; ++n) {
        const QByteArray panelName = "JvPanel" + QByteArray::number(n);
        const QByteArray paneName = "JvSpecialImage" + QByteArray::number(n);
        JvPanel[n] = make<TJvPanel>(this, panelName.constData());
        JvPanel[n]->setGeometry(QRect(frames[n], QSize(164, 124)));
        JvPanel[n]->setColor(slotFrameColour);
        JvPanel[n]->setBorderColor(windowColour);
        JvPanel[n]->setBorderWidth(2);
        JvSpecialImage[n] = make<TJvSpecialImage>(JvPanel[n], paneName.constData());
        JvSpecialImage[n]->setGeometry(2, 2, 160, 120);
        JvSpecialImage[n]->Tag = n;
    }
}

void TFm_main::buildClientStrip()
{
    // Aligned to the bottom edge; placed again when the window takes its size.
    Panel1 = panel(this, "Panel1", QColor(243, 160, 241), QRect(0, height() - 162, width(), 162), false);
    Panel1->setFocusPolicy(Qt::StrongFocus);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);

    JvTransparentButton4 = button(Panel1, "JvTransparentButton4", 24, 11);
    JvTransparentButton5 = button(Panel1, "JvTransparentButton5", 24, 61);
    JvTransparentButton12 = button(Panel1, "JvTransparentButton12", 24, 111);
    JvTransparentButton6 = button(Panel1, "JvTransparentButton6", 848, 11);
    JvTransparentButton7 = button(Panel1, "JvTransparentButton7", 848, 61);
    JvTransparentButton8 = button(Panel1, "JvTransparentButton8", 848, 111);

    Label9 = label(Panel1, "Label9", 172, 8, 200, 22);
    Bevel1 = bevel(Panel1, "Bevel1", QRect(164, 32, 668, 108));

    Label1 = label(Panel1, "Label1", 168, 43, 98);
    Label2 = label(Panel1, "Label2", 395, 43, 120);
    Label3 = label(Panel1, "Label3", 168, 75, 98);
    Label4 = label(Panel1, "Label4", 168, 107, 98);
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Edit1 = edit(Panel1, "Edit1", 270, 41, 121, 20);
    Edit2 = edit(Panel1, "Edit2", 519, 41, 121, 30);
    Edit3 = edit(Panel1, "Edit3", 270, 73, 523, 60);
    Edit4 = edit(Panel1, "Edit4", 270, 105, 193, 30);
}

void TFm_main::buildSearchPanel()
{
    Panel3 = panel(this, "Panel3", QColor(202, 226, 180), QRect(0, 0, 841, 481), true);
    Bevel2 = bevel(Panel3, "Bevel2", QRect(16, 16, 809, 449));
    Label7 = label(Panel3, "Label7", 20, 51, 102);
    Label8 = label(Panel3, "Label8", 255, 51, 116);
    Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit5 = edit(Panel3, "Edit5", 126, 49, 121, 20);
    Edit6 = edit(Panel3, "Edit6", 375, 49, 121, 30);
    JvTransparentButton9 = button(Panel3, "JvTransparentButton9", 512, 41);
    JvTransparentButton10 = button(Panel3, "JvTransparentButton10", 648, 41);

    JvDBUltimGrid1 = make<TJvDBUltimGrid>(Panel3, "JvDBUltimGrid1");
    JvDBUltimGrid1->setGeometry(40, 112, 761, 345);
    JvDBUltimGrid1->setColumns({QStringLiteral("C_No"), QStringLiteral("C_Name"),
                                QStringLiteral("C_Addr"), QStringLiteral("C_Tel")});
    JvDBUltimGrid1->setColumnWidth(0, 150);
    JvDBUltimGrid1->setColumnWidth(1, 150);
    JvDBUltimGrid1->setColumnWidth(2, 300);
    JvDBUltimGrid1->setColumnWidth(3, 140);
    JvDBUltimGrid1->horizontalHeader()->setFont(pixelFont(kaiFontName(), 16));
    Panel3->hide();
}

void TFm_main::buildHistoryPanel()
{
    Panel4 = panel(this, "Panel4", QColor(234, 227, 183), QRect(0, 0, 641, 553), true);
    Label13 = label(Panel4, "Label13", 216, 40, 260, 28);
    Label13->setFont(pixelFont(kaiFontName(), 24));
    JvDBUltimGrid2 = make<TJvDBUltimGrid>(Panel4, "JvDBUltimGrid2");
    JvDBUltimGrid2->setGeometry(136, 72, 320, 433);
    JvDBUltimGrid2->setColumns({QStringLiteral("m_date")});
    JvDBUltimGrid2->setColumnWidth(0, 285);
    JvDBUltimGrid2->horizontalHeader()->setFont(pixelFont(kaiFontName(), 16));
    JvTransparentButton11 = button(Panel4, "JvTransparentButton11", 472, 485);
    Panel4->hide();
}

void TFm_main::buildComparePanel()
{
    Panel5 = panel(this, "Panel5", windowColour, QRect(0, 0, 1041, 521), false);

    JvComboBox1 = make<QComboBox>(Panel5, "JvComboBox1");
    JvComboBox1->setGeometry(56, 8, 225, 26);
    JvComboBox1->setProperty("Tag", 0);
    JvComboBox2 = make<QComboBox>(Panel5, "JvComboBox2");
    JvComboBox2->setGeometry(664, 8, 225, 26);
    JvComboBox2->setProperty("Tag", 1);

    Label14 = label(Panel5, "Label14", 80, 48, 200);
    Label15 = label(Panel5, "Label15", 296, 48, 200);
    Label16 = label(Panel5, "Label16", 640, 56, 200);
    Label17 = label(Panel5, "Label17", 856, 56, 180);

    // Thumbnail n+7 is picture n of the first side, n+13 picture n of the second.
    // The first and third columns sit a little further left than designed, so that every check
    // box strip is wide enough for its caption in each language ("Picture 6" on two lines).
    static const int columnX[4] = {6, 260, 603, 859};
    static const int rowY[3] = {80, 214, 347};
    for (int k = 0; k < 2 * kSlotCount; ++k) {
        const int number = k + kFrozenPane; // JvPanel7.. / JvSpecialImage8..
        const int column = k / 3;
        const int row = k % 3;
        const QByteArray panelName = "JvPanel" + QByteArray::number(number);
        const QByteArray paneName = "JvSpecialImage" + QByteArray::number(number + 1);
        JvPanel[number] = make<TJvPanel>(Panel5, panelName.constData());
        JvPanel[number]->setGeometry(columnX[column], rowY[row], 164, 124);
        JvPanel[number]->setColor(slotFrameColour);
        JvPanel[number]->setBorderColor(Qt::blue);
        JvSpecialImage[number + 1] = make<TJvSpecialImage>(JvPanel[number], paneName.constData());
        JvSpecialImage[number + 1]->setGeometry(2, 2, 160, 120);
        JvSpecialImage[number + 1]->Tag = 1;
    }

    // The strips beside the thumbnail columns, three check boxes each.
    static const QRect strips[4] = {QRect(171, 72, 88, 400), QRect(425, 73, 88, 400),
                                    QRect(514, 80, 88, 400), QRect(768, 88, 88, 400)};
    for (int s = 0; s < 4; ++s) {
        const QByteArray stripName = "Panel" + QByteArray::number(s + 6);
        Panel[s + 6] = panel(Panel5, stripName.constData(), windowColour, strips[s], false);
        for (int r = 0; r < 3; ++r) {
            const int k = s * 3 + r + 1;
            const QByteArray boxName = "CheckBox" + QByteArray::number(k);
            CheckBox[k] = make<QCheckBox>(Panel[s + 6], boxName.constData());
            CheckBox[k]->setGeometry(1, rowY[r] + 50 - strips[s].top(), strips[s].width() - 2, 24);
            CheckBox[k]->setEnabled(false);
        }
    }

    JvTransparentButton15 = button(Panel5, "JvTransparentButton15", 295, 475);
    JvTransparentButton14 = button(Panel5, "JvTransparentButton14", 702, 475);
    JvTransparentButton13 = button(Panel5, "JvTransparentButton13", 848, 475);
    Panel5->hide();
}

void TFm_main::buildMenus()
{
    PopupMenu1 = make<QMenu>(this, "PopupMenu1");
    Delete1 = PopupMenu1->addAction(QString());
    Delete1->setObjectName(QStringLiteral("Delete1"));
    for (int n = 1; n <= 19; ++n)
        if (n != kFrozenPane)
            JvSpecialImage[n]->setPopupMenu(PopupMenu1);

    PopupMenu2 = make<QMenu>(this, "PopupMenu2");
    N1 = PopupMenu2->addAction(QString());
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu2->addAction(QString());
    N2->setObjectName(QStringLiteral("N2"));

    PopupMenu3 = make<QMenu>(this, "PopupMenu3");
    gb = PopupMenu3->addAction(QStringLiteral("GB"));
    gb->setObjectName(QStringLiteral("gb"));
    tw = PopupMenu3->addAction(QStringLiteral("TW"));
    tw->setObjectName(QStringLiteral("tw"));
    English1 = PopupMenu3->addAction(QStringLiteral("English"));
    English1->setObjectName(QStringLiteral("English1"));
    for (QAction *a : {gb, tw, English1})
        a->setCheckable(true);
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
