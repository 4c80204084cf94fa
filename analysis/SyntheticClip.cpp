// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic clips: the still picture's skin and loops, frame by frame, with red cells and plasma
// gaps moving along the limbs at known speeds, a probe that wanders, and each frame's own noise.
#include "analysis/SyntheticClip.h"
#include "analysis/SyntheticDrawing.h"
#include "analysis/SyntheticFrame.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace analysis {
namespace {

// These are stream keys used with the picture seed, one per purpose. Loop i uses kFlowLayout +
// 7919(i+1) for its layout and kCells + 2i and kCells + 2i + 1 for its two cell trains.
enum : unsigned { kFlowLayout = 90, kCells = 100, kProbe = 95, kClock = 96 };

// The trains are sampled every half pixel, so a shift of 1 px is two samples.
constexpr double kStep_px = 0.5;      // the trains' sampling
constexpr double kTrain_um = 4000;    // far longer than any limb, so the wrap never shows

// Red cells in single file with plasma gaps: a cell lets through a fraction of the light,
// plasma nearly all of it. Values are how much of the vessel's absorption shows.
std::vector<float> cellTrain(unsigned seed, unsigned key, double umPerPixel)
{
    std::mt19937 rng = synth::stream(seed, key);
    std::uniform_real_distribution<double> uni(0, 1);
    std::exponential_distribution<double> shortGap(1 / 4.0);
    // At 1.5 µm/px this gives 4000 / 1.5 / 0.5 = 5333 samples.
    const std::size_t n = std::size_t(kTrain_um / umPerPixel / kStep_px);
    // 0.35 is the plasma level. Samples inside a cell are raised to 1 below.
    std::vector<float> raw(n, 0.35f);
    double u = 0;
    while (u < kTrain_um) {
        // Each cell is 5 to 8 µm long. In 30% of cases the gap that follows is a long one of 10 to
        // 40 µm; otherwise it is exponential with a mean of 4 µm.
        const double cell = 5 + 3 * uni(rng);
        const double gap = uni(rng) < 0.3 ? 10 + 30 * uni(rng) : shortGap(rng);
        // The std::min clamp keeps a cell's last sample inside the train when rounding would step
        // past the end.
        for (double x = u; x < u + cell && x < kTrain_um; x += umPerPixel * kStep_px)
            raw[std::min(n - 1, std::size_t(x / umPerPixel / kStep_px))] = 1.0f;
        u += cell + gap;
    }
    // Soft cell edges: a cell is a rounded disc seen edge on, over about 1.5 µm.
    const int half = std::max(1, int(std::lround(0.75 / umPerPixel / kStep_px)));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = -half; k <= half; ++k)
            sum += raw[(i + n + std::size_t(k + int(n))) % n];
        out[i] = float(sum / (2 * half + 1));
    }
    return out;
}

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    // An empty list gives 0 instead of dividing by zero.
    return v.empty() ? 0 : sum / double(v.size());
}

struct LoopPlan {
    bool arterialLeft = true;
    double arterial_um_s = 0, venous_um_s = 0;  // before pulsing or stopping
    double phase = 0;                           // of the heart beat
    double stopFrom = 0, stopFor = 0;           // s
    std::vector<float> arterial, venous;
};

} // namespace

struct SyntheticClip::Data {
    SyntheticClipOptions o;
    double upp = 1.5;
    std::vector<double> times;
    std::vector<cv::Point2d> shifts;
    // plan() is const but fills this. It builds plans in index order up to the one asked for. Each
    // plan draws only from its own key, so plan i is the same whatever order plans are asked for
    // in.
    mutable std::vector<LoopPlan> plans;  // grown on demand: the picture decides how many
    std::vector<SyntheticFlowLoop> loops;
    double beatHz = 1.1;

    const LoopPlan &plan(std::size_t n) const
    {
        while (plans.size() <= n) {
            const std::size_t i = plans.size();
            std::mt19937 rng = synth::stream(o.picture.seed, kFlowLayout + 7919u * unsigned(i + 1));
            auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
            LoopPlan p;
            p.arterialLeft = uni(0, 1) < 0.5;
            // The speed is scaled by exp(U(-ln(1+s), ln(1+s))), which puts it between v/(1+s) and
            // v(1+s). With s = 0.5 that is 0.67v to 1.5v.
            const double spread = std::log1p(std::max(0.0, o.velocitySpread));
            p.arterial_um_s = o.velocity_um_s * std::exp(uni(-spread, spread));
            // The venous limb is wider and slower.
            p.venous_um_s = p.arterial_um_s * uni(0.65, 0.95);
            p.phase = uni(0, 2 * M_PI);
            p.stopFor = uni(0.6, 1.2);
            // The stop begins 25 to 60% of the way into the time left after the stop. A clip
            // shorter than the stop starts it at 0.
            p.stopFrom = uni(0.25, 0.6) * std::max(0.0, o.seconds - p.stopFor);
            p.arterial = cellTrain(o.picture.seed, kCells + 2 * unsigned(i), upp);
            p.venous = cellTrain(o.picture.seed, kCells + 2 * unsigned(i) + 1, upp);
            plans.push_back(std::move(p));
        }
        return plans[n];
    }

    // How far the blood has moved by time t at a steady speed of 1 µm/s.
    double travelled(const LoopPlan &p, double t) const
    {
        switch (o.flow) {
        case SyntheticFlow::Pulsing: {
            const double w = 2 * M_PI * beatHz;
            // This is the integral of factor() from 0 to t: the integral of 1 + 0.5 sin(wt + φ) is
            // t - 0.5/w (cos(wt + φ) - cos φ).
            return t - 0.5 / w * (std::cos(w * t + p.phase) - std::cos(p.phase));
        }
        case SyntheticFlow::Stopping:
            return t - std::clamp(t - p.stopFrom, 0.0, p.stopFor);
        case SyntheticFlow::Reversing:
            // Inside the window the speed is -0.6 = 1 - 1.6. With stopFrom 1, stopFor 0.8 and t =
            // 2: 2 - 1.6 × 0.8 = 0.72.
            return t - 1.6 * std::clamp(t - p.stopFrom, 0.0, p.stopFor);
        case SyntheticFlow::Constant:
            break;
        }
        return t;
    }

    // The speed factor at time t (1 for a steady flow).
    double factor(const LoopPlan &p, double t) const
    {
        switch (o.flow) {
        case SyntheticFlow::Pulsing:
            return 1 + 0.5 * std::sin(2 * M_PI * beatHz * t + p.phase);
        case SyntheticFlow::Stopping:
            // These values must stay the rate of change of travelled(), or the mean speeds
            // reported for the loops would not match how far the cells move.
            return t >= p.stopFrom && t < p.stopFrom + p.stopFor ? 0 : 1;
        case SyntheticFlow::Reversing:
            return t >= p.stopFrom && t < p.stopFrom + p.stopFor ? -0.6 : 1;
        case SyntheticFlow::Constant:
            break;
        }
        return 1;
    }

    synth::LoopCells cellsAt(std::size_t n, double t) const
    {
        const LoopPlan &p = plan(n);
        synth::LoopCells c;
        c.arterial = &p.arterial;
        c.venous = &p.venous;
        c.arterialLeft = p.arterialLeft;
        c.step_px = kStep_px;
        const double moved = travelled(p, t);
        // Distance moved in µm, divided by the scale. A steady 600 µm/s at t = 0.5 s covers 300
        // µm, which is 200 px at 1.5 µm/px.
        c.arterialMoved_px = p.arterial_um_s * moved / upp;
        c.venousMoved_px = p.venous_um_s * moved / upp;
        return c;
    }
};

SyntheticClip::SyntheticClip(const SyntheticClipOptions &options)
    : d(std::make_unique<Data>())
{
    d->o = options;
    d->upp = options.picture.umPerPixel > 0 ? options.picture.umPerPixel : 1.5;
    const double fps = std::clamp(options.framesPerSecond, 1.0, 1000.0);
    // 2 s at 30 fps gives 60 frames. A zero or negative length still gives one frame.
    const int count = std::max(1, int(std::lround(std::max(0.0, options.seconds) * fps)));

    std::mt19937 clock = synth::stream(options.picture.seed, kClock);
    std::mt19937 probe = synth::stream(options.picture.seed, kProbe);
    std::normal_distribution<double> step(0, 1);
    std::uniform_real_distribution<double> late(-1, 1);
    const double reach_px = std::max(0.0, options.jitter_um) / d->upp;
    cv::Point2d at(0, 0), velocity(0, 0);
    for (int i = 0; i < count; ++i) {
        double t = i / fps;
        // Frame 0 stays at 0. Later frames move by at most 0.45 of an interval, so two neighbours
        // always keep at least a tenth of an interval between them and the times keep increasing.
        if (i > 0)
            t += std::clamp(options.timeJitter, 0.0, 0.45) * late(clock) / fps;
        d->times.push_back(t);
        // The shift is stored before it is updated, so frame 0 is never shifted.
        d->shifts.push_back(at);
        if (reach_px > 0) {
            // A hand's tremor: a drift that turns, pulled back toward where the probe was set.
            velocity = 0.8 * velocity + 0.25 * reach_px * cv::Point2d(step(probe), step(probe)) - 0.05 * at;
            at += velocity;
            const double r = std::hypot(at.x, at.y);
            if (r > reach_px)
                at *= reach_px / r;
        }
    }

    std::vector<std::size_t> planOf;
    synth::FrameState state;
    // This first synthesis only learns which plan drives each loop: planOf[i] is read below as
    // loop i's plan index.
    state.cellsOf = [this](std::size_t n) { return d->cellsAt(n, 0); };
    state.plans = &planOf;
    const SyntheticPicture first = synth::synthesize(options.picture, &state);
    for (std::size_t i = 0; i < first.loops.size(); ++i) {
        const SyntheticLoop &l = first.loops[i];
        const LoopPlan &p = d->plan(planOf[i]);
        std::vector<double> a, v;
        for (double t : d->times) {
            // The per-frame speeds are averaged into the loop's reported speed. Frames inside a
            // stop add 0, and frames inside a reversal add -0.6 times the speed.
            a.push_back(p.arterial_um_s * d->factor(p, t));
            v.push_back(p.venous_um_s * d->factor(p, t));
        }
        SyntheticFlowLoop f;
        f.apex = l.apex;
        f.counted = l.counted;
        f.row = l.row;
        f.arterialLeft = p.arterialLeft;
        f.arterial_um_s = mean(a);
        f.venous_um_s = mean(v);
        f.stops = options.flow == SyntheticFlow::Stopping;
        f.reverses = options.flow == SyntheticFlow::Reversing;
        d->loops.push_back(f);
    }
}

SyntheticClip::~SyntheticClip() = default;

int SyntheticClip::frameCount() const { return int(d->times.size()); }

// at() throws std::out_of_range for a frame outside the clip.
double SyntheticClip::frameTime(int frame) const { return d->times.at(std::size_t(frame)); }

QPointF SyntheticClip::probeShift(int frame) const
{
    const cv::Point2d s = d->shifts.at(std::size_t(frame));
    return {s.x, s.y};
}

QImage SyntheticClip::frame(int frame) const
{
    const double t = frameTime(frame);
    synth::FrameState state;
    state.shift_px = d->shifts.at(std::size_t(frame));
    state.frame = unsigned(frame);
    // Each frame is synthesized again from the same picture options, with that frame's probe
    // shift, its number and the cells at its time.
    state.cellsOf = [this, t](std::size_t n) { return d->cellsAt(n, t); };
    return synth::synthesize(d->o.picture, &state).image;
}

const std::vector<SyntheticFlowLoop> &SyntheticClip::loops() const { return d->loops; }

double SyntheticClip::umPerPixel() const { return d->upp; }

bool SyntheticClipFrames::next(FlowFrame &frame)
{
    if (next_ >= clip_.frameCount())
        return false;
    // The image is kept as a member so that frame.rgb stays valid until the next call replaces it.
    current_ = clip_.frame(next_);
    frame.width = current_.width();
    frame.height = current_.height();
    frame.rgb = current_.constBits();
    frame.stride = current_.bytesPerLine();
    frame.seconds = clip_.frameTime(next_);
    ++next_;
    return true;
}

bool SyntheticClipFrames::rewind()
{
    // Frames are made on demand, so rewinding only resets the counter.
    next_ = 0;
    return true;
}

} // namespace analysis
