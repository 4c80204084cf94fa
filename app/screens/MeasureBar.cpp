// SPDX-License-Identifier: GPL-2.0-or-later
// The bar of a measurement under correction: its tools, Undo and Redo, Measure again, Confirm.
#include "app/screens/MeasureBar.h"

#include "analysis/MeasureOverlay.h"
#include "texts/uTavo_const.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

// The session is only borrowed: the bar never deletes it.
MeasureBar::MeasureBar(MeasureSession *session, Rows rows, QWidget *parent) : QWidget(parent), session_(session)
{
    setObjectName(QStringLiteral("MeasureBar"));
    setToolTip(DisplayText(sMeasureEditHelp));
    auto *column = new QVBoxLayout(this); // owned by the bar
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *tools = new QHBoxLayout;    // owned by the column
    // With one row the commands go in the same row as the tools; with two a second row is added
    // under them.
    auto *commands = rows == Rows::One ? tools : new QHBoxLayout;
    tools->setSpacing(2);
    commands->setSpacing(2);
    column->addLayout(tools);
    if (commands != tools)
        column->addLayout(commands);

    auto button = [this](QHBoxLayout *row, const char *name, const QString &text, bool checkable) {
        auto *b = new QToolButton(this); // owned by the bar
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setCheckable(checkable);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(0, 0, 0, 170); padding: 2px 3px; }"
                                        "QToolButton:checked { background: rgba(0, 120, 160, 220); }"
                                        "QToolButton:disabled { color: gray; }"));
        // Every button made here reports used on its click, so the window knows which side's bar
        // was touched last.
        connect(b, &QToolButton::clicked, this, &MeasureBar::used);
        row->addWidget(b);
        return b;
    };
    ApexTool = button(tools, "ApexTool", DisplayText(sMarkApex), true);
    LimbTool = button(tools, "LimbTool", DisplayText(sLimbWidth), true);
    LoopTool = button(tools, "LoopTool", DisplayText(sLoopWidth), true);
    FindingTool = button(tools, "FindingTool", DisplayText(sMarkFinding), true);
    // The exclusive group keeps exactly one of the four tools checked.
    auto *group = new QButtonGroup(this); // owned by the bar
    group->setExclusive(true);
    for (QToolButton *b : {ApexTool, LimbTool, LoopTool, FindingTool})
        group->addButton(b);
    // The checked button and the session's tool are set together so they agree from the start.
    ApexTool->setChecked(true);
    session_->setTool(MeasureSession::Tool::Apex);
    // FindingTool gets no click handler of its own: the session only turns to Finding when a kind
    // is picked from its menu.
    connect(ApexTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::Apex); });
    connect(LimbTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::LimbWidth); });
    connect(LoopTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::LoopWidth); });
    // The finding's kind is chosen from a small menu; the tool then marks that kind.
    auto *kinds = new QMenu(FindingTool); // owned by the button
    kinds->setObjectName(QStringLiteral("FindingKinds"));
    for (auto kind : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                      analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap}) {
        // Each entry shows the kind's mark in brackets before its display text; the action's
        // object name uses the kind's key.
        QAction *a = kinds->addAction(QStringLiteral("[%1] ").arg(QLatin1String(analysis::findingMark(kind)))
                                      + FindingDisplayText(kind));
        a->setObjectName(QStringLiteral("Finding_") + QLatin1String(analysis::findingKey(kind)));
        connect(a, &QAction::triggered, this, [this, kind] {
            // Picking from the menu is not a button click, so the button is checked and used is
            // sent here by hand.
            FindingTool->setChecked(true);
            session_->setTool(MeasureSession::Tool::Finding);
            session_->setFindingKind(kind);
            Q_EMIT used();
        });
    }
    FindingTool->setMenu(kinds);
    FindingTool->setPopupMode(QToolButton::InstantPopup);
    // One row gets a small gap between tools and commands; two rows get a stretch that keeps the
    // tools at the left.
    if (rows == Rows::One)
        commands->addSpacing(6);
    else
        tools->addStretch(1);
    UndoButton = button(commands, "UndoButton", DisplayText(sUndo), false);
    RedoButton = button(commands, "RedoButton", DisplayText(sRedo), false);
    // Undo and Redo call the session directly.
    connect(UndoButton, &QToolButton::clicked, session_, &MeasureSession::undo);
    connect(RedoButton, &QToolButton::clicked, session_, &MeasureSession::redo);
    // The stretch pushes Measure again and Confirm to the right end.
    commands->addStretch(1);
    RemeasureButton = button(commands, "RemeasureButton", DisplayText(sMeasureAgain), false);
    ConfirmButton = button(commands, "ConfirmButton", DisplayText(sConfirmMeasurement), false);
    // These two are only passed on, for the window to act on.
    connect(RemeasureButton, &QToolButton::clicked, this, &MeasureBar::remeasureClicked);
    connect(ConfirmButton, &QToolButton::clicked, this, &MeasureBar::confirmClicked);
}

void MeasureBar::refresh(const KeptMeasurement &kept)
{
    // Without an active session, or for a measurement marked not measurable, all four tools are
    // off.
    const bool measurable = session_->active() && session_->current().measurable;
    for (QToolButton *b : {ApexTool, LimbTool, LoopTool, FindingTool})
        b->setEnabled(measurable);
    UndoButton->setEnabled(session_->canUndo());
    RedoButton->setEnabled(session_->canRedo());
    // Confirm is shown only where kept has a confirm function set.
    ConfirmButton->setVisible(bool(kept.confirm));
    // Enabled while the session is active and not in the Confirmed state; a correction after
    // confirming makes it Corrected, which enables Confirm again.
    ConfirmButton->setEnabled(session_->active() && session_->state() != MeasureSession::State::Confirmed);
    // Measure again is shown only when a stored measurement is kept.
    RemeasureButton->setVisible(bool(kept.stored));
}
