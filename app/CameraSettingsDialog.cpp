// SPDX-License-Identifier: GPL-2.0-or-later
// The "Camera settings" window over the V4L2 controls of the capture machine.
#include "app/CameraSettingsDialog.h"

#include "app/CaptureSetup.h"
#include "app/uTavo_const.h"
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
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Type = dshow::CameraControl::Type;

QString idName(std::uint32_t id)
{
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

// Integer values after the switches they depend on, and the reverse for the defaults.
bool isSwitch(const dshow::CameraControl &c)
{
    return c.type == Type::Boolean || c.type == Type::Menu;
}

} // namespace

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

TCameraSettingsDialog::TCameraSettingsDialog(TVideoCapture *capture, QWidget *parent)
    : QDialog(parent), capture_(capture)
{
    setObjectName(QStringLiteral("CameraSettings"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(DisplayText(sCameraSettings));
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    rowsHost_ = new QWidget(scroll);
    grid_ = new QGridLayout(rowsHost_);
    grid_->setColumnStretch(1, 1);
    scroll->setWidget(rowsHost_);
    layout->addWidget(scroll, 1);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->hide();
    layout->addWidget(message_);

    auto *buttons = new QHBoxLayout;
    auto *defaults = new QPushButton(DisplayText(sDefaults), this);
    defaults->setObjectName(QStringLiteral("ButtonDefaults"));
    auto *close = new QPushButton(DisplayText(sClose), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(defaults, &QPushButton::clicked, this, &TCameraSettingsDialog::restoreDefaults);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    resize(520, 520);
    reload();
}

void TCameraSettingsDialog::reload()
{
    std::vector<dshow::CameraControl> controls;
    if (!capture_ || FAILED(capture_->GetControls(controls)))
        controls.clear();
    bool same = controls.size() == rows_.size();
    for (std::size_t i = 0; same && i < controls.size(); ++i)
        same = controls[i].id == rows_[i].control.id;
    if (!same)
        build(controls);
    showValues(controls);
}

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
            r.slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
            r.spin = new QSpinBox(box);
            r.spin->setRange(c.minimum, c.maximum);
            r.spin->setSingleStep(c.step);
            h->addWidget(r.slider, 1);
            h->addWidget(r.spin);
            grid_->addWidget(box, line, 1);
            // The picture follows the slider as it moves.
            connect(r.slider, &QSlider::valueChanged, this, [this, id](int v) { change(id, v); });
            connect(r.spin, &QSpinBox::valueChanged, this, [this, id](int v) { change(id, v); });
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
            r.range = new QLabel(QStringLiteral("\u21ba%1").arg(c.defaultValue ? QStringLiteral("\u2611") : QStringLiteral("\u2610")),
                                 rowsHost_);
            break;
        case Type::Menu:
            r.combo = new QComboBox(rowsHost_);
            for (const auto &[value, text] : c.menu) {
                r.combo->addItem(QString::fromStdString(text), value);
                if (value == c.defaultValue)
                    r.range = new QLabel(QStringLiteral("\u21ba") + QString::fromStdString(text), rowsHost_);
            }
            grid_->addWidget(r.combo, line, 1);
            connect(r.combo, &QComboBox::activated, this, [this, id](int index) {
                if (const Row *row = rowOf(id))
                    change(id, row->combo->itemData(index).toInt());
            });
            break;
        case Type::Button:
            r.button = new QPushButton(name, rowsHost_);
            grid_->addWidget(r.button, line, 1);
            connect(r.button, &QPushButton::clicked, this, [this, id] { change(id, 1); });
            break;
        }
        if (r.range) {
            r.range->setEnabled(false); // grey: a hint, not a value
            grid_->addWidget(r.range, line, 2);
        }
        if (QWidget *e = r.editor())
            e->setObjectName(QStringLiteral("Control_") + idName(id));
        r.status = new QLabel(rowsHost_);
        r.status->setObjectName(QStringLiteral("Status_") + idName(id));
        r.status->setWordWrap(true);
        QPalette pal = r.status->palette();
        pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
        r.status->setPalette(pal);
        r.status->hide();
        grid_->addWidget(r.status, line + 1, 1, 1, 2);
        line += 2;
        rows_.push_back(r);
    }
    grid_->setRowStretch(line, 1);
    message_->setText(DisplayText(sNoCameraSettings));
    message_->setVisible(controls.empty());
}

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
        if (r->spin)
            r->spin->setEnabled(usable);
        r->name->setEnabled(usable);
        std::int32_t value = c.defaultValue;
        if (c.type != Type::Button && capture_ && SUCCEEDED(capture_->GetControl(c.id, value)))
            showValue(*r, value);
    }
}

void TCameraSettingsDialog::showValue(Row &row, std::int32_t value)
{
    // Showing what the camera holds is not a change.
    if (row.slider) {
        const QSignalBlocker a(row.slider);
        const QSignalBlocker b(row.spin);
        row.slider->setValue(value);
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
    Row *row = rowOf(id);
    if (!row || !capture_)
        return false;
    const HRESULT hr = capture_->SetControl(id, value);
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
        std::int32_t held = value;
        capture_->GetControl(id, held);
        camerasettings::remember(capture_, id, held);
    }
    // A switch changes which other controls act: show the flags and values anew.
    std::vector<dshow::CameraControl> controls;
    if (SUCCEEDED(capture_->GetControls(controls)))
        showValues(controls);
    return true;
}

void TCameraSettingsDialog::restoreDefaults()
{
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
    camerasettings::forget(capture_);
    std::vector<dshow::CameraControl> controls;
    if (SUCCEEDED(capture_->GetControls(controls)))
        showValues(controls);
}

QString TCameraSettingsDialog::statusText(std::uint32_t id) const
{
    const Row *r = rowOf(id);
    return r ? r->status->text() : QString();
}

QWidget *TCameraSettingsDialog::editor(std::uint32_t id) const
{
    const Row *r = rowOf(id);
    return r ? r->editor() : nullptr;
}
