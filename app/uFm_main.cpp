// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's order of creation, the Exit button, guarded actions, first showing, keys and close.
#include "app/uFm_main.h"

#include "app/CaptureSetup.h"
#include "app/AppLog.h"
#include "app/JvWidgets.h"
#include "app/DataModuleStart.h"
#include "app/StationFonts.h"
#include "records/uDm.h"
#include "texts/uTavo_Utiltiy.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

    // 1. The stored interface language, before any caption is set.
    const InterfaceLanguage language = applyLanguage();
    // 2. The frame buffer starts empty.
    FrameBuffer = QImage();
    // 3. The chapters' controls, each built, captioned and connected by its chapter. The order
    // is the window's order of children and of the Tab key.
    buildTitle();
    buildLiveView();
    buildExitButton();
    buildClientStrip(); // with the History and Comparison buttons
    buildSearchPanel();
    buildHistoryPanel();
    buildComparePanel();
    buildMenus(language);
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

InterfaceLanguage TFm_main::applyLanguage()
{
    // Qt's own texts (the Yes and No buttons, the file dialogs) follow the chosen language.
    const InterfaceLanguage language = applyStoredLanguage();
    QString qtLocale;
    if (language == InterfaceLanguage::Traditional)
        qtLocale = QStringLiteral("zh_TW");
    else if (language == InterfaceLanguage::Simplified)
        qtLocale = QStringLiteral("zh_CN");
    ui::installQtTranslations(qtLocale);
    return language;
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

void TFm_main::buildExitButton()
{
    JvTransparentButton1 = makeButton(this, "JvTransparentButton1", 840, 550);
    JvTransparentButton1->setText(DisplayText(sExit));
    JvTransparentButton1->setToolTip(DisplayText(sTipExit));
    connect(JvTransparentButton1, &QPushButton::clicked, this,
            guardedHandler(&TFm_main::JvTransparentButton1Click));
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

    // Names for screen readers: a button by its caption (the chapters name the other controls).
    // Captions spaced out for the look ("存    檔") are read as words.
    for (TJvTransparentButton *b : findChildren<TJvTransparentButton *>())
        b->setAccessibleName(b->text().simplified());
}
