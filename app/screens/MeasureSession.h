// SPDX-License-Identifier: GPL-2.0-or-later
// Correcting a measurement with the mouse over a picture control: tools, drags, undo, its state.
#pragma once

#include "analysis/MeasureEdit.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class PictureBox;

// What a window knows of a picture's measurement: the one kept with it, and how Confirm keeps a
// new one.
struct KeptMeasurement {
    std::optional<analysis::Measurement> stored;  // shown instead of a fresh run
    bool confirmed = false;                       // the stored one was confirmed by the operator
    // Keeps the confirmed measurement with the picture; false when it could not (the callee told
    // the operator why). Empty: the picture is kept nowhere yet, and Confirm is not offered.
    std::function<bool(const analysis::Measurement &)> confirm;
};

// One picture's measurement under correction. It listens to the picture control's mouse:
// a click adds an apex (or, with the finding tool, a finding of the chosen kind) or removes the
// mark under the pointer; a drag draws a width caliper (across a limb, or across the loop with
// the loop tool); a drag from a caliper's end moves that end. Every step recomputes the figures
// and sends changed(). Lives on the GUI thread with the control it listens to.
class MeasureSession : public QObject
{
    Q_OBJECT
public:
    enum class Tool { Apex, LimbWidth, LoopWidth, Finding };
    enum class State { Automatic, Confirmed, Corrected };

    // box is borrowed: the session only listens while it is there.
    explicit MeasureSession(PictureBox *box, QObject *parent = nullptr);
    ~MeasureSession() override;

    // Starts on a measurement: a fresh run of the engine, or one kept with the picture.
    void start(const analysis::Measurement &m, State state);
    // Starts on what is kept with the picture (confirmed or automatic as it was kept), or, with
    // nothing kept, on a fresh run of the engine over it at the station's calibration.
    void startFrom(const KeptMeasurement &kept, const QImage &picture);
    // No measurement any more (a new picture): active() is false until the next start.
    void reset();
    bool active() const { return editor_ != nullptr; }
    const analysis::Measurement &current() const;
    State state() const;

    // Mouse input is taken only while editing is on (the marks are shown).
    void setEditing(bool on) { editing_ = on; }
    bool editing() const { return editing_; }
    void setTool(Tool tool) { tool_ = tool; }
    Tool tool() const { return tool_; }
    void setFindingKind(analysis::FindingKind kind) { findingKind_ = kind; }

    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    // The current marks are now what is kept with the picture.
    void markConfirmed();
    // Confirm: hands the current marks to kept.confirm and, when they were kept, marks them
    // confirmed. False when nothing keeps them or kept.confirm could not (it told the operator).
    bool confirm(const KeptMeasurement &kept);

    // The picture with the marks, the given lines, and a caliper being drawn.
    QImage render(const QImage &picture, const QStringList &lines) const;

    // Picture pixels under a point of the control (stretched or centred as it shows).
    QPointF toPicture(QPoint pos) const;

Q_SIGNALS:
    void changed();

private:
    void mouseDown(Qt::MouseButton button, QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseUp(Qt::MouseButton button, QPoint pos);
    double pickRadius_px() const;  // 8 screen pixels in picture pixels

    QPointer<PictureBox> box_;
    std::unique_ptr<analysis::MeasureEditor> editor_;
    State base_ = State::Automatic;  // of the marks the editor started from
    bool editing_ = false;
    Tool tool_ = Tool::Apex;
    analysis::FindingKind findingKind_ = analysis::FindingKind::Microhaemorrhage;

    // A press being followed.
    bool pressed_ = false;
    QPoint pressAt_;
    QPointF from_, to_;                      // picture pixels
    bool dragging_ = false;
    std::optional<analysis::CaliperEnd> end_;  // an end of a caliper being moved
};
