// SPDX-License-Identifier: GPL-2.0-or-later
// The picture viewer: one picture large, its colour negative, and saving a copy under a new name.
#pragma once

#include "analysis/FlowMeasure.h"
#include "analysis/LoopMeasure.h"
#include "app/screens/MeasureSession.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>

#include <optional>

class ClipPlayer;
class MeasureBar;
class PictureBox;
class QAction;
class QLabel;
class QPushButton;
template <typename T> class QFutureWatcher;
class QMenu;
class QToolButton;

// A borderless black 640 x 480 window centred on the screen. A left click into the picture closes
// it. With its menu, a right click offers the colour negative (N1) and Save As (N2).
//
// The viewer keeps the picture it was given (the source picture) and shows a displayed picture
// made from it. A picture given as a JPEG keeps its file bytes, so saving it writes them
// unchanged; once the colour negative has been used, on or off, the viewer holds a 24-bit bitmap.
// Save As writes the format the chosen name asks for: ".bmp" a BMP file, any other name a JPEG
// (quality 85, or the held JPEG's own bytes).
//
// The entries below create the viewer, run it modally and destroy it. Tests drive it the same
// way the entries do without exec(): construct, preparePicture, show, interact, close.
class TFm_ShowImg : public QDialog
{
    Q_OBJECT
public:
    explicit TFm_ShowImg(QWidget *parent = nullptr);
    ~TFm_ShowImg() override;

    // Everything the entries do before showing: size and place, stretching, a copy of the
    // picture (jpeg empty for a bitmap), and the menu or none.
    void preparePicture(const QImage &picture, const QByteArray &jpeg, bool stretch, bool withMenu);

    bool Inverted() const { return inverted_; }
    void setInverted(bool on);

    bool holdsJpeg() const { return !jpeg_.isEmpty(); }
    const QImage &sourcePicture() const { return source_; }
    const QImage &displayedPicture() const { return displayed_; }

    // A slot with a clip: the strip that plays it over the picture's lower edge. False, with
    // the strip left out, when the clip cannot be read; the picture shows either way.
    bool setClip(const QString &path);
    ClipPlayer *clipPlayer() const { return ClipPlayer1; }

    // Measure flow (the clip strip's button): the red cells' velocity in the clip's loops,
    // measured once in the background at the station's calibration (the window stays live
    // meanwhile), then shown over the picture, or its refusal; again, hidden and shown. The
    // button has toggled its check mark before this runs.
    void FlowButtonClick();
    bool flowMeasuring() const;
    const std::optional<analysis::FlowMeasurement> &flowMeasurement() const { return flow_; }
    // What the flow panel says ("" while hidden).
    QString flowText() const;

    void N1Click();                // colour negative on or off
    void N2Click();                // Save As
    void JvSpecialImage1Click();   // closes the viewer
    void N3Click();                // Measure: the loops marked, with their figures, on or off

    // The measurement kept with the picture, and how Confirm keeps one. Set before Measure: a
    // kept measurement is shown (marks, figures, "confirmed" or "automatic") instead of a fresh
    // run, and Measure again (RemeasureButton) runs the engine afresh.
    //
    // While the marks show they can be corrected (MeasureSession; the tools ApexTool, LimbTool,
    // LoopTool and FindingTool in the bar MeasureBar, above the picture, which then shows whole
    // below it in its proportions), Ctrl+Z and Ctrl+Y undo and redo, and a click into the
    // picture no longer closes the viewer. Confirm (ConfirmButton, offered when
    // kept.confirm is set) hands the marks to kept.confirm; nothing else keeps them: Escape or
    // the close button leave without keeping.
    void setKeptMeasurement(KeptMeasurement kept);
    // The measurement the marks show (nullptr before Measure).
    const analysis::Measurement *measurement() const;
    MeasureSession *measureSession() const { return session_; }
    void ConfirmButtonClick();
    void RemeasureButtonClick();

    // What the picture control shows: the displayed picture, with the loops marked while
    // Measure is on. Save As always writes the displayed picture, never the marks.
    const QImage &shownPicture() const;

    // Shows the viewer at the station's scale for an available screen area, in its middle.
    void placeIn(const QRect &available);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The picture over the whole window, the close button in its top right corner.
    void layOutControls();

    // Writes the displayed picture to exactly this name in the format the name asks for.
    // Reports a file that cannot be written in the standard error box.
    void savePictureAs(const QString &fileName);

    PictureBox *JvSpecialImage1 = nullptr;
    ClipPlayer *ClipPlayer1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QToolButton *CloseButton = nullptr; // the window has no frame: as a click into the picture
    QPushButton *FlowButton = nullptr;  // in the clip strip
    QLabel *FlowPanel = nullptr;        // the flow's lines over the picture's top left
    QFutureWatcher<analysis::FlowMeasurement> *flowWatcher_ = nullptr;
    std::optional<analysis::FlowMeasurement> flow_;
    bool flowRunning_ = false;
    QString clipPath_;
    void flowMeasured();
    void showFlowLines(const QStringList &lines);
    double factor_ = 1.0;               // the station's scale (placeIn)
    // Measured once, on the source picture (never on its negative), then corrected.
    MeasureSession *session_ = nullptr;
    KeptMeasurement kept_;
    MeasureBar *measureBar_ = nullptr;  // above the picture while the marks show
    void showMeasurement();

    QImage source_;
    QByteArray jpeg_;
    QImage displayed_;
    bool inverted_ = false;
};

// Shows a copy of a bitmap (a frozen frame, today's picture), stretched; with the slot's clip
// to play when clip names one.
// With kept, the slot's measurement as the window keeps it (see setKeptMeasurement).
void ShowPicture(const QImage &bitmap, bool withMenu, const QString &clip = QString(), KeptMeasurement kept = {});

// Shows a copy of a picture loaded from a JPEG file: its bytes as read and the pixels decoded
// from them (decoded from the bytes when null), stretched; with its clip as above.
void ShowPicture(const QByteArray &jpeg, const QImage &decoded, bool withMenu, const QString &clip = QString(),
                 KeptMeasurement kept = {});

// Shows a bitmap copy of the bitmap, stretched to 640 x 480 or centred at its own size.
void ShowBitmap(const QImage &bitmap, bool stretch, bool withMenu);
