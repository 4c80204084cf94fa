// SPDX-License-Identifier: GPL-2.0-or-later
// The bar of a measurement under correction: its tools, Undo and Redo, Measure again, Confirm.
#pragma once

#include "app/screens/MeasureSession.h"

#include <QWidget>

class QToolButton;

// The buttons that drive one MeasureSession: the tools ApexTool, LimbTool, LoopTool and
// FindingTool (with its menu FindingKinds of the four kinds, Finding_<key>), UndoButton,
// RedoButton, RemeasureButton and ConfirmButton. The tools and Undo/Redo act on the session
// directly; Measure again and Confirm are the window's (remeasureClicked, confirmClicked), which
// knows the picture and where a confirmed measurement is kept. Lives on the GUI thread.
class MeasureBar : public QWidget
{
    Q_OBJECT
public:
    // How the buttons are laid out: one row (the viewer), or tools above and commands below
    // (a comparison pane's width).
    enum class Rows { One, Two };

    // session is borrowed and outlives the bar (both belong to the same window).
    MeasureBar(MeasureSession *session, Rows rows, QWidget *parent);

    // The buttons as the session now is: tools while it can be corrected, Undo and Redo while
    // there is a step to take, Confirm where something keeps it and not once confirmed, Measure
    // again where a kept measurement is shown.
    void refresh(const KeptMeasurement &kept);

Q_SIGNALS:
    void remeasureClicked();
    void confirmClicked();
    // Any of the bar's buttons was used: the window's Ctrl+Z and Ctrl+Y act on this side now.
    void used();

private:
    MeasureSession *session_;
    QToolButton *ApexTool = nullptr;
    QToolButton *LimbTool = nullptr;
    QToolButton *LoopTool = nullptr;
    QToolButton *FindingTool = nullptr;
    QToolButton *UndoButton = nullptr;
    QToolButton *RedoButton = nullptr;
    QToolButton *RemeasureButton = nullptr;
    QToolButton *ConfirmButton = nullptr;
};
