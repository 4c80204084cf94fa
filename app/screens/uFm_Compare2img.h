// SPDX-License-Identifier: GPL-2.0-or-later
// The two-picture comparison window: side by side, colour negatives, an enlarged region.
#pragma once

#include "analysis/LoopMeasure.h"
#include "app/screens/MeasureSession.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <array>
#include <memory>
#include <optional>

class ClipPair;
class MeasureBar;
class PictureBox;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
namespace ui {
class DesignScale;
}

// Where the region of a click lies in the picture: the click (in pane coordinates) is mapped to
// picture pixels, and a 320 x 240 region is centred on it, pushed against the nearest edge where
// it would stick out. A picture narrower or lower than the region gives a region clamped to the
// picture, never one that reaches outside it.
QRect regionForClick(QSize picture, QSize pane, QPoint click);

// Two pictures in 448 x 336 panes of a borderless 1024 x 768 window. A click into a pane outlines
// a region in red and enables that side's magnifier button, which shows the region enlarged in
// the picture viewer. The "3D" boxes switch a side to its colour negative and back. Measure
// marks the loops of both pictures with their figures beside them, over whatever the panes show;
// the pictures themselves, the region copied out and the working copies never carry the marks.
// While the marks show, each side is corrected as in the viewer (a MeasureSession on its pane,
// a MeasureBar above it: MeasureBarLeft, MeasureBarRight): a click into a pane corrects its
// marks instead of outlining a region, Ctrl+Z and Ctrl+Y undo and redo on the side last worked
// on, Confirm keeps that side's marks, and the change line follows every step. Escape leaves
// without keeping anything.
//
// CompareTwoPictures runs the window modally. Tests drive it without exec(): construct,
// setPictures, show, interact, close.
class TFm_Compare2img : public QDialog
{
    Q_OBJECT
public:
    explicit TFm_Compare2img(QWidget *parent = nullptr);
    ~TFm_Compare2img() override;

    // Unticks CheckBox3, sets the description, copies both pictures in and ticks CheckBox3 when
    // the description is to be added.
    void setPictures(const QImage &left, const QImage &right, const QString &description,
                     bool addDescription);

    // A non-empty text shows the memo, one line per line of the text, and CheckBox3; an empty
    // one hides both.
    void SetDescription(const QString &text);

    bool descriptionChecked() const;

    // The working copies (what each pane shows without an outline), the last region copied out
    // and the pane that carries the outline: 0 none, 1 left, 2 right.
    const QImage &LeftWork() const { return leftWork_; }
    const QImage &RightWork() const { return rightWork_; }
    const QImage &RegionBitmap() const { return regionBitmap_; }
    int LastSelected() const { return lastSelected_; }

    void CheckBox1Click();
    void CheckBox2Click();
    void Image1MouseDown(PictureBox *pane, Qt::MouseButton button, QPoint pos);
    void SpeedButton1Click();
    void JvTransparentButton1Click();
    void MeasureButtonClick();

    // The measurements kept with the two pictures, and how Confirm keeps each side's: Measure
    // shows a kept one instead of a fresh run, marked "confirmed" or "automatic" as it was kept.
    // A side without kept.confirm offers no Confirm.
    void setKeptMeasurements(KeptMeasurement left, KeptMeasurement right);
    MeasureSession *measureSession(int side) const { return sessions_[std::size_t(side)]; }
    // The side Ctrl+Z and Ctrl+Y act on: 0 left, 1 right (the pane or bar last used).
    int editingSide() const { return editingSide_; }
    void ConfirmButtonClick(int side);
    void RemeasureButtonClick(int side);
    // Under the panes while Measure is on and both sides measured: each figure left and right
    // and its change ("Distal loops: 8 -> 7 (-1)"), from the kept figures where a side has them.
    QString changeText() const;

    // The figures of each picture as the marks now stand (measured when Measure is first used,
    // then corrected); nullptr before.
    const analysis::Measurement *LeftMeasurement() const { return measurement(0); }
    const analysis::Measurement *RightMeasurement() const { return measurement(1); }

    // Both compared slots have a clip: a strip under the panes plays them side by side, in step
    // (ClipPair); the panes show its frames. False, with no strip, when either cannot be read.
    bool setClips(const QString &left, const QString &right);
    ClipPair *clipPair() const { return ClipPair1; }

    // Shows the design at the station's scale for an available screen area, in its middle.
    void placeIn(const QRect &available);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void swapColours(QImage &work, PictureBox *pane, QToolButton *button);
    // What a pane shows for its working copy: the copy itself, or with the loops marked.
    QImage paneView(int side) const;
    void showPanes();
    const analysis::Measurement *measurement(int side) const;
    // A side's marks changed: its pane, its bar and the change line follow.
    void measurementChanged(int side);
    void undoRedo(bool redo);

    PictureBox *Image1 = nullptr;
    PictureBox *Image2 = nullptr;
    QPushButton *JvTransparentButton1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *MeasureButton = nullptr;
    QLabel *LabelSettings = nullptr; // the pictures were not taken under the same settings
    QToolButton *CloseButton = nullptr; // as Escape and Previous do
    ClipPair *ClipPair1 = nullptr;

    std::unique_ptr<ui::DesignScale> scale_;

    QImage leftWork_;
    QImage rightWork_;
    QImage regionBitmap_;
    int lastSelected_ = 0;
    QImage original_[2];  // the pictures as handed in, measured (never their negatives)
    std::array<MeasureSession *, 2> sessions_{};  // on Image1 and Image2
    std::array<MeasureBar *, 2> bars_{};
    std::array<KeptMeasurement, 2> kept_;
    int editingSide_ = 0;
    QLabel *ChangeColumn = nullptr;
    void showChange();
};

// Shows the two pictures (the caller keeps its own) with the description, modally; returns
// whether CheckBox3 was ticked when the window closed.
bool CompareTwoPictures(const QImage &left, const QImage &right, const QString &description,
                        bool addDescription, const QString &leftClip = QString(), const QString &rightClip = QString(),
                        std::array<KeptMeasurement, 2> kept = {});
