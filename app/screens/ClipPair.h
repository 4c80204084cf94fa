// SPDX-License-Identifier: GPL-2.0-or-later
// Two clips played side by side, in step: one clock drives both.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>

class ClipPlayer;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// A strip of controls (play/pause, one step back or on, loop, speed ¼, ½ or 1) over one clock
// in seconds from each clip's start: each clip shows its last frame at or before that time, so
// clips of different rates or lengths stay in step. A step is the shorter frame period of the
// two. The play ends when both clips have shown their last frame (or starts again, looping).
class ClipPair : public QWidget
{
    Q_OBJECT
public:
    explicit ClipPair(QWidget *parent = nullptr);

    // Opens both clips at their first frame; false when either cannot be read.
    bool open(const QString &left, const QString &right);

    void play();
    void pause();
    bool playing() const;
    void stepForward();
    void stepBack();
    void setLooping(bool on);
    bool looping() const;
    void setSpeed(double speed); // 0.25, 0.5 or 1; any other value takes the nearest
    double speed() const { return speed_; }

    double clock() const { return clock_; }
    ClipPlayer *player(int side) const { return players_[side == 0 ? 0 : 1]; }

Q_SIGNALS:
    void frameShown(int side, const QImage &frame);

private:
    void showAt(double seconds);
    bool pastTheEnd() const;
    void tick();
    void updateControls();

    ClipPlayer *players_[2] = {};
    double clock_ = 0;
    double startClock_ = 0; // the clock when the play (re)started
    double speed_ = 1.0;
    QElapsedTimer wall_;

    QPushButton *playButton_ = nullptr;
    QPushButton *backButton_ = nullptr;
    QPushButton *stepButton_ = nullptr;
    QCheckBox *loopBox_ = nullptr;
    QComboBox *speedBox_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QTimer *timer_ = nullptr;
};
