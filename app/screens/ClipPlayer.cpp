// SPDX-License-Identifier: GPL-2.0-or-later
// Plays a slot's clip in a picture window: play and pause, frame by frame, loop, speed 1/4 to 1.
#include "app/screens/ClipPlayer.h"

#include "texts/uTavo_const.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// Messages of info level and above are on for this category unless the logging rules change that.
Q_LOGGING_CATEGORY(lcPlayer, "venulux.screens", QtInfoMsg)

constexpr double kSpeeds[] = {0.25, 0.5, 1.0};
const QString kPlay = QStringLiteral("\u25B6");
const QString kPause = QStringLiteral("\u275A\u275A");
} // namespace

ClipPlayer::ClipPlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ClipPlayer1"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // A mostly opaque black with white text keeps the strip readable over a picture.
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 200));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    // row_ is kept so addControl can append the window's own controls at the strip's end later.
    auto *row = row_ = new QHBoxLayout(this); // owned by the strip
    row->setContentsMargins(6, 2, 6, 2);
    auto makeButton = [this, row](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this); // owned by the strip
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(40);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    backButton_ = makeButton("ClipBack", QStringLiteral("\u25C0|"));
    playButton_ = makeButton("ClipPlay", kPlay);
    stepButton_ = makeButton("ClipStep", QStringLiteral("|\u25B6"));
    loopBox_ = new QCheckBox(DisplayText(sLoop), this);
    loopBox_->setObjectName(QStringLiteral("ClipLoop"));
    // The check box gets the strip's palette too, so its label is drawn white.
    loopBox_->setPalette(pal);
    row->addWidget(loopBox_);
    speedBox_ = new QComboBox(this);
    speedBox_->setObjectName(QStringLiteral("ClipSpeed"));
    speedBox_->addItems({QStringLiteral("\u00BC \u00D7"), QStringLiteral("\u00BD \u00D7"), QStringLiteral("1 \u00D7")});
    speedBox_->setCurrentIndex(2);
    row->addWidget(speedBox_);
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("ClipTime"));
    row->addWidget(timeLabel_, 1);

    timer_ = new QTimer(this);
    // Single shot: each tick starts the timer again with the wait that frame needs, so the gaps
    // follow the clip's own timing rather than a fixed interval.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ClipPlayer::tick);
    connect(playButton_, &QPushButton::clicked, this, [this] { playing() ? pause() : play(); });
    connect(stepButton_, &QPushButton::clicked, this, &ClipPlayer::stepForward);
    connect(backButton_, &QPushButton::clicked, this, &ClipPlayer::stepBack);
    connect(speedBox_, &QComboBox::activated, this, [this](int i) { setSpeed(kSpeeds[std::clamp(i, 0, 2)]); });
    setEnabled(false);
}

bool ClipPlayer::open(const QString &path)
{
    pause();
    path_ = path;
    // An index of -1 means no frame is read; the first readNext makes it 0.
    index_ = -1;
    ahead_.reset();
    ended_ = false;
    // Reading the first frame here makes a clip that yields no frame fail to open, as well as one
    // the reader cannot open.
    if (!reader_.open(QFile::encodeName(path).toStdString(), true) || !readNext()) {
        error_ = QString::fromStdString(reader_.error());
        qCWarning(lcPlayer) << path << "cannot be played:" << error_;
        setEnabled(false);
        return false;
    }
    error_.clear();
    setEnabled(true);
    // The window keeps its still picture until the clip is played or stepped.
    updateControls();
    return true;
}

bool ClipPlayer::rewindClip()
{
    // The read-ahead frame and the end flag belong to the old reading position, so both are
    // dropped with the rewind.
    ahead_.reset();
    ended_ = false;
    return reader_.rewind();
}

bool ClipPlayer::readNext()
{
    // A frame that seek read ahead is taken first, so it is not skipped by reading past it.
    if (ahead_) {
        frame_ = std::move(*ahead_);
        ahead_.reset();
    } else if (!reader_.next(frame_)) {
        ended_ = true;
        if (!reader_.error().empty())
            error_ = QString::fromStdString(reader_.error());
        return false;
    }
    ++index_;
    // A QImage built on a buffer only points into it; the copy gives image_ its own pixels, so
    // reading the next frame into frame_ cannot change the picture shown.
    image_ = QImage(frame_.rgb.data(), frame_.width, frame_.height, frame_.width * 3, QImage::Format_RGB888).copy();
    return true;
}

void ClipPlayer::present()
{
    updateControls();
    Q_EMIT frameShown(image_);
}

void ClipPlayer::updateControls()
{
    playButton_->setText(playing() ? kPause : kPlay);
    timeLabel_->setText(QStringLiteral("%1 s  #%2").arg(frame_.seconds, 0, 'f', 2).arg(index_ + 1));
}

bool ClipPlayer::playing() const
{
    return timer_->isActive();
}

void ClipPlayer::play()
{
    // A clip that was never opened has no frame, so play does nothing.
    if (index_ < 0 || playing())
        return;
    nextDelay_ms_ = 0;
    // A zero wait makes the first tick come from the event loop at once.
    timer_->start(0);
    updateControls();
}

void ClipPlayer::pause()
{
    timer_->stop();
    updateControls();
}

void ClipPlayer::tick()
{
    // The time of the frame shown until now, to measure the gap to the one read next.
    const double shown = frame_.seconds;
    if (!readNext()) {
        // At the end: round again when looping, else stay on the last frame.
        if (!error_.isEmpty() || !looping() || !rewindClip() || (index_ = -1, !readNext())) {
            if (!error_.isEmpty())
                qCWarning(lcPlayer) << path_ << "stopped:" << error_;
            updateControls();
            Q_EMIT stopped();
            return;
        }
        // No gap is measured across the wrap, so the following tick comes at once.
        nextDelay_ms_ = 0;
    } else {
        // Frames at 1.00 s and 1.04 s at speed 0.5 give 0.04 × 1000 / 0.5 = 80 ms; the max keeps a
        // time that goes backwards at 0 ms.
        nextDelay_ms_ = int(std::lround(std::max(0.0, frame_.seconds - shown) * 1000 / speed_));
    }
    // This frame stays for its own time, then the next one comes (started first, so that the
    // strip shows the pause button while playing).
    timer_->start(nextDelay_ms_);
    present();
}

void ClipPlayer::stepForward()
{
    pause();
    if (readNext()) {
        present();
    } else if (error_.isEmpty() && looping() && rewindClip()) {
        index_ = -1;
        if (readNext())
            present();
    }
}

void ClipPlayer::stepBack()
{
    pause();
    // Already at the first frame, or with none, there is nothing to step back to.
    if (index_ <= 0)
        return;
    const int target = index_ - 1;
    if (!rewindClip())
        return;
    index_ = -1;
    // The clip is read again from its start up to the target, so a step back costs more the
    // further into the clip it is; a failed read stops early and shows the frame reached.
    while (index_ < target && readNext()) {
    }
    present();
}

bool ClipPlayer::seek(double seconds)
{
    pause();
    // Frame times come in whole milliseconds (Matroska's), a clock in fractions of them.
    constexpr double kSlack = 0.0005;
    // A time before the frame shown can only be reached by reading from the start again; the frame
    // shown at 2.00 s and a seek to 1.50 s rewinds.
    if (index_ >= 0 && frame_.seconds > seconds + kSlack) {
        if (!rewindClip())
            return false;
        index_ = -1;
    }
    // After a rewind, or before anything was read, the first frame is shown even when seconds
    // comes before its time.
    if (index_ < 0 && !readNext())
        return false;
    // On while the following frame is due; only the frame shown is turned into a picture.
    bool moved = false;
    while (!ended_) {
        // A frame read here and not yet due stays in ahead_, so the next seek or readNext uses it
        // instead of reading it a second time.
        if (!ahead_) {
            venulux::clip::ClipFrame next;
            if (!reader_.next(next)) {
                ended_ = true;
                if (!reader_.error().empty())
                    error_ = QString::fromStdString(reader_.error());
                break;
            }
            ahead_ = std::move(next);
        }
        // The slack lets a clock of 0.0399 s count a frame stamped 0.040 s as due.
        if (ahead_->seconds > seconds + kSlack)
            break;
        frame_ = std::move(*ahead_);
        ahead_.reset();
        ++index_;
        moved = true;
    }
    // Only the last frame reached is turned into a picture, once, after the loop.
    if (moved)
        image_ = QImage(frame_.rgb.data(), frame_.width, frame_.height, frame_.width * 3, QImage::Format_RGB888).copy();
    // frameShown goes out even when no frame was passed, so the window always has the frame for
    // this time.
    present();
    return true;
}

double ClipPlayer::framePeriod() const
{
    const double fps = reader_.framesPerSecond();
    // A reader that gives no rate falls back to 30 frames a second.
    return fps > 0 ? 1.0 / fps : 1.0 / 30;
}

void ClipPlayer::addControl(QWidget *control)
{
    control->setParent(this);
    row_->addWidget(control);
}

void ClipPlayer::setLooping(bool on)
{
    loopBox_->setChecked(on);
}

bool ClipPlayer::looping() const
{
    return loopBox_->isChecked();
}

void ClipPlayer::setSpeed(double speed)
{
    int best = 0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(kSpeeds[i] - speed) < std::abs(kSpeeds[best] - speed))
            best = i;
    // A new speed needs no rebasing here: it only changes the wait worked out at the next tick.
    speed_ = kSpeeds[best];
    speedBox_->setCurrentIndex(best);
}
