// SPDX-License-Identifier: GPL-2.0-or-later
// Two clips played side by side, in step: one clock drives both.
#include "app/screens/ClipPair.h"

#include "app/screens/ClipPlayer.h"
#include "texts/uTavo_const.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// Kept in the same order as the speed box's items (¼, ½, 1), so a box index picks its speed and
// setSpeed's chosen index sets the box back.
constexpr double kSpeeds[] = {0.25, 0.5, 1.0};
const QString kPlay = QStringLiteral("\u25B6");
const QString kPause = QStringLiteral("\u275A\u275A");
} // namespace

// The strip starts disabled and is only enabled by a successful open, so its buttons do nothing
// before both clips are read.
ClipPair::ClipPair(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ClipPair1"));
    auto *row = new QHBoxLayout(this); // owned by the strip
    row->setContentsMargins(0, 0, 0, 0);
    auto makeButton = [this, row](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this); // owned by the strip
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(40);
        b->setFocusPolicy(Qt::NoFocus); // Escape stays the window's
        row->addWidget(b);
        return b;
    };
    backButton_ = makeButton("PairBack", QStringLiteral("\u25C0|"));
    playButton_ = makeButton("PairPlay", kPlay);
    stepButton_ = makeButton("PairStep", QStringLiteral("|\u25B6"));
    loopBox_ = new QCheckBox(DisplayText(sLoop), this);
    loopBox_->setObjectName(QStringLiteral("PairLoop"));
    loopBox_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(loopBox_);
    speedBox_ = new QComboBox(this);
    speedBox_->setObjectName(QStringLiteral("PairSpeed"));
    speedBox_->setFocusPolicy(Qt::NoFocus);
    speedBox_->addItems({QStringLiteral("\u00BC \u00D7"), QStringLiteral("\u00BD \u00D7"), QStringLiteral("1 \u00D7")});
    speedBox_->setCurrentIndex(2);
    row->addWidget(speedBox_);
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("PairTime"));
    row->addWidget(timeLabel_, 1);

    // The two decoders; their own strips stay hidden, this one drives them.
    for (int side = 0; side < 2; ++side) {
        // Each player decodes one side; its frameShown is sent on with the side 0 or 1, so the
        // window knows which pane gets the frame.
        players_[side] = new ClipPlayer(this); // owned by the strip
        players_[side]->hide();
        connect(players_[side], &ClipPlayer::frameShown, this, [this, side](const QImage &frame) { Q_EMIT frameShown(side, frame); });
    }

    timer_ = new QTimer(this);
    // The clock is worked out from wall time on each tick, not by adding 10 ms, so the interval
    // only sets how often the players are checked; a late tick shows the right frame.
    timer_->setInterval(10);
    connect(timer_, &QTimer::timeout, this, &ClipPair::tick);
    connect(playButton_, &QPushButton::clicked, this, [this] { playing() ? pause() : play(); });
    connect(stepButton_, &QPushButton::clicked, this, &ClipPair::stepForward);
    connect(backButton_, &QPushButton::clicked, this, &ClipPair::stepBack);
    // The clamp keeps any index the box reports within the three speeds.
    connect(speedBox_, &QComboBox::activated, this, [this](int i) { setSpeed(kSpeeds[std::clamp(i, 0, 2)]); });
    setEnabled(false);
}

bool ClipPair::open(const QString &left, const QString &right)
{
    // Stops the clock first so no tick seeks the players while they are being reopened.
    pause();
    clock_ = 0;
    // The && stops at the first failure: when the left clip cannot be read, the right one is not
    // opened at all.
    const bool ok = players_[0]->open(left) && players_[1]->open(right);
    setEnabled(ok);
    // Shows the clock of 0.00 s and the play symbol, whether or not opening worked.
    updateControls();
    return ok;
}

bool ClipPair::playing() const
{
    return timer_->isActive();
}

void ClipPair::play()
{
    if (!isEnabled() || playing())
        return;
    // Play after the end starts over rather than stopping again on the very next tick.
    if (pastTheEnd())
        clock_ = 0; // played out: from the start again
    // startClock_ and wall_ are set together: every tick measures the clock from this pair.
    startClock_ = clock_;
    wall_.start();
    timer_->start();
    // Shows the frame at the clock at once instead of waiting for the first tick; the timer is
    // started first so the button already reads pause.
    showAt(clock_);
}

void ClipPair::pause()
{
    timer_->stop();
    updateControls();
}

bool ClipPair::pastTheEnd() const
{
    // Both show their last frame, and its time is over.
    for (ClipPlayer *p : players_)
        if (!p->atEnd() || clock_ < p->frameSeconds() + p->framePeriod() - 1e-6)
            return false;
    return true;
}

void ClipPair::tick()
{
    // With startClock_ 1.0, 2000 ms elapsed and speed 0.5, the clock is 1.0 + 2.0 × 0.5 = 2.0 s.
    clock_ = startClock_ + wall_.elapsed() / 1000.0 * speed_;
    showAt(clock_);
    if (!pastTheEnd())
        return;
    if (looping()) {
        // Looping restarts both the clock and the wall timer, so the next tick counts from zero
        // again.
        clock_ = startClock_ = 0;
        wall_.restart();
        showAt(0);
    } else {
        pause();
    }
}

void ClipPair::showAt(double seconds)
{
    for (ClipPlayer *p : players_)
        p->seek(seconds);
    updateControls();
}

void ClipPair::stepForward()
{
    if (!isEnabled())
        return;
    pause();
    // For clips at 25 and 30 fps a step is 1/30 s: the faster clip moves on each step, the slower
    // one now and then stays on its frame.
    clock_ += std::min(players_[0]->framePeriod(), players_[1]->framePeriod());
    showAt(clock_);
    // A step past the end wraps to the start only when looping; otherwise the clips stay on their
    // last frames.
    if (pastTheEnd() && looping()) {
        clock_ = 0;
        showAt(0);
    }
}

void ClipPair::stepBack()
{
    if (!isEnabled())
        return;
    pause();
    // Stepping back stops at 0 s rather than going negative.
    clock_ = std::max(0.0, clock_ - std::min(players_[0]->framePeriod(), players_[1]->framePeriod()));
    showAt(clock_);
}

void ClipPair::setLooping(bool on)
{
    loopBox_->setChecked(on);
}

bool ClipPair::looping() const
{
    return loopBox_->isChecked();
}

void ClipPair::setSpeed(double speed)
{
    // Takes the nearest of the three speeds; a strict < keeps the lower one on a tie, so 0.7 gives
    // 0.5 and 0.375 gives 0.25.
    int best = 0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(kSpeeds[i] - speed) < std::abs(kSpeeds[best] - speed))
            best = i;
    // The clock goes on from where it is at the new speed.
    if (playing()) {
        // Rebasing here keeps the time already played at the old speed; without it the whole
        // elapsed time would be rescaled and the clock would jump.
        startClock_ = clock_;
        wall_.restart();
    }
    speed_ = kSpeeds[best];
    speedBox_->setCurrentIndex(best);
}

void ClipPair::updateControls()
{
    playButton_->setText(playing() ? kPause : kPlay);
    // The clock with two decimals, e.g. "1.25 s".
    timeLabel_->setText(QStringLiteral("%1 s").arg(clock_, 0, 'f', 2));
}
