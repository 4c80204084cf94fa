// SPDX-License-Identifier: GPL-2.0-or-later
// The "Camera settings" window over the V4L2 controls of the capture machine.
#include "app/CameraSettingsDialog.h"

#include "app/CaptureSetup.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/UiService.h"

#include <algorithm>

namespace {

using Type = dshow::CameraControl::Type;

// Formats the id as eight lowercase hex digits, zero-padded, so every object name built from it
// has a fixed-width suffix; id 255 gives "000000ff".
QString idName(std::uint32_t id)
{
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

// Integer values after the switches they depend on, and the reverse for the defaults.
bool isSwitch(const dshow::CameraControl &c)
{
    // Booleans and menus count as switches; restoreDefaults sorts every row that is not a switch
    // ahead of every row that is.
    return c.type == Type::Boolean || c.type == Type::Menu;
}

} // namespace

// Example: a main frame spanning x 0..999 on a screen spanning 0..1919 with 520 wanted: 999 + 520
// = 1519 <= 1919, so the window goes at x 1000, right of the main window, at full size.
QRect placeCameraSettings(const QRect &mainFrame, const QRect &live, const QRect &screen, const QSize &wanted)
{
    const int w = std::min(wanted.width(), screen.width());
    const int h = std::min(wanted.height(), screen.height());
    // The top follows the main window but is clamped so the whole height stays on screen: with
    // screen rows 0..1079 and h 520, a main top of 700 becomes 560. Since h never exceeds the
    // screen height, the lower bound never passes the upper one.
    const int top = std::clamp(mainFrame.top(), screen.top(), screen.bottom() + 1 - h);
    // Beside the main window, right first.
    if (mainFrame.right() + w <= screen.right())
        return {mainFrame.right() + 1, top, w, h};
    // Left of the main window only when the right side lacks room and the whole width still fits
    // on the left.
    if (mainFrame.left() - w >= screen.left())
        return {mainFrame.left() - w, top, w, h};
    // Else on a part of the screen the live area leaves free, shrunk to fit it: a part that
    // takes the whole width (no column cut off, only fewer rows in view) before a narrower one,
    // then the larger; below the live area (the client strip) wins a tie.
    const QRect parts[] = {
        QRect(QPoint(screen.left(), live.bottom() + 1), screen.bottomRight()),
        QRect(QPoint(live.right() + 1, screen.top()), screen.bottomRight()),
        QRect(screen.topLeft(), QPoint(live.left() - 1, screen.bottom())),
        QRect(screen.topLeft(), QPoint(screen.right(), live.top() - 1)),
    };
    // Starts as a null rectangle, so the first usable part is always taken. When the live area
    // covers the whole screen, the result stays empty and the caller leaves the window where it
    // is.
    QRect best;
    for (const QRect &part : parts) {
        // A part is empty when the live area reaches that screen edge, e.g. a live area down to
        // the screen bottom leaves nothing below it.
        if (part.width() <= 0 || part.height() <= 0)
            continue;
        // Shrunk to the part in each direction separately, so a part narrower than w yields a
        // narrower window.
        const QSize size(std::min(w, part.width()), std::min(h, part.height()));
        // Over the main window as near its centre as the part allows.
        const QPoint centre = mainFrame.center() - QPoint(size.width() / 2, size.height() / 2);
        // Since size never exceeds the part, each clamp has its lower bound at or below its upper
        // bound, and the rectangle lies wholly inside the part.
        const QPoint at(std::clamp(centre.x(), part.left(), part.right() + 1 - size.width()),
                        std::clamp(centre.y(), part.top(), part.bottom() + 1 - size.height()));
        const QRect r(at, size);
        // Pairs compare lexicographically: any full-width candidate beats every narrower one, then
        // the larger area wins. The strict > keeps the earlier part on a tie, which is why the
        // part below the live area comes first in parts.
        const auto score = [w](const QRect &q) { return std::pair(q.width() >= w, qint64(q.width()) * q.height()); };
        if (best.isEmpty() || score(r) > score(best))
            best = r;
    }
    return best;
}

// Picks the widget by kind: slider for an integer, check box, list, then button. Null only when
// the row has none of them. The spin box of an integer row is never returned, so callers enable it
// separately.
QWidget *TCameraSettingsDialog::Row::editor() const
{
    if (slider)
        return slider;
    if (check)
        return check;
    if (combo)
        return combo;
    return button;
}

// Builds the camera list, the scrolled grid of rows, the message line and the button strip, then
// lists the cameras and reads the controls so the window opens filled.
TCameraSettingsDialog::TCameraSettingsDialog(TVideoCapture *capture, QWidget *parent)
    : QDialog(parent), capture_(capture)
{
    setObjectName(QStringLiteral("CameraSettings"));
    // Closing the window deletes the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(DisplayText(sCameraSettings));
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    cameraChoice_ = new QComboBox(this);
    cameraChoice_->setObjectName(QStringLiteral("CameraChoice"));
    cameraChoice_->hide();
    layout->addWidget(cameraChoice_);
    // activated fires only on the operator's choice, not on the index set in fillCameraChoice. The
    // entry is rebuilt from the item's text and path, and useCamera takes it only if that same
    // name and path are still attached. reload runs either way to refresh the list and the rows.
    connect(cameraChoice_, &QComboBox::activated, this, [this](int index) {
        const capturesetup::CameraEntry camera{cameraChoice_->itemText(index).toStdString(),
                                               cameraChoice_->itemData(index).toString().toStdString()};
        if (capturesetup::useCamera(capture_, camera))
            Q_EMIT cameraChosen();
        reload();
    });
    scroll_ = new QScrollArea(this);
    // Resizable, so the rows host follows the viewport width and column 1 takes the spare width
    // through its stretch.
    scroll_->setWidgetResizable(true);
    rowsHost_ = new QWidget(scroll_);
    grid_ = new QGridLayout(rowsHost_);
    grid_->setColumnStretch(1, 1);
    scroll_->setWidget(rowsHost_);
    layout->addWidget(scroll_, 1);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("Message"));
    message_->setWordWrap(true);
    message_->hide();
    layout->addWidget(message_);

    auto *buttons = new QHBoxLayout;
    defaults_ = new QPushButton(DisplayText(sDefaults), this);
    defaults_->setObjectName(QStringLiteral("ButtonDefaults"));
    auto *close = new QPushButton(DisplayText(sClose), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    // No button is pressed by Enter: a number box takes Enter as "apply this number".
    for (QPushButton *b : {defaults_, close}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addWidget(defaults_);
    buttons->addStretch(1);
    lock_ = new QCheckBox(DisplayText(sLockForClient), this);
    lock_->setObjectName(QStringLiteral("LockForClient"));
    buttons->addWidget(lock_);
    // clicked, not toggled: only the operator's click changes the lock, never the state showLock
    // sets.
    connect(lock_, &QCheckBox::clicked, this, &TCameraSettingsDialog::setLocked);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(defaults_, &QPushButton::clicked, this, &TCameraSettingsDialog::defaultsClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // Restarted on every edit, it fires once after kTypingPause_ms without typing.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPause_ms);
    connect(typing_, &QTimer::timeout, this, &TCameraSettingsDialog::typingPaused);

    // A starting size; fitWidth widens it after the rows are built when the columns need more.
    resize(520, 520);
    fillCameraChoice();
    reload();
}

void TCameraSettingsDialog::keyPressEvent(QKeyEvent *e)
{
    // A number box passes Enter on after taking its number; here it goes no further, so no
    // button (Defaults above all) is ever pressed by it. Escape still closes the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TCameraSettingsDialog::setClient(int clientId)
{
    // The lock box follows the client at once: its check state and whether it can be used.
    clientId_ = clientId;
    showLock();
}

// Signals are blocked so that showing the stored state does not call setLocked. The box is usable
// only for a saved client (id above 0), while the camera is present (rows enabled) and has
// controls.
void TCameraSettingsDialog::showLock()
{
    const QSignalBlocker blocker(lock_);
    lock_->setChecked(camerasettings::isLockedForClient(capture_, clientId_));
    lock_->setEnabled(clientId_ > 0 && rowsHost_->isEnabled() && !rows_.empty());
}

// Does nothing without a camera or a saved client. reload afterwards shows the values the lock
// set, such as automatic switches turned off.
void TCameraSettingsDialog::setLocked(bool on)
{
    if (!capture_ || clientId_ <= 0)
        return;
    if (on)
        camerasettings::lockForClient(capture_, clientId_);
    else
        camerasettings::unlockForClient(capture_, clientId_);
    reload();
}

void TCameraSettingsDialog::typingPaused()
{
    // typingId_ is cleared before interpretText, so the valueChanged handler finds no pending
    // typing. When the number differs from the box's value, change then runs, and showValue
    // refreshes this box too.
    const std::uint32_t id = std::exchange(typingId_, 0);
    if (const Row *r = rowOf(id); r && r->spin)
        r->spin->interpretText(); // takes the number typed so far: valueChanged applies it
}

// The current camera is selected by device path. With no match, the list keeps the index Qt gives
// after the items are added. The list is hidden when at most one camera is attached.
void TCameraSettingsDialog::fillCameraChoice()
{
    const std::vector<capturesetup::CameraEntry> cameras = capturesetup::attachedCameras();
    // Blocks currentIndexChanged while clearing and filling; activated does not fire for these
    // calls anyway.
    const QSignalBlocker blocker(cameraChoice_);
    cameraChoice_->clear();
    const std::string current = capture_ ? capture_->DevicePath() : std::string();
    for (const capturesetup::CameraEntry &c : cameras) {
        cameraChoice_->addItem(QString::fromStdString(c.displayName), QString::fromStdString(c.devicePath));
        if (c.devicePath == current)
            cameraChoice_->setCurrentIndex(cameraChoice_->count() - 1);
    }
    cameraChoice_->setVisible(cameras.size() > 1);
}

// The needed width is the grid's hint plus both frame sides, the vertical scroll bar's width
// (reserved even while the bar is hidden) and the layout margins. The window only grows here,
// never shrinks.
void TCameraSettingsDialog::fitWidth()
{
    // Wide enough for every column, the defaults on the right included, without scrolling
    // sideways; never wider than the screen.
    const int needed = rowsHost_->sizeHint().width() + 2 * scroll_->frameWidth()
                       + scroll_->verticalScrollBar()->sizeHint().width() + layout()->contentsMargins().left()
                       + layout()->contentsMargins().right();
    int limit = needed;
    if (const QScreen *screen = this->screen())
        limit = std::min(needed, screen->availableGeometry().width());
    if (width() < limit)
        resize(limit, height());
}

void TCameraSettingsDialog::placeBeside(QWidget *mainWindow, const QRect &liveArea)
{
    if (!mainWindow)
        return;
    const QScreen *screen = mainWindow->screen();
    if (!screen)
        return;
    // The frame margins turn the client size into a frame size for placeCameraSettings and turn
    // the result back into a client size for resize.
    const QSize margins = frameGeometry().size() - geometry().size();
    const QRect frame = placeCameraSettings(mainWindow->frameGeometry(), liveArea, screen->availableGeometry(),
                                            size() + margins);
    if (frame.isEmpty())
        return;
    resize(frame.size() - margins);
    move(frame.topLeft());
}

// Without a camera the result is E_NOINTERFACE, handled like any failure: no controls, and the "no
// camera settings" line.
void TCameraSettingsDialog::reload()
{
    std::vector<dshow::CameraControl> controls;
    const HRESULT hr = capture_ ? capture_->GetControls(controls) : E_NOINTERFACE;
    if (FAILED(hr))
        controls.clear();
    // Away: the controls stay where they were, greyed, rather than vanish or look usable.
    const bool away = hr == HRESULT_DEVICE_NOT_CONNECTED;
    // Only when rows already exist: when the camera is away before any row was built, this falls
    // through and shows the empty list with the no-settings line.
    if (away && !rows_.empty()) {
        // Stops a pending pause so typingPaused does not send a number while the camera is away.
        typing_->stop();
        typingId_ = 0;
        rowsHost_->setEnabled(false);
        defaults_->setEnabled(false);
        cameraChoice_->setEnabled(false);
        message_->setText(DisplayText(sMachineAway));
        message_->show();
        showLock();
        return;
    }
    rowsHost_->setEnabled(true);
    defaults_->setEnabled(true);
    cameraChoice_->setEnabled(true);
    fillCameraChoice();
    // Rows are rebuilt only when the ids differ in count or order. Otherwise the widgets stay,
    // keeping focus and any typing, and only their values and flags are refreshed.
    bool same = controls.size() == rows_.size();
    for (std::size_t i = 0; same && i < controls.size(); ++i)
        same = controls[i].id == rows_[i].control.id;
    if (!same)
        build(controls);
    message_->setText(DisplayText(sNoCameraSettings));
    message_->setVisible(controls.empty());
    showValues(controls);
    showLock();
}

// Deletes each row's stored widgets and builds one row per control. Each control takes two grid
// lines: the editor line and, below it, the refusal line.
void TCameraSettingsDialog::build(const std::vector<dshow::CameraControl> &controls)
{
    for (Row &r : rows_)
        for (QWidget *w : std::initializer_list<QWidget *>{r.name, r.range, r.slider, r.spin, r.check, r.combo,
                                                            r.button, r.status})
            delete w;
    rows_.clear();
    rows_.reserve(controls.size());

    int line = 0;
    for (const dshow::CameraControl &c : controls) {
        Row r;
        r.control = c;
        const QString name = QString::fromStdString(c.name);
        const std::uint32_t id = c.id;
        r.name = new QLabel(name, rowsHost_);
        grid_->addWidget(r.name, line, 0);
        switch (c.type) {
        case Type::Integer: {
            auto *box = new QWidget(rowsHost_);
            auto *h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            r.slider = new QSlider(Qt::Horizontal, box);
            r.slider->setRange(c.minimum, c.maximum);
            r.slider->setSingleStep(c.step);
            // A page is a tenth of the range but at least one step: 0..255 with step 1 gives 25.
            r.slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
            r.spin = new QSpinBox(box);
            r.spin->setRange(c.minimum, c.maximum);
            r.spin->setSingleStep(c.step);
            // Typing 123 is not 1, then 12, then 123: the number is taken on Enter, when the
            // focus leaves, or when the typing pauses.
            r.spin->setKeyboardTracking(false);
            r.spin->setObjectName(QStringLiteral("Number_") + idName(id));
            // textEdited comes only from typing in the box's line edit, not from setValue, so
            // showing a value never starts the timer.
            connect(r.spin->findChild<QLineEdit *>(), &QLineEdit::textEdited, this, [this, id] {
                typingId_ = id;
                typing_->start();
            });
            h->addWidget(r.slider, 1);
            h->addWidget(r.spin);
            grid_->addWidget(box, line, 1);
            // The picture follows the slider as it moves.
            connect(r.slider, &QSlider::valueChanged, this, [this, id](int v) { change(id, v); });
            // Called when the number is taken: on Enter, on leaving the box, or from typingPaused.
            connect(r.spin, &QSpinBox::valueChanged, this, [this, id](int v) {
                if (typingId_ == id) { // taken on Enter before the pause
                    typing_->stop();
                    typingId_ = 0;
                }
                change(id, v);
            });
            // Shows the minimum, maximum, step and default, e.g. "0 … 255  ±1  ↺128".
            r.range = new QLabel(QStringLiteral("%1 \u2026 %2  \u00b1%3  \u21ba%4")
                                     .arg(c.minimum)
                                     .arg(c.maximum)
                                     .arg(c.step)
                                     .arg(c.defaultValue),
                                 rowsHost_);
            break;
        }
        case Type::Boolean:
            r.check = new QCheckBox(rowsHost_);
            grid_->addWidget(r.check, line, 1);
            connect(r.check, &QCheckBox::toggled, this, [this, id](bool on) { change(id, on ? 1 : 0); });
            // The default of a check box is shown as a checked or an empty box glyph.
            r.range = new QLabel(QStringLiteral("\u21ba%1").arg(c.defaultValue ? QStringLiteral("\u2611") : QStringLiteral("\u2610")),
                                 rowsHost_);
            break;
        case Type::Menu:
            r.combo = new QComboBox(rowsHost_);
            // Each item carries its value as data. The default label is made only when an item has
            // the default value; otherwise the row has no range label.
            for (const auto &[value, text] : c.menu) {
                r.combo->addItem(QString::fromStdString(text), value);
                if (value == c.defaultValue)
                    r.range = new QLabel(QStringLiteral("\u21ba") + QString::fromStdString(text), rowsHost_);
            }
            grid_->addWidget(r.combo, line, 1);
            // Looks the row up at click time by id, not by a pointer kept from build.
            connect(r.combo, &QComboBox::activated, this, [this, id](int index) {
                if (const Row *row = rowOf(id))
                    change(id, row->combo->itemData(index).toInt());
            });
            break;
        case Type::Button:
            r.button = new QPushButton(name, rowsHost_);
            r.button->setAutoDefault(false);
            grid_->addWidget(r.button, line, 1);
            // A button sends 1; change neither reads nor remembers a value for it.
            connect(r.button, &QPushButton::clicked, this, [this, id] { change(id, 1); });
            break;
        }
        if (r.range) {
            r.range->setEnabled(false); // grey: a hint, not a value
            grid_->addWidget(r.range, line, 2);
        }
        if (QWidget *e = r.editor())
            e->setObjectName(QStringLiteral("Control_") + idName(id));
        // Red, hidden until a refusal, spanning columns 1 and 2 on the line below its control.
        r.status = new QLabel(rowsHost_);
        r.status->setObjectName(QStringLiteral("Status_") + idName(id));
        r.status->setWordWrap(true);
        QPalette pal = r.status->palette();
        pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
        r.status->setPalette(pal);
        r.status->hide();
        grid_->addWidget(r.status, line + 1, 1, 1, 2);
        line += 2;
        // rows_ was reserved for all controls, so pushing does not reallocate while building.
        rows_.push_back(r);
    }
    // A stretch on the line after the last row keeps the rows packed at the top.
    grid_->setRowStretch(line, 1);
    fitWidth();
}

// Rows not among the given controls are left as they are. Flags are refreshed for every row found,
// values only for non-buttons whose read succeeds.
void TCameraSettingsDialog::showValues(const std::vector<dshow::CameraControl> &controls)
{
    for (const dshow::CameraControl &c : controls) {
        Row *r = rowOf(c.id);
        if (!r)
            continue;
        r->control = c;
        // An inactive control (its automatic switch is on) cannot be moved.
        const bool usable = !c.inactive && !c.readOnly;
        if (QWidget *e = r->editor())
            e->setEnabled(usable);
        // The editor of an integer row is its slider, so its number box is enabled here
        // separately.
        if (r->spin)
            r->spin->setEnabled(usable);
        r->name->setEnabled(usable);
        std::int32_t value = c.defaultValue;
        if (c.type != Type::Button && capture_ && SUCCEEDED(capture_->GetControl(c.id, value)))
            showValue(*r, value);
    }
}

// Signals are blocked so that showing a value does not call change again. A value missing from a
// menu gives findData -1, which leaves no item selected.
void TCameraSettingsDialog::showValue(Row &row, std::int32_t value)
{
    // Showing what the camera holds is not a change.
    if (row.slider) {
        const QSignalBlocker a(row.slider);
        const QSignalBlocker b(row.spin);
        row.slider->setValue(value);
        // The box being typed into keeps what is typed.
        if (typingId_ != row.control.id)
            row.spin->setValue(value);
    } else if (row.check) {
        const QSignalBlocker a(row.check);
        row.check->setChecked(value != 0);
    } else if (row.combo) {
        const QSignalBlocker a(row.combo);
        row.combo->setCurrentIndex(row.combo->findData(value));
    }
}

TCameraSettingsDialog::Row *TCameraSettingsDialog::rowOf(std::uint32_t id)
{
    // A linear search by id. The pointer stays valid until the next build replaces rows_.
    for (Row &r : rows_)
        if (r.control.id == id)
            return &r;
    return nullptr;
}

const TCameraSettingsDialog::Row *TCameraSettingsDialog::rowOf(std::uint32_t id) const
{
    for (const Row &r : rows_)
        if (r.control.id == id)
            return &r;
    return nullptr;
}

QString TCameraSettingsDialog::refusalText(HRESULT hr) const
{
    // Maps known refusals to their texts. Every other failure gets the general refusal text.
    if (hr == dshow::E_ACCESSDENIED)
        return DisplayText(sControlNeedsManual);
    if (hr == dshow::HRESULT_CONTROL_BUSY)
        return DisplayText(sControlBusy);
    if (hr == HRESULT_DEVICE_NOT_CONNECTED)
        return DisplayText(sMachineAway);
    return DisplayText(sControlRefused);
}

bool TCameraSettingsDialog::change(std::uint32_t id, std::int32_t value)
{
    // Unknown ids and a missing camera return false without showing anything.
    Row *row = rowOf(id);
    if (!row || !capture_)
        return false;
    const HRESULT hr = capture_->SetControl(id, value);
    // On refusal the row shows why and goes back to what the camera holds; if that read fails, the
    // control keeps the refused value.
    if (FAILED(hr)) {
        row->status->setText(refusalText(hr));
        row->status->show();
        std::int32_t held = 0;
        if (SUCCEEDED(capture_->GetControl(id, held)))
            showValue(*row, held);
        return false;
    }
    row->status->clear();
    row->status->hide();
    // Remember what the camera made of it (it rounds to its step); a button has no value.
    if (row->control.type != Type::Button) {
        // When the read-back fails, held stays the requested value and that is what is remembered.
        // The same value goes into the client's lock when one exists.
        std::int32_t held = value;
        capture_->GetControl(id, held);
        camerasettings::remember(capture_, id, held);
        camerasettings::updateClientLock(capture_, clientId_, id, held);
    }
    // A switch changes which other controls act: show the flags and values anew.
    std::vector<dshow::CameraControl> controls;
    // Refreshes every row: a switch can make other controls inactive or active, and their values
    // can move with it. Signals are blocked there, so this does not recurse into change.
    if (SUCCEEDED(capture_->GetControls(controls)))
        showValues(controls);
    return true;
}

void TCameraSettingsDialog::defaultsClicked()
{
    // Only an explicit Yes restores; No or closing the box changes nothing.
    if (ui::messageBox(ui::Kind::Question, DisplayText(sCameraSettings), DisplayText(sDefaultsQuestion),
                       ui::Buttons::YesNo, this)
        == ui::Answer::Yes)
        restoreDefaults();
}

void TCameraSettingsDialog::restoreDefaults()
{
    // Buttons and read-only controls are skipped. The stable sort keeps grid order within each
    // group: every integer row before every switch.
    if (!capture_)
        return;
    std::vector<Row *> order;
    for (Row &r : rows_)
        if (r.control.type != Type::Button && !r.control.readOnly)
            order.push_back(&r);
    // Values first, while their manual switches still let them act; the switches last.
    std::stable_sort(order.begin(), order.end(),
                     [](const Row *a, const Row *b) { return !isSwitch(a->control) && isSwitch(b->control); });
    for (Row *r : order) {
        const HRESULT hr = capture_->SetControl(r->control.id, r->control.defaultValue);
        // Refused because its switch is on: the camera's automatic value is its default.
        const bool shown = FAILED(hr) && hr != dshow::E_ACCESSDENIED;
        r->status->setText(shown ? refusalText(hr) : QString());
        r->status->setVisible(shown);
    }
    // Deletes every remembered value of this camera, so applyRemembered later restores nothing. A
    // client's lock is not touched.
    camerasettings::forget(capture_);
    std::vector<dshow::CameraControl> controls;
    if (SUCCEEDED(capture_->GetControls(controls)))
        showValues(controls);
}

QString TCameraSettingsDialog::statusText(std::uint32_t id) const
{
    // Empty for unknown ids as well as for rows without a refusal.
    const Row *r = rowOf(id);
    return r ? r->status->text() : QString();
}

QWidget *TCameraSettingsDialog::editor(std::uint32_t id) const
{
    const Row *r = rowOf(id);
    return r ? r->editor() : nullptr;
}

QSpinBox *TCameraSettingsDialog::numberBox(std::uint32_t id) const
{
    const Row *r = rowOf(id);
    return r ? r->spin : nullptr;
}
