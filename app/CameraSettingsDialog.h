// SPDX-License-Identifier: GPL-2.0-or-later
// The "Camera settings" window: the controls the capture machine offers, changed live and remembered per camera.
#pragma once

#include "platform/dshow/CameraControls.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QScrollArea;
class QTimer;
class TVideoCapture;

// Where the settings window goes (frame rectangles, screen coordinates): beside the main
// window where the screen has room for it; else on the part of the screen beside the live
// area (below it first: the client strip) that holds most of it, shrunk to fit there. Never
// over the live area it adjusts.
QRect placeCameraSettings(const QRect &mainFrame, const QRect &live, const QRect &screen, const QSize &wanted);

// Not modal: the live picture stays in view and follows each change at once. Every value the
// camera takes is remembered for it (camerasettings in CaptureSetup.h); a value it refuses is
// shown beside its control and the control goes back to what the camera holds. A number typed
// into a box is taken when the typing pauses or on Enter; Enter never presses a button.
class TCameraSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    TCameraSettingsDialog(TVideoCapture *capture, QWidget *parent);

    // How long typing in a number box must pause before the number is taken.
    static constexpr int kTypingPause_ms = 700;

    // Reads the controls again (after the camera was put back, or to see its own changes).
    // While the camera is away the controls stay, greyed, with a line saying so.
    void reload();
    // What moving a control does: sets it, remembers it when taken, shows a refusal. True when
    // the camera took the value.
    bool change(std::uint32_t id, std::int32_t value);
    // The Defaults button: asks first (No is the default); on Yes restoreDefaults.
    void defaultsClicked();
    // Every control back to the camera's default, nothing remembered.
    void restoreDefaults();
    // Places the window by placeCameraSettings on the screen of the main window.
    void placeBeside(QWidget *mainWindow, const QRect &liveArea);
    // The number box of an integer control; null for other controls.
    QSpinBox *numberBox(std::uint32_t id) const;
    // The client loaded in the main window (0: a new client, nothing to lock for).
    void setClient(int clientId);
    // "Lock for this client" (on) or its end (off); see camerasettings::lockForClient.
    void setLocked(bool on);

    // The refusal shown beside a control; empty when none.
    QString statusText(std::uint32_t id) const;
    // The control's editor (slider, check box, list or button); null when the camera has no such control.
    QWidget *editor(std::uint32_t id) const;

Q_SIGNALS:
    // The operator chose another camera: the component is set up on it.
    void cameraChosen();

protected:
    void keyPressEvent(QKeyEvent *e) override;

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
    void fitWidth();
    void fillCameraChoice();
    void typingPaused();
    void showLock();
    void showValues(const std::vector<dshow::CameraControl> &controls);
    void showValue(Row &row, std::int32_t value);
    Row *rowOf(std::uint32_t id);
    const Row *rowOf(std::uint32_t id) const;
    QString refusalText(HRESULT hr) const;

    QPointer<TVideoCapture> capture_;
    QWidget *rowsHost_ = nullptr; // child
    QGridLayout *grid_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QLabel *message_ = nullptr;   // when the camera lists nothing, or is away
    QPushButton *defaults_ = nullptr;
    QComboBox *cameraChoice_ = nullptr; // shown when several cameras are attached
    QCheckBox *lock_ = nullptr;         // "Lock for this client"
    int clientId_ = 0;
    QTimer *typing_ = nullptr;          // single shot: the typing in a number box has paused
    std::uint32_t typingId_ = 0;        // the control whose number box is being typed into
    std::vector<Row> rows_;
};
