// SPDX-License-Identifier: GPL-2.0-or-later
// The "Camera settings" window: the controls the capture machine offers, changed live and remembered per camera.
#pragma once

#include "platform/dshow/CameraControls.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class TVideoCapture;

// Not modal: the live picture stays in view and follows each change at once. Every value the
// camera takes is remembered for it (camerasettings in CaptureSetup.h); a value it refuses is
// shown beside its control and the control goes back to what the camera holds.
class TCameraSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    TCameraSettingsDialog(TVideoCapture *capture, QWidget *parent);

    // Reads the controls again (after the camera was put back, or to see its own changes).
    void reload();
    // What moving a control does: sets it, remembers it when taken, shows a refusal. True when
    // the camera took the value.
    bool change(std::uint32_t id, std::int32_t value);
    // The Defaults button: every control back to the camera's default, nothing remembered.
    void restoreDefaults();

    // The refusal shown beside a control; empty when none.
    QString statusText(std::uint32_t id) const;
    // The control's editor (slider, check box, list or button); null when the camera has no such control.
    QWidget *editor(std::uint32_t id) const;

private:
    struct Row
    {
        dshow::CameraControl control;
        QLabel *name = nullptr;
        QLabel *range = nullptr;
        QSlider *slider = nullptr;
        QSpinBox *spin = nullptr;
        QCheckBox *check = nullptr;
        QComboBox *combo = nullptr;
        QPushButton *button = nullptr;
        QLabel *status = nullptr;
        QWidget *editor() const;
    };

    void build(const std::vector<dshow::CameraControl> &controls);
    void showValues(const std::vector<dshow::CameraControl> &controls);
    void showValue(Row &row, std::int32_t value);
    Row *rowOf(std::uint32_t id);
    const Row *rowOf(std::uint32_t id) const;
    QString refusalText(HRESULT hr) const;

    QPointer<TVideoCapture> capture_;
    QWidget *rowsHost_ = nullptr; // child
    QGridLayout *grid_ = nullptr;
    QLabel *message_ = nullptr;   // when the camera lists nothing (it is away)
    std::vector<Row> rows_;
};
