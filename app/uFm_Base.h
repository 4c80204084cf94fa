// SPDX-License-Identifier: GPL-2.0-or-later
// The base window of the station's secondary windows: colour, font, centred, frees itself on close.
#pragma once

#include <QWidget>

class TFm_Base : public QWidget
{
    Q_OBJECT
public:
    explicit TFm_Base(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // Centres the window on the screen it is on (or the primary one).
    void centreOnScreen();

protected:
    virtual void FormCreate() {}
    virtual void FormShow() {}
    void showEvent(QShowEvent *event) override;
};
