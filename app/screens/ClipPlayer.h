// SPDX-License-Identifier: GPL-2.0-or-later
// Plays a slot's clip in a picture window: play and pause, frame by frame, loop, speed 1/4 to 1.
#pragma once

#include "platform/clip/ClipReader.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// A strip of controls that decodes a clip one frame at a time on the GUI thread (a 640 x 480
// Motion-JPEG frame takes a few milliseconds) and hands each frame out by frameShown. Playing
// waits between frames their own time in the clip, divided by the speed. Frame by frame stops
// the play; back one frame reads the clip again from its start to the frame before.
class ClipPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit ClipPlayer(QWidget *parent = nullptr);

    // Opens the clip at its first frame (shown at the first play or step). False, with error() said to the log, when it
    // cannot be read; the strip then stays disabled.
    bool open(const QString &path);
    const QString &error() const { return error_; }

    void play();
    void pause();
    bool playing() const;
    // One frame on (at the end: back to the first when looping, else it stays) or back.
    void stepForward();
    void stepBack();
    void setLooping(bool on);
    bool looping() const;
    // 0.25, 0.5 or 1; any other value takes the nearest.
    void setSpeed(double speed);
    double speed() const { return speed_; }

    // The frame shown: its index from 0 and its time in the clip.
    int frameIndex() const { return index_; }
    double frameSeconds() const { return frame_.seconds; }
    const QImage &frameImage() const { return image_; }
    // The wait before the next frame while playing, in milliseconds.
    int nextDelay_ms() const { return nextDelay_ms_; }

    // Shows the last frame whose time in the clip is at most seconds (the first frame before
    // its time); pauses. Reading on from the frame shown, or again from the start for an
    // earlier time. False when the clip cannot be read.
    bool seek(double seconds);
    // No frame follows the one shown.
    bool atEnd() const { return ended_; }
    // The clip's frame period, from its rate (1/30 s when it names none).
    double framePeriod() const;

    // A control of the window that shows the clip, at the strip's right end (the strip owns it).
    void addControl(QWidget *control);

Q_SIGNALS:
    void frameShown(const QImage &frame);
    // The play stopped at the clip's end (not looping) or on an error.
    void stopped();

private:
    // Reads the next frame into frame_; false at the end or on an error (error_ set).
    bool readNext();
    void present();
    void tick();
    void updateControls();

    venulux::clip::ClipReader reader_;
    venulux::clip::ClipFrame frame_;
    std::optional<venulux::clip::ClipFrame> ahead_; // read by seek, not shown yet
    bool ended_ = false;
    bool rewindClip();
    QImage image_;
    QString path_;
    QString error_;
    int index_ = -1;
    double speed_ = 1.0;
    int nextDelay_ms_ = 0;

    QHBoxLayout *row_ = nullptr;
    QPushButton *playButton_ = nullptr;
    QPushButton *backButton_ = nullptr;
    QPushButton *stepButton_ = nullptr;
    QCheckBox *loopBox_ = nullptr;
    QComboBox *speedBox_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QTimer *timer_ = nullptr;
};
