// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's creation, captions, first showing, keys and exit.
#include "app/uFm_main.h"

#include "app/CaptureSetup.h"
#include "app/AppLog.h"
#include "app/JvWidgets.h"
#include "app/DataModuleStart.h"
#include "app/StationFonts.h"
#include "records/uDm.h"
#include "texts/uTavo_Utiltiy.h"
#include "texts/uTavo_const.h"
#include "records/uDm.h"
#include "capture/VCap.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

TFm_main::TFm_main(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Fm_main"));
    installFontSubstitutions();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowColour);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(pixelFont(kaiFontName(), 16));
    resize(1105, 724); // design size; creation sets the working size below

    buildLayout();
    connectHandlers();

    // 1. The stored interface language, before any caption is set.
    applyLanguage();
    // 2. The frame buffer starts empty.
    FrameBuffer = QImage();
    // 3. Captions from the text slots.
    setCaptions();
    // 4. The working size, whatever the design size; the client strip sits on the bottom edge.
    // The design is shown at the scale the window's size allows (showOnScreen, resizeEvent).
    resize(designSize);
    setMinimumSize(designSize / 2);
    Panel1->setGeometry(0, height() - 162, width(), 162);
    Label10->setGeometry(0, 0, width(), 37);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // 5. The live picture takes the frozen picture's rectangle.
    VideoCapture1 = new TVideoCapture(this); // owned by the window
    VideoCapture1->setObjectName(QStringLiteral("VideoCapture1"));
    VideoCapture1->setGeometry(Panel2->geometry());
    VideoCapture1->OnBitmapGrabbed = [this](const TCapturedBitmap &bitmap) {
        VideoCapture1BitmapGrabbed(bitmap);
    };
    VideoCapture1->OnDeviceLost = [this](TVideoCapture *) { VideoCapture1DeviceLost(); };
    setUpCameraFeatures();
    addCameraMenu();
    addUndoAction();
    buildRecordButton();
    addDeskMenu();
    buildStatusLine();
    addShortcuts();
    // 6. Find the capture machine and start its preview; the window opens either way.
    ConfigureCapture(VideoCapture1);
    // 7.
    VideoCapture1->show();
    // Without a machine the live area says it is not connected until one is plugged in.
    updateLiveArea();
    // 8. The (new) current client.
    RefreshClientView();
    // 9.-11. The overlays and the check box strips take the window's colour.
    Panel5->setColor(windowColour);
    Panel5->resize(Panel4->width(), Panel4->height());
    for (int n = 6; n <= 9; ++n)
        Panel[n]->setColor(windowColour);
    for (QWidget *overlay : {static_cast<QWidget *>(Panel2), static_cast<QWidget *>(Panel3),
                             static_cast<QWidget *>(Panel4), static_cast<QWidget *>(Panel5)})
        overlay->raise();

    // Every control is at its design place now: from here on the window shows them scaled.
    setWindowTitle(Label10->text());
    scale_ = std::make_unique<ui::DesignScale>(this, designSize);
    // The client strip stays on the bottom edge; spare height goes above the title.
    scale_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    scale_->apply(1.0);

    // The window sees every key before the focused control.
    qApp->installEventFilter(this);

    // Until the tables of the start are open the window shows busy and takes no input, so that
    // nothing the operator does can reach them before.
    if (Dm && Dm->TablesPending()) {
        setEnabled(false);
        busy_ = std::make_unique<ui::WaitCursor>();
        connect(Dm, &TDm::TablesReady, this, &TFm_main::tablesReady);
    }
    // A record server away at the start is found by the data module later: show its clients.
    if (Dm)
        connect(Dm, &TDm::StoreReconnected, this, [this] {
            qCInfo(lcApp) << "the record server answers again: its store is open";
            guarded([this] { RefreshClientView(); });
        });
    if (Dm)
        connect(Dm, &TDm::ServerAnswers, this, [this] {
            serverAway_ = false;
            updateStatusLine();
        });
}

TFm_main::~TFm_main()
{
    qApp->removeEventFilter(this);
    // The component's last stop raises handlers that reach the window's other children: it
    // goes first, while they are all still there.
    delete VideoCapture1;
    VideoCapture1 = nullptr;
}

void TFm_main::tablesReady()
{
    disconnect(Dm, &TDm::TablesReady, this, &TFm_main::tablesReady);
    TellTablesProblem(*Dm);
    setEnabled(true);
    busy_.reset();
    guarded([this] { RefreshClientView(); });
    updateStatusLine();
    if (isVisible())
        Panel1->setFocus();
}

void TFm_main::connectHandlers()
{
    // Every operator action runs guarded.
    auto act = [this](void (TFm_main::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    for (int n = 1; n <= 19; ++n) {
        if (n == kFrozenPane)
            continue;
        // A thumbnail of the comparison overlay shows another day's picture: clicking it leaves
        // the main window's slot selection alone.
        if (n <= kSlotCount)
            connect(JvSpecialImage[n], &TJvSpecialImage::clicked, this,
                    &TFm_main::JvSpecialImage1Click);
        connect(JvSpecialImage[n], &TJvSpecialImage::doubleClicked, this,
                [this](TJvSpecialImage *pane) {
                    guarded([this, pane] { JvSpecialImage1DblClick(pane); });
                });
        connect(JvSpecialImage[n], &TJvSpecialImage::popupAboutToOpen, this,
                &TFm_main::PopupMenu1Popup);
    }
    using Handler = void (TFm_main::*)();
    const std::pair<TJvTransparentButton *, Handler> buttons[] = {
        {JvTransparentButton1, &TFm_main::JvTransparentButton1Click},
        {JvTransparentButton2, &TFm_main::JvTransparentButton2Click},
        {JvTransparentButton3, &TFm_main::JvTransparentButton3Click},
        {JvTransparentButton4, &TFm_main::JvTransparentButton4Click},
        {JvTransparentButton5, &TFm_main::JvTransparentButton5Click},
        {JvTransparentButton6, &TFm_main::JvTransparentButton6Click},
        {JvTransparentButton7, &TFm_main::JvTransparentButton7Click},
        {JvTransparentButton8, &TFm_main::JvTransparentButton8Click},
        {JvTransparentButton9, &TFm_main::JvTransparentButton9Click},
        {JvTransparentButton10, &TFm_main::JvTransparentButton10Click},
        {JvTransparentButton11, &TFm_main::JvTransparentButton11Click},
        {JvTransparentButton12, &TFm_main::JvTransparentButton12Click},
        {JvTransparentButton13, &TFm_main::JvTransparentButton13Click},
        {JvTransparentButton14, &TFm_main::ComparePics},
        {JvTransparentButton15, &TFm_main::DeleteHistory},
    };
    for (const auto &[b, handler] : buttons)
        connect(b, &QPushButton::clicked, this, act(handler));
    connect(JvDBUltimGrid1, &TJvDBUltimGrid::cellDoubleClicked, this,
            [act](int, int) { act(&TFm_main::JvDBUltimGrid1DblClick)(); });
    // Enter in the search edits searches.
    for (QLineEdit *edit : {Edit5, Edit6})
        connect(edit, &QLineEdit::returnPressed, this, act(&TFm_main::JvTransparentButton9Click));
    for (QComboBox *box : {JvComboBox1, JvComboBox2})
        connect(box, &QComboBox::activated, this,
                [this, box](int) { guarded([this, box] { JvComboBox1Change(box); }); });

    connect(Delete1, &QAction::triggered, this, act(&TFm_main::Delete1Click));
    connect(N1, &QAction::triggered, this, act(&TFm_main::N1Click));
    connect(N2, &QAction::triggered, this, act(&TFm_main::N2Click));
    connect(gb, &QAction::triggered, this, &TFm_main::gbClick);
    connect(tw, &QAction::triggered, this, &TFm_main::twClick);
    connect(English1, &QAction::triggered, this, &TFm_main::English1Click);
    connect(Label5, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu3->exec(Label5->mapToGlobal(pos)); });
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->exec(Panel1->mapToGlobal(pos)); });
}

void TFm_main::applyLanguage()
{
    // Qt's own texts (the Yes and No buttons, the file dialogs) follow the chosen language.
    QString qtLocale;
    switch (applyStoredLanguage()) {
    case InterfaceLanguage::Traditional:
        markLanguage(tw);
        qtLocale = QStringLiteral("zh_TW");
        break;
    case InterfaceLanguage::Simplified:
        markLanguage(gb);
        qtLocale = QStringLiteral("zh_CN");
        break;
    case InterfaceLanguage::English:
        markLanguage(English1);
        break;
    case InterfaceLanguage::None:
        break; // the English texts stay and no item is marked
    }
    ui::installQtTranslations(qtLocale);
}

void TFm_main::markLanguage(QAction *checked)
{
    for (QAction *a : {gb, tw, English1})
        a->setChecked(a == checked);
}

void TFm_main::setCaptions()
{
    N1->setText(DisplayText(sBackup));
    N2->setText(DisplayText(sRestore));
    Delete1->setText(DisplayText(sDelete));
    Label5->setText(DisplayText(sBefore));
    Label6->setText(DisplayText(sAfter));
    Label11->setText(DisplayText(sDate));
    JvTransparentButton2->setText(DisplayText(sFreeze));
    JvTransparentButton3->setText(DisplayText(sEnter));
    JvTransparentButton1->setText(DisplayText(sExit));
    Label1->setText(DisplayText(sId));
    Label2->setText(DisplayText(sName));
    Label3->setText(DisplayText(sAddr));
    Label4->setText(DisplayText(sTel));
    JvTransparentButton4->setText(DisplayText(sNewClient));
    JvTransparentButton5->setText(DisplayText(sClientQuery));
    JvTransparentButton12->setText(DisplayText(sComparison));
    JvTransparentButton6->setText(DisplayText(sHistory));
    JvTransparentButton7->setText(DisplayText(sSave));
    JvTransparentButton8->setText(DisplayText(sDelete));
    // Freeze's tooltip follows its state (showFrozenFrame, frozenToLive); the window starts live.
    const std::pair<TJvTransparentButton *, const LanguageText *> tips[] = {
        {JvTransparentButton2, &sTipFreeze},     {JvTransparentButton3, &sTipEnter},
        {JvTransparentButton1, &sTipExit},       {JvTransparentButton4, &sTipNewClient},
        {JvTransparentButton5, &sTipClientQuery}, {JvTransparentButton12, &sTipComparison},
        {JvTransparentButton6, &sTipHistory},    {JvTransparentButton7, &sTipSave},
        {JvTransparentButton8, &sTipDelete},
    };
    for (const auto &[button, tip] : tips)
        button->setToolTip(DisplayText(*tip));
    Label14->setText(DisplayText(sBeforeItems));
    Label15->setText(DisplayText(sAfterItems));
    const std::string *pictures[6] = {&sPicture1, &sPicture2, &sPicture3,
                                      &sPicture4, &sPicture5, &sPicture6};
    for (int n = 1; n <= kSlotCount; ++n)
        CheckBox[n]->setText(DisplayText(*pictures[n - 1]));
    Label16->setText(DisplayText(sBeforeItems));
    Label17->setText(DisplayText(sAfterItems));
    for (int n = 1; n <= kSlotCount; ++n)
        CheckBox[n + kSlotCount]->setText(DisplayText(*pictures[n - 1]));
    for (int k = 1; k <= 2 * kSlotCount; ++k)
        fitCheckBoxCaption(CheckBox[k]);
    JvTransparentButton14->setText(DisplayText(sCompare));
    JvTransparentButton13->setText(DisplayText(sLeave));
    JvTransparentButton15->setText(DisplayText(sDelete));
    JvTransparentButton11->setText(DisplayText(sLeave));
    Label13->setText(DisplayText(sHistoryData));
    JvDBUltimGrid2->setColumnTitle(0, DisplayText(sRecords));
    JvTransparentButton10->setText(DisplayText(sLeave));
    JvTransparentButton9->setText(DisplayText(sSearch));
    Label7->setText(DisplayText(sId));
    Label8->setText(DisplayText(sName));
    JvDBUltimGrid1->setColumnTitle(0, DisplayText(sId));
    JvDBUltimGrid1->setColumnTitle(1, DisplayText(sName));
    JvDBUltimGrid1->setColumnTitle(2, DisplayText(sAddr));
    JvDBUltimGrid1->setColumnTitle(3, DisplayText(sTel));
    setRecordCaption();
}

void TFm_main::fitCheckBoxCaption(QCheckBox *box)
{
    // The strips beside the thumbnails are narrow: a caption too wide for one line ("Picture 6")
    // takes two, so the picture number is never cut. The box grows around its centre.
    QString text = box->text();
    const int centre = box->geometry().center().y();
    if (box->sizeHint().width() > box->width()) {
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
        if (space > 0) {
            text[space] = QLatin1Char('\n');
            box->setText(text);
        }
    }
    const int height = std::max(24, box->sizeHint().height());
    box->setGeometry(box->x(), centre - height / 2, box->width(), height);
}

void TFm_main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        loadSettings();
        // The title's font and the grids' widths are read at design size.
        scale_->fit();
        setWindowTitle(Label10->text());
    }
    FormShow();
}

void TFm_main::FormShow()
{
    SelectSlot(0);
    Panel1->setFocus();
}

void TFm_main::closeEvent(QCloseEvent *event)
{
    // The Exit button has asked already; a close from the window system asks here.
    if (event->spontaneous() && !mayDropSlotPictures()) {
        event->ignore();
        return;
    }
    if (!settingsSaved_) {
        settingsSaved_ = true;
        saveSettings();
    }
    event->accept();
}

bool TFm_main::eventFilter(QObject *watched, QEvent *event)
{
    // Key preview: a key is seen once, when it reaches the focused control (or the window when
    // nothing has the focus), and is never consumed.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *first = focusWidget() ? focusWidget() : this;
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter on a search result loads it, as a double click does.
        if (w == JvDBUltimGrid1 && isEnter && Panel3->isVisible()) {
            guarded([this] { JvDBUltimGrid1DblClick(); });
            return true;
        }
        if (w == first && isEnter && moveToNextClientField(w))
            return true;
        if (w == first && key == Qt::Key_Down && (w == Edit5 || w == Edit6) && enterSearchResults())
            return true;
        if (w == first && w->window() == this)
            guarded([this, key] { FormKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

bool TFm_main::moveToNextClientField(QWidget *field)
{
    // Typing a client in, Enter is taken for "next field": a freeze there would take a picture
    // nobody aimed. The last field goes round to the first.
    const std::array<QLineEdit *, 4> fields{Edit1, Edit2, Edit3, Edit4};
    const auto at = std::find(fields.begin(), fields.end(), field);
    if (at == fields.end())
        return false;
    QLineEdit *next = std::next(at) == fields.end() ? fields.front() : *std::next(at);
    // Not TabFocusReason: that selects the whole text, and the next key typed would replace a
    // loaded client's name or address.
    next->setFocus(Qt::OtherFocusReason);
    next->end(false);
    return true;
}

bool TFm_main::enterSearchResults()
{
    if (!Panel3->isVisible() || JvDBUltimGrid1->rowCount() == 0)
        return false; // nothing to go down to: the key stays with the field
    if (JvDBUltimGrid1->currentRow() < 0)
        JvDBUltimGrid1->setCurrentCell(0, 0);
    JvDBUltimGrid1->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TFm_main::leaveOpenOverlay()
{
    if (Panel3->isVisible())
        JvTransparentButton10Click();
    else if (Panel4->isVisible())
        JvTransparentButton11Click();
    else if (Panel5->isVisible())
        JvTransparentButton13Click();
    else
        return false;
    // Back where the window starts, so that Enter freezes again.
    Panel1->setFocus();
    return true;
}

void TFm_main::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape && leaveOpenOverlay())
        return;
    if (!Panel1->isEnabled())
        return; // an overlay is open
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (isEnter && !isFrozen())
        JvTransparentButton2Click();
    else if (key == Qt::Key_F5 && isFrozen())
        JvTransparentButton2Click();
    else if (key == Qt::Key_F6 && JvTransparentButton16->isEnabled())
        JvTransparentButton16Click();
}

void TFm_main::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const records::ConflictError &e) {
        // Another station got there first: nothing of this save was stored.
        using Reason = records::ConflictError::Reason;
        qCWarning(lcApp).noquote() << "shown to the operator: refused, another station got there first:"
                                   << e.text();
        switch (e.reason()) {
        case Reason::Changed:
            ui::reportError(DisplayText(sClientChangedElsewhere), this);
            break;
        case Reason::Deleted:
            ui::reportError(DisplayText(sClientDeletedElsewhere), this);
            break;
        case Reason::DuplicateNumber:
            ui::messageBox(ui::Kind::Warning, AppCaption(), DisplayText(sIdExists), ui::Buttons::Ok, this);
            break;
        }
    } catch (const records::ServerAwayError &e) {
        qCWarning(lcApp).noquote() << "shown to the operator: the record server was lost:" << e.text();
        serverAway_ = true;
        if (Dm)
            Dm->ServerLost();  // its answer clears the line again
        updateStatusLine();
        ui::reportError(DisplayText(sServerLost) + QLatin1Char('\n') + e.text(), this);
    } catch (const records::ServerBusyError &e) {
        qCWarning(lcApp).noquote() << "shown to the operator: the record server is busy:" << e.text();
        ui::reportError(DisplayText(sServerBusy) + QLatin1Char('\n') + e.text(), this);
    } catch (const records::DbError &e) {
        // A server away since the start is looked for in the background: nothing to mend.
        if (Dm && Dm->StartProblem() == TDm::Problem::ServerAway) {
            qCWarning(lcApp).noquote()
                << "shown to the operator: refused, the record server is still away:" << e.text();
            ui::reportError(DisplayText(sServerAwayWaiting), this);
        }
        // Tables that did not open at start (or after a restore) are the operator's to mend.
        else if (Dm && !Dm->TablesOpen()) {
            qCWarning(lcApp).noquote() << "shown to the operator: refused, the tables are closed:"
                                       << e.text();
            ui::reportError(DisplayText(sTablesClosed), this);
        } else
            reportFailure(e.text());
    } catch (const std::exception &e) {
        reportFailure(QString::fromUtf8(e.what()));
    }
}

void TFm_main::reportFailure(const QString &details, const std::string &lead)
{
    qCWarning(lcApp) << "shown to the operator:" << details;
    // The lead line in the operator's language; the details name the file or the cause.
    ui::reportError(DisplayText(lead.empty() ? sActionFailed : lead) + QLatin1Char('\n') + details,
                    this);
}

bool TFm_main::HasUnsavedPictures() const
{
    for (int n = 1; n <= kSlotCount; ++n)
        if (JvSpecialImage[n]->hasPicture() && JvSpecialImage[n]->unsaved())
            return true;
    return false;
}

bool TFm_main::mayDropSlotPictures()
{
    if (!HasUnsavedPictures())
        return true;
    return ui::messageBox(ui::Kind::Warning, AppCaption(),
                          DisplayText(sUnsavedPictures), ui::Buttons::YesNo, this) ==
           ui::Answer::Yes;
}

void TFm_main::JvTransparentButton1Click()
{
    if (!mayDropSlotPictures())
        return;
    close();
}

void TFm_main::addShortcuts()
{
    // The daily commands from the keyboard, each as its button does it (and only while the
    // button can be clicked: not under an open overlay, not while disabled). The key is shown in
    // the button's tooltip.
    const struct {
        TJvTransparentButton *button;
        QKeySequence keys;
        const char *name;
    } commands[] = {
        {JvTransparentButton7, QKeySequence(Qt::CTRL | Qt::Key_S), "SaveKey"},
        {JvTransparentButton5, QKeySequence(Qt::CTRL | Qt::Key_F), "SearchKey"},
        {JvTransparentButton4, QKeySequence(Qt::CTRL | Qt::Key_N), "NewClientKey"},
        {JvTransparentButton6, QKeySequence(Qt::CTRL | Qt::Key_H), "HistoryKey"},
        {JvTransparentButton12, QKeySequence(Qt::CTRL | Qt::Key_K), "ComparisonKey"},
    };
    for (const auto &c : commands) {
        auto *action = new QAction(this); // owned by the window
        action->setObjectName(QLatin1String(c.name));
        action->setShortcut(c.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        TJvTransparentButton *button = c.button;
        connect(action, &QAction::triggered, this, [button] {
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
        button->setToolTip(button->toolTip() + QStringLiteral(" (") +
                           c.keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
    Report1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    Report1->setShortcutContext(Qt::WindowShortcut);
    addAction(Report1);

    // Names for screen readers: a button by its caption, a field by its label.
    // Captions spaced out for the look ("存    檔") are read as words.
    auto plain = [](const QString &caption) { return caption.simplified(); };
    for (TJvTransparentButton *b : findChildren<TJvTransparentButton *>())
        b->setAccessibleName(plain(b->text()));
    const std::pair<QLineEdit *, QLabel *> fields[] = {
        {Edit1, Label1}, {Edit2, Label2}, {Edit3, Label3}, {Edit4, Label4}, {Edit5, Label7}, {Edit6, Label8},
    };
    for (const auto &[field, label] : fields) {
        // Its label names it, and the label's text is its tooltip.
        field->setAccessibleName(plain(label->text()));
        field->setToolTip(plain(label->text()));
        label->setBuddy(field);
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        const QString side = DisplayText(n <= 3 ? sBefore : sAfter);
        JvSpecialImage[n]->setAccessibleName(plain(side) + QLatin1Char(' ') + QString::number(n <= 3 ? n : n - 3));
        JvSpecialImage[n]->setToolTip(JvSpecialImage[n]->accessibleName());
    }
    JvDBUltimGrid1->setAccessibleName(plain(DisplayText(sClientQuery)));
    JvDBUltimGrid2->setAccessibleName(plain(DisplayText(sHistoryData)));
    JvComboBox1->setAccessibleName(plain(DisplayText(sBeforeItems)));
    JvComboBox2->setAccessibleName(plain(DisplayText(sAfterItems)));
}
