// SPDX-License-Identifier: GPL-2.0-or-later
// Correcting a measurement with the mouse over a picture control: tools, drags, undo, its state.
#include "app/screens/MeasureSession.h"

#include "analysis/MeasureOverlay.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "platform/ui/WaitCursor.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr int kDragStart_px = 5;  // screen pixels a press moves before it is a drag

} // namespace

// The picture box is borrowed; its mouse signals drive the presses, drags and clicks below.
MeasureSession::MeasureSession(PictureBox *box, QObject *parent) : QObject(parent), box_(box)
{
    connect(box, &PictureBox::mouseDown, this, &MeasureSession::mouseDown);
    connect(box, &PictureBox::mouseMoved, this, &MeasureSession::mouseMoved);
    connect(box, &PictureBox::mouseUp, this, &MeasureSession::mouseUp);
}

MeasureSession::~MeasureSession() = default;

void MeasureSession::start(const analysis::Measurement &m, State state)
{
    // A new editor per start empties the undo history.
    editor_ = std::make_unique<analysis::MeasureEditor>(m);
    // Corrected is never a base: state() reports it itself while the editor holds changes, so a
    // Corrected start counts as Automatic.
    base_ = state == State::Corrected ? State::Automatic : state;
    // A press or drag under way from the earlier measurement is dropped.
    pressed_ = dragging_ = false;
    end_.reset();
    Q_EMIT changed();
}

void MeasureSession::startFrom(const KeptMeasurement &kept, const QImage &picture)
{
    if (kept.stored) {
        // A stored measurement is taken as it was kept, Confirmed when it was confirmed; otherwise
        // the picture is measured again.
        start(*kept.stored, kept.confirmed ? State::Confirmed : State::Automatic);
        return;
    }
    // The wait cursor shows for the span of measureLoops below.
    ui::WaitCursor wait;
    start(analysis::measureLoops(picture, StationUmPerPixel()), State::Automatic);
}

void MeasureSession::reset()
{
    editor_.reset();
    base_ = State::Automatic;
    pressed_ = dragging_ = false;
    end_.reset();
}

const analysis::Measurement &MeasureSession::current() const
{
    // With no editor a reference to one static empty measurement is returned, so callers always
    // get something valid to read.
    static const analysis::Measurement none;
    return editor_ ? editor_->current() : none;
}

MeasureSession::State MeasureSession::state() const
{
    // A Confirmed base with edits on top reads as Corrected.
    return editor_ && editor_->changed() ? State::Corrected : base_;
}

bool MeasureSession::undo()
{
    if (!editor_ || !editor_->undo())
        return false;
    Q_EMIT changed();
    return true;
}

bool MeasureSession::redo()
{
    if (!editor_ || !editor_->redo())
        return false;
    Q_EMIT changed();
    return true;
}

bool MeasureSession::canUndo() const
{
    return editor_ && editor_->canUndo();
}

bool MeasureSession::canRedo() const
{
    return editor_ && editor_->canRedo();
}

void MeasureSession::markConfirmed()
{
    if (!editor_)
        return;
    // The confirmed marks are the new start: undo does not reach behind what was kept.
    editor_ = std::make_unique<analysis::MeasureEditor>(editor_->current());
    // The new base is Confirmed, so state() reports Confirmed until the next edit.
    base_ = State::Confirmed;
    Q_EMIT changed();
}

bool MeasureSession::confirm(const KeptMeasurement &kept)
{
    // Fails without an editor, without a confirm function in kept, or when that function says
    // false; the state then stays as it was.
    if (!editor_ || !kept.confirm || !kept.confirm(current()))
        return false;
    markConfirmed();
    return true;
}

QPointF MeasureSession::toPicture(QPoint pos) const
{
    // Without a picture or a usable box size, the box position is used as it stands.
    if (!box_ || box_->picture().isNull() || box_->width() <= 0 || box_->height() <= 0)
        return QPointF(pos);
    const QSize picture = box_->picture().size();
    // Stretched, pixel centres are mapped: a 640-wide picture in a 320-wide box turns x 10 into
    // 10.5 × 2 − 0.5 = 20.5.
    if (box_->stretch())
        return {(pos.x() + 0.5) * picture.width() / box_->width() - 0.5,
                (pos.y() + 0.5) * picture.height() / box_->height() - 0.5};
    // Unscaled, the picture is centred: in an 800-wide box a 640-wide picture starts at 80, so x
    // 100 is 20.
    return {double(pos.x() - (box_->width() - picture.width()) / 2),
            double(pos.y() - (box_->height() - picture.height()) / 2)};
}

double MeasureSession::pickRadius_px() const
{
    if (!box_ || !box_->stretch() || box_->width() <= 0 || box_->picture().isNull())
        return 8;
    // Eight screen pixels in picture pixels: a 640-wide picture in a 320-wide box picks within 16.
    return 8.0 * box_->picture().width() / box_->width();
}

void MeasureSession::mouseDown(Qt::MouseButton button, QPoint pos)
{
    // Presses count only while editing_ is set, with the left button, on a measurable measurement.
    if (!editing_ || !editor_ || button != Qt::LeftButton || !current().measurable)
        return;
    pressed_ = true;
    dragging_ = false;
    pressAt_ = pos;
    from_ = to_ = toPicture(pos);
    // end_ is set when the press lands within the pick radius of a caliper end; a drag then moves
    // that end instead of drawing a new caliper.
    end_ = analysis::caliperEndAt(current(), from_, pickRadius_px());
}

void MeasureSession::mouseMoved(QPoint pos)
{
    if (!pressed_)
        return;
    // Until the pointer has moved 5 screen pixels (Manhattan) the press stays a click.
    if (!dragging_ && (pos - pressAt_).manhattanLength() < kDragStart_px)
        return;
    dragging_ = true;
    to_ = toPicture(pos);
    Q_EMIT changed();  // the caliper follows the pointer
}

void MeasureSession::mouseUp(Qt::MouseButton button, QPoint pos)
{
    if (!pressed_ || button != Qt::LeftButton)
        return;
    pressed_ = false;
    const QPointF at = toPicture(pos);
    bool done = false;
    if (dragging_) {
        dragging_ = false;
        if (end_) {
            // The end being dragged goes to the release point and the other end stays where it
            // was; end 0 is the first end.
            const auto ends = analysis::caliperEnds(current(), end_->ref);
            if (ends)
                done = editor_->setCaliper(end_->ref, end_->end == 0 ? at : ends->first,
                                           end_->end == 0 ? ends->second : at);
        } else {
            // Only the loop width tool measures across a loop; every other tool draws across the
            // left limb.
            const auto across = tool_ == Tool::LoopWidth ? analysis::CaliperAcross::Loop
                                                          : analysis::CaliperAcross::LeftLimb;
            // caliperTarget decides what the line measures; with no target nothing is changed.
            if (const auto ref = analysis::caliperTarget(current(), from_, at, across))
                done = editor_->setCaliper(*ref, from_, at);
        }
        end_.reset();
        if (!done)
            Q_EMIT changed();  // the drawn line goes
    } else {
        using Marks = analysis::MeasureEditor::Marks;
        const double r = pickRadius_px();
        switch (tool_) {
        case Tool::Apex:
            // A click removes any mark within reach, or else adds an apex there.
            done = editor_->removeAt(at, r, Marks::Any) || editor_->addApex(at);
            break;
        case Tool::Finding:
            // A click removes a finding within reach, or else adds one of the kind chosen last.
            done = editor_->removeAt(at, r, Marks::Findings) || editor_->addFinding(findingKind_, at);
            break;
        case Tool::LimbWidth:
        case Tool::LoopWidth:
            // With a caliper tool a click can only remove a caliper.
            done = editor_->removeAt(at, r, Marks::Calipers);
            break;
        }
    }
    if (done)
        Q_EMIT changed();
}

QImage MeasureSession::render(const QImage &picture, const QStringList &lines) const
{
    QImage out = analysis::drawMeasurement(picture, current(), lines);
    // While dragging, a dashed preview line with its length is drawn over the marks.
    if (dragging_ && !out.isNull()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        QPointF a = from_, b = to_;
        // Moving an end previews from the fixed end to the pointer, as mouseUp will set it.
        if (end_) {
            if (const auto ends = analysis::caliperEnds(current(), end_->ref)) {
                a = end_->end == 0 ? to_ : ends->first;
                b = end_->end == 0 ? ends->second : to_;
            }
        }
        p.setPen(QPen(Qt::white, 1.5, Qt::DashLine));
        p.drawLine(a, b);
        // The length in µm is the line's length in picture pixels times the scale: 50 px at 0.8 µm
        // per pixel gives 40.0 µm.
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y()) * current().umPerPixel;
        // The length is written 6 pixels right of and above the line's second point.
        p.drawText(b + QPointF(6, -6), QString::number(len, 'f', 1) + QStringLiteral(" \u00b5m"));
    }
    return out;
}
