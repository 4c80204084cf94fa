// SPDX-License-Identifier: GPL-2.0-or-later
// The red cells' velocity in the loops of a clip.
//
// - Hold still: every frame is registered to the first, then again to the clip's mean picture,
//   by cross-correlation of the green channel (where blood absorbs most) band-passed between
//   the cells' size and the lamp's fall-off; what a shift cannot explain (a turn, a squeeze, a
//   smear) is read off tiles of the registered frames, and a clip that moves beyond either
//   limit is refused rather than measured.
// - The loops are found on the mean of the registered frames: a long exposure in which the
//   moving cells fill the vessels evenly.
// - Along each limb's centre line a space-time diagram (one row per frame) shows every cell
//   and plasma gap as a streak whose slope is the velocity. The slope is read by correlating
//   rows 1, 2, 4 and 8 frames apart at the displacement each candidate velocity predicts
//   (time from the frames' own times): a true velocity lines up at every distance, an echo of
//   the cells' spacing does not. Standing structure (the vessel's wall, a fixed speck) is taken
//   out first, as each position's mean over the clip.
// - The clip is read in windows of a fifth of a second, so that a pulse, a stop or a reversal
//   shows (and a pulse's fast and slow phases each get their own reading);
//   a limb's velocity is the mean over its windows, its time mean.
#include "analysis/FlowMeasure.h"
#include "analysis/AnalysisLog.h"
#include "analysis/Median.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {
namespace {

constexpr int kMinFrames = 10;
constexpr double kMaxResidual_um = 3.0;    // registered frames may still disagree this much locally
constexpr double kMaxProbeShare = 0.25;    // of the shorter side: beyond it the loops leave the view
constexpr double kMinRegistration = 6;     // the correlation's peak in its spreads: below, not a shift
constexpr double kMinTileStrength = 5;     // the same for a tile: below, the tile has no say
constexpr double kMinVelocity_um_s = 15;
constexpr double kMaxVelocity_um_s = 8000;
constexpr double kWindow_s = 0.2;
constexpr double kMinWindowScore = 0.25;  // the streaks' correlation a window must reach
constexpr double kMinConfidence = 0.25;
constexpr double kSkipApex_um = 8;         // the arc's own cells belong to both limbs
constexpr double kMinLimb_um = 40;
const int kPairSteps[] = {1, 2, 4, 8};

cv::Mat greenOf(const FlowFrame &f)
{
    cv::Mat g(f.height, f.width, CV_8U);
    for (int y = 0; y < f.height; ++y) {
        const std::uint8_t *src = f.rgb + y * f.stride + 1;
        std::uint8_t *dst = g.ptr<std::uint8_t>(y);
        for (int x = 0; x < f.width; ++x)
            dst[x] = src[3 * x];
    }
    return g;
}

// Registration works on green at most 320 pixels wide, band-passed: finer than a cell's
// size out (the cells move; what registers is the skin and the vessels' course), coarser than
// the lamp's fall-off out. Plain cross-correlation, not phase correlation: whitening the
// spectrum would hand the peak to the moving cells and the noise.
struct Registrar {
    double scale = 1;
    double fine_px = 2, coarse_px = 10;  // working pixels
    cv::Mat window;
    cv::Mat refSpectrum;

    void setUp(int width, double umPerPixel)
    {
        scale = std::min(1.0, 320.0 / width);
        const double upp = umPerPixel / scale;
        fine_px = std::max(1.0, 5.0 / upp);
        coarse_px = std::max(3 * fine_px, 30.0 / upp);
    }

    cv::Mat prepare(const cv::Mat &green) const
    {
        cv::Mat small, f, fine, coarse;
        if (scale < 1)
            cv::resize(green, small, cv::Size(), scale, scale, cv::INTER_AREA);
        else
            small = green;
        small.convertTo(f, CV_32F);
        cv::GaussianBlur(f, fine, cv::Size(), fine_px);
        cv::GaussianBlur(f, coarse, cv::Size(), coarse_px);
        return fine - coarse;
    }

    void setReference(const cv::Mat &prepared)
    {
        cv::createHanningWindow(window, prepared.size(), CV_32F);
        cv::dft(prepared.mul(window), refSpectrum, cv::DFT_COMPLEX_OUTPUT);
    }

    // How far the picture moved against the reference (working pixels), and the correlation's
    // peak against its spread (a shift explains the frame when it stands far out). Two steps:
    // the window's edge pulls a large shift toward none, so the frame is first moved back by
    // what the first step found and the rest is measured again.
    cv::Point2d shiftOf(const cv::Mat &prepared, double &strength) const
    {
        const cv::Point2d coarse = peakShift(refSpectrum, prepared.mul(window), strength);
        if (std::hypot(coarse.x, coarse.y) < 0.5)
            return coarse;
        cv::Mat back;
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, -coarse.x, 0, 1, -coarse.y);
        cv::warpAffine(prepared, back, move, prepared.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        double fineStrength = 0;
        const cv::Point2d rest = peakShift(refSpectrum, back.mul(window), fineStrength);
        return coarse + rest;
    }

    static cv::Point2d peakShift(const cv::Mat &refSpectrum, const cv::Mat &windowed, double &strength)
    {
        cv::Mat spectrum, product, corr;
        cv::dft(windowed, spectrum, cv::DFT_COMPLEX_OUTPUT);
        cv::mulSpectrums(spectrum, refSpectrum, product, 0, true);
        cv::idft(product, corr, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        cv::Point at;
        double peak = 0;
        cv::minMaxLoc(corr, nullptr, &peak, nullptr, &at);
        cv::Scalar mean, spread;
        cv::meanStdDev(corr, mean, spread);
        strength = spread[0] > 0 ? (peak - mean[0]) / spread[0] : 0;
        const int W = corr.cols, H = corr.rows;
        auto c = [&](int x, int y) { return double(corr.at<float>((y + H) % H, (x + W) % W)); };
        auto vertex = [](double a, double b, double d) {
            const double den = a - 2 * b + d;
            return den < 0 ? std::clamp(0.5 * (a - d) / den, -0.5, 0.5) : 0.0;
        };
        double x = at.x + vertex(c(at.x - 1, at.y), c(at.x, at.y), c(at.x + 1, at.y));
        double y = at.y + vertex(c(at.x, at.y - 1), c(at.x, at.y), c(at.x, at.y + 1));
        if (x > W / 2.0)
            x -= W;
        if (y > H / 2.0)
            y -= H;
        return {x, y};
    }
};

// The largest local mismatch left in a registered frame (working pixels): tiles of it against
// the first frame's.
double residualOf(const cv::Mat &ref, const cv::Mat &moved)
{
    const int tiles = 2;
    const int tw = ref.cols / tiles, th = ref.rows / tiles;
    if (tw < 24 || th < 24)
        return 0;
    cv::Mat window;
    cv::createHanningWindow(window, cv::Size(tw, th), CV_32F);
    std::vector<double> off;
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles; ++tx) {
            const cv::Rect r(tx * tw, ty * th, tw, th);
            cv::Mat refSpectrum;
            cv::dft(ref(r).mul(window), refSpectrum, cv::DFT_COMPLEX_OUTPUT);
            double strength = 0;
            const cv::Point2d s = Registrar::peakShift(refSpectrum, moved(r).mul(window), strength);
            if (strength > kMinTileStrength)
                off.push_back(std::hypot(s.x, s.y));
        }
    if (off.size() < 3)
        return 0;
    // The median: a turn or a squeeze moves most tiles, a tile of passing cells or without
    // texture does not decide.
    return median(off);
}

// A limb's centre line at one-pixel steps, with the unit normal at each point.
struct Track {
    std::vector<cv::Point2f> at, normal;
};

Track trackOf(const std::vector<QPointF> &line, double skip_px)
{
    Track t;
    if (line.size() < 2)
        return t;
    double along = 0, next = skip_px;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const cv::Point2d a(line[i - 1].x(), line[i - 1].y()), b(line[i].x(), line[i].y());
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len <= 0)
            continue;
        const cv::Point2d dir = (b - a) / len;
        while (next <= along + len) {
            const cv::Point2d p = a + (next - along) * dir;
            t.at.emplace_back(float(p.x), float(p.y));
            t.normal.emplace_back(float(-dir.y), float(dir.x));
            next += 1;
        }
        along += len;
    }
    return t;
}

float sampleAt(const cv::Mat &g, float x, float y)
{
    if (x < 0 || y < 0 || x > g.cols - 1.001f || y > g.rows - 1.001f)
        return -1;
    const int x0 = int(x), y0 = int(y);
    const float fx = x - float(x0), fy = y - float(y0);
    const std::uint8_t *r0 = g.ptr<std::uint8_t>(y0), *r1 = g.ptr<std::uint8_t>(y0 + 1);
    return (1 - fy) * ((1 - fx) * float(r0[x0]) + fx * float(r0[x0 + 1]))
         + fy * ((1 - fx) * float(r1[x0]) + fx * float(r1[x0 + 1]));
}

// One row of a limb's space-time diagram: the green along the track, averaged across the
// vessel's middle half. False where the track leaves the frame.
bool sampleRow(const cv::Mat &green, const Track &t, double halfSpan, cv::Point2d shift, float *row)
{
    const float offs[] = {-float(halfSpan), 0.f, float(halfSpan)};
    for (std::size_t s = 0; s < t.at.size(); ++s) {
        float sum = 0;
        for (float o : offs) {
            const float v = sampleAt(green, t.at[s].x + float(shift.x) + o * t.normal[s].x,
                                     t.at[s].y + float(shift.y) + o * t.normal[s].y);
            if (v < 0)
                return false;
            sum += v;
        }
        row[s] = sum / 3;
    }
    return true;
}

// Normalised correlation of two rows at integer displacements -maxLag..maxLag (b against a:
// a cell at s in a is at s + lag in b).
void correlate(const float *a, const float *b, int n, int maxLag, int minOverlap, std::vector<float> &out)
{
    out.assign(std::size_t(2 * maxLag + 1), 0.f);
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        const int from = std::max(0, -lag), to = std::min(n, n - lag);
        if (to - from < minOverlap)
            continue;
        float ab = 0, aa = 0, bb = 0;
        for (int s = from; s < to; ++s) {
            const float x = a[s], y = b[s + lag];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        out[std::size_t(lag + maxLag)] = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.f;
    }
}

struct Pair {
    int first = 0, step = 0;
    double dt = 0;
    int maxLag = 0;
    std::vector<float> corr;

    // The correlation at a displacement of lag pixels; false outside what was computed.
    bool at(double lag, float &value) const
    {
        if (std::abs(lag) > maxLag - 0.001 || corr.empty())
            return false;
        const double i = lag + maxLag;
        const int i0 = int(i);
        const double f = i - i0;
        value = float((1 - f) * corr[std::size_t(i0)] + f * corr[std::size_t(std::min(i0 + 1, 2 * maxLag))]);
        return true;
    }
};

struct WindowReading {
    bool valid = false;
    double velocity = 0;  // px/s along the track, signed
    double score = 0;
};

struct LimbReading {
    bool measured = false;
    double velocity = 0;  // px/s, signed: > 0 away from the apex
    double confidence = 0;
    double stoppedShare = 0, reversedShare = 0;
};

// The velocity in a limb's space-time diagram (rows: frames at times t; columns: positions).
LimbReading readDiagram(cv::Mat1f k, const std::vector<double> &t, double umPerPixel)
{
    LimbReading out;
    const int T = k.rows, L = k.cols;
    // Standing structure out: each position's mean over the clip, then each row's mean
    // (the lamp's flicker, the camera's exposure).
    cv::Mat1f colMean;
    cv::reduce(k, colMean, 0, cv::REDUCE_AVG);
    for (int i = 0; i < T; ++i) {
        float *r = k.ptr<float>(i);
        double m = 0;
        for (int s = 0; s < L; ++s)
            m += r[s] -= colMean(0, s);
        m /= L;
        for (int s = 0; s < L; ++s)
            r[s] -= float(m);
    }

    const int minOverlap = std::max(10, int(0.3 * L));
    const double vMax = kMaxVelocity_um_s / umPerPixel, vMin = kMinVelocity_um_s / umPerPixel;
    std::vector<Pair> pairs;
    for (int step : kPairSteps)
        for (int i = 0; i + step < T; ++i) {
            Pair p;
            p.first = i;
            p.step = step;
            p.dt = t[std::size_t(i + step)] - t[std::size_t(i)];
            if (!(p.dt > 0))
                continue;
            p.maxLag = std::min(L - minOverlap, int(std::ceil(vMax * p.dt)) + 1);
            if (p.maxLag < 1)
                continue;
            correlate(k.ptr<float>(i), k.ptr<float>(i + step), L, p.maxLag, minOverlap, p.corr);
            pairs.push_back(std::move(p));
        }
    if (pairs.empty())
        return out;

    // Candidate velocities: none, and either way from vMin to vMax in 2.5 % steps.
    std::vector<double> cand{0.0};
    for (double v = vMin; v <= vMax; v *= 1.025) {
        cand.push_back(v);
        cand.push_back(-v);
    }
    std::sort(cand.begin(), cand.end());

    const double clip = t.back() - t.front();
    const double fps = clip > 0 ? (T - 1) / clip : 30;
    const int win = std::max(6, int(std::lround(kWindow_s * fps)));
    const int hop = std::max(1, win / 4);
    std::vector<std::vector<const Pair *>> byFirst{std::size_t(T)};
    for (const Pair &p : pairs)
        byFirst[std::size_t(p.first)].push_back(&p);
    std::vector<WindowReading> windows;
    std::vector<double> score(cand.size());
    for (int w0 = 0; w0 + win <= T || (w0 == 0 && T >= kMinFrames); w0 += hop) {
        const int w1 = std::min(T, w0 + win);
        for (std::size_t c = 0; c < cand.size(); ++c) {
            double sum = 0;
            int n = 0;
            for (int i = w0; i < w1; ++i)
                for (const Pair *p : byFirst[std::size_t(i)]) {
                    float value;
                    if (p->first + p->step < w1 && p->at(cand[c] * p->dt, value)) {
                        sum += value;
                        ++n;
                    }
                }
            score[c] = n >= 3 ? sum / n : -1;
        }
        const std::size_t best = std::size_t(std::max_element(score.begin(), score.end()) - score.begin());
        WindowReading r;
        r.score = score[best];
        r.velocity = cand[best];
        // Between the grid's steps: a parabola through the peak and its neighbours (on the
        // logarithmic grid, in the grid's own index).
        if (best > 0 && best + 1 < cand.size() && cand[best] != 0 && cand[best - 1] * cand[best + 1] > 0
            && score[best - 1] >= 0 && score[best + 1] >= 0) {
            const double a = score[best - 1], b = score[best], c = score[best + 1];
            const double den = a - 2 * b + c;
            if (den < 0) {
                const double off = std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
                const double ratio = std::abs(cand[best + 1] / cand[best]);
                r.velocity = cand[best] * std::pow(ratio, cand[best] > 0 ? off : -off);
            }
        }
        // The peak must stand out of what other velocities reach (an echo of the spacing).
        double rival = -1;
        for (std::size_t c = 0; c < cand.size(); ++c) {
            const bool far = r.velocity == 0 ? std::abs(cand[c]) > 3 * vMin
                                             : std::abs(cand[c] - r.velocity) > 0.3 * std::abs(r.velocity) + vMin;
            if (far)
                rival = std::max(rival, score[c]);
        }
        r.valid = r.score >= kMinWindowScore && r.score - rival >= 0.04;
        windows.push_back(r);
        if (w1 == T)
            break;
    }

    std::vector<double> valid;
    for (const WindowReading &w : windows)
        if (w.valid)
            valid.push_back(w.velocity);
    if (windows.empty() || valid.size() * 2 < windows.size())
        return out;
    const double typical = median(valid);
    const double sense = typical >= 0 ? 1 : -1;
    const double standing = std::max(2 * vMin, 0.15 * std::abs(typical));
    // The moving windows' spread around their median: one that reads an echo of the cells'
    // spacing lies far outside it. Standing and reversed windows are what the flow did.
    std::vector<double> dev;
    for (double v : valid)
        if (v * sense >= standing)
            dev.push_back(std::abs(v - typical));
    const double reach = 3 * 1.4826 * median(dev) + 2 * vMin;
    std::vector<double> scores;
    double sum = 0;
    int used = 0, stopped = 0, reversed = 0;
    for (const WindowReading &w : windows) {
        if (!w.valid)
            continue;
        const bool stands = std::abs(w.velocity) < standing, back = !stands && w.velocity * sense < 0;
        if (!stands && !back && std::abs(w.velocity - typical) > reach)
            continue;
        // The time mean: a pulse's fast and slow windows weigh alike, a stop counts as none.
        sum += sense * w.velocity;
        ++used;
        scores.push_back(w.score);
        stopped += stands;
        reversed += back;
    }
    if (used == 0)
        return out;
    out.velocity = sense * sum / used;
    if (std::abs(out.velocity) < standing)
        return out;  // standing for most of the clip: no velocity to give
    out.confidence = std::clamp(median(scores), 0.0, 1.0) * double(used) / double(windows.size());
    out.measured = out.confidence >= kMinConfidence;
    out.stoppedShare = double(stopped) / double(windows.size());
    out.reversedShare = double(reversed) / double(windows.size());
    return out;
}

} // namespace

const char *flowRefusalKey(FlowRefusal reason)
{
    switch (reason) {
    case FlowRefusal::None: return "";
    case FlowRefusal::NoClip: return "no_clip";
    case FlowRefusal::Moves: return "moves";
    case FlowRefusal::NoLoops: return "no_loops";
    case FlowRefusal::NoFlow: return "no_flow";
    }
    return "";
}

const char *flowRefusalText(FlowRefusal reason)
{
    switch (reason) {
    case FlowRefusal::None: return "";
    case FlowRefusal::NoClip: return "the clip has too few frames";
    case FlowRefusal::Moves: return "the picture moves too much";
    case FlowRefusal::NoLoops: return "the clip shows no measurable loops";
    case FlowRefusal::NoFlow: return "no flow can be followed in the loops";
    }
    return "";
}

FlowMeasurement measureFlow(FlowFrameSource &source, double umPerPixel, std::size_t frameMemory)
{
    FlowMeasurement m;
    m.umPerPixel = umPerPixel;
    auto refuse = [&](FlowRefusal why) {
        m.refusal = why;
        m.measurable = false;
        m.loops.clear();
        m.measuredLoops = 0;
        m.medianVelocity_um_s = 0;
        m.stops = m.reverses = false;
        qCInfo(lcAnalysis) << "clip of" << m.frames << "frames not measurable:" << flowRefusalText(why)
                           << "(probe motion" << m.probeMotion_px << "px, left" << m.motion_px << "px)";
        return m;
    };
    if (!(umPerPixel > 0) || !std::isfinite(umPerPixel))
        return refuse(FlowRefusal::NoClip);

    // First look: register, average, keep the green frames while they fit.
    Registrar reg;
    QImage first;
    std::vector<cv::Point2d> shifts;
    std::vector<double> times;
    std::vector<cv::Mat> greens;
    bool keep = true, sizeChanged = false, lost = false;
    cv::Mat3f sum;
    cv::Mat1f count;
    int W = 0, H = 0;
    FlowFrame f;
    while (source.next(f)) {
        if (f.width <= 0 || f.height <= 0 || !f.rgb) {
            sizeChanged = true;
            break;
        }
        if (times.empty()) {
            W = f.width;
            H = f.height;
            reg.setUp(W, umPerPixel);
            sum = cv::Mat3f(H, W, cv::Vec3f(0, 0, 0));
            count = cv::Mat1f(H, W, 0.f);
        } else if (f.width != W || f.height != H) {
            sizeChanged = true;
            break;
        }
        const cv::Mat green = greenOf(f);
        const cv::Mat small = reg.prepare(green);
        cv::Point2d shift(0, 0);
        if (times.empty()) {
            reg.setReference(small);
            first = QImage(f.rgb, W, H, int(f.stride), QImage::Format_RGB888).copy();
        } else {
            double strength = 0;
            const cv::Point2d s = reg.shiftOf(small, strength);
            shift = s / reg.scale;
            if (strength < kMinRegistration)
                lost = true;
        }
        // The mean picture in the first frame's place (whole pixels are enough to find loops).
        const int dx = int(std::lround(shift.x)), dy = int(std::lround(shift.y));
        for (int y = 0; y < H; ++y) {
            const int sy = y + dy;
            if (sy < 0 || sy >= H)
                continue;
            const std::uint8_t *src = f.rgb + sy * f.stride;
            cv::Vec3f *acc = sum.ptr<cv::Vec3f>(y);
            float *n = count.ptr<float>(y);
            for (int x = std::max(0, -dx); x < std::min(W, W - dx); ++x) {
                const std::uint8_t *p = src + 3 * (x + dx);
                acc[x] += cv::Vec3f(p[0], p[1], p[2]);
                n[x] += 1;
            }
        }
        shifts.push_back(shift);
        times.push_back(f.seconds);
        if (keep && (greens.size() + 1) * std::size_t(W) * std::size_t(H) <= frameMemory)
            greens.push_back(green);
        else {
            keep = false;
            greens.clear();
        }
    }
    m.frames = int(times.size());
    if (m.frames >= 2) {
        m.seconds = times.back() - times.front();
        m.framesPerSecond = m.seconds > 0 ? (m.frames - 1) / m.seconds : 0;
    }
    if (sizeChanged || m.frames < kMinFrames || !(m.seconds > 0))
        return refuse(FlowRefusal::NoClip);
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1]))
            return refuse(FlowRefusal::NoClip);

    for (const cv::Point2d &s : shifts)
        m.probeMotion_px = std::max(m.probeMotion_px, std::hypot(s.x, s.y));
    if (lost) {
        // Nothing a shift registers: a picture without loops to see, or one that moves.
        const Measurement still = measureLoops(first, umPerPixel);
        if (!still.measurable) {
            m.pictureRefusal = still.refusal;
            return refuse(FlowRefusal::NoLoops);
        }
        return refuse(FlowRefusal::Moves);
    }
    if (m.probeMotion_px > kMaxProbeShare * std::min(W, H))
        return refuse(FlowRefusal::Moves);

    QImage mean(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y) {
        const cv::Vec3f *acc = sum.ptr<cv::Vec3f>(y);
        const float *n = count.ptr<float>(y);
        std::uint8_t *out = mean.scanLine(y);
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = n[x] > 0 ? std::uint8_t(std::clamp(acc[x][c] / n[x] + 0.5f, 0.f, 255.f)) : 0;
    }
    m.picture = measureLoops(mean, umPerPixel);
    if (!m.picture.measurable) {
        m.pictureRefusal = m.picture.refusal;
        return refuse(FlowRefusal::NoLoops);
    }

    // The limbs to follow, and their diagrams.
    struct LimbWork {
        std::size_t loop = 0;
        bool left = true;
        Track track;
        double halfSpan = 1;
        cv::Mat1f diagram;
        bool inside = true;
    };
    std::vector<LimbWork> work;
    for (std::size_t i = 0; i < m.picture.loops.size(); ++i) {
        const Loop &l = m.picture.loops[i];
        for (const bool left : {true, false}) {
            const Limb &limb = left ? l.left : l.right;
            LimbWork w;
            w.loop = i;
            w.left = left;
            w.track = trackOf(limb.centreLine, kSkipApex_um / umPerPixel);
            if (double(w.track.at.size()) * umPerPixel < kMinLimb_um)
                continue;
            const double width = limb.measured ? limb.width_px : 8 / umPerPixel;
            w.halfSpan = std::max(0.5, width / 4);
            w.diagram = cv::Mat1f(m.frames, int(w.track.at.size()), 0.f);
            work.push_back(std::move(w));
        }
    }
    // The second look registers every frame again, now to the mean picture: the first frame's
    // own cells pulled the first registration toward wherever they had moved; the mean has
    // none. What a shift leaves unexplained is read off its tiles every fourth frame.
    cv::Mat meanGreen(H, W, CV_8U);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t *in = mean.constScanLine(y);
        std::uint8_t *out = meanGreen.ptr<std::uint8_t>(y);
        for (int x = 0; x < W; ++x)
            out[x] = in[3 * x + 1];
    }
    const cv::Mat meanRef = reg.prepare(meanGreen);
    reg.setReference(meanRef);
    std::vector<double> residuals;
    m.probeMotion_px = 0;
    auto sampleFrame = [&](const cv::Mat &green, int i) {
        const cv::Mat small = reg.prepare(green);
        double strength = 0;
        const cv::Point2d s = reg.shiftOf(small, strength);
        const cv::Point2d shift = s / reg.scale;
        m.probeMotion_px = std::max(m.probeMotion_px, std::hypot(shift.x, shift.y));
        if (i % 4 == 0) {
            cv::Mat back;
            const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, -s.x, 0, 1, -s.y);
            cv::warpAffine(small, back, move, small.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            residuals.push_back(residualOf(meanRef, back) / reg.scale);
        }
        for (LimbWork &w : work)
            if (w.inside)
                w.inside = sampleRow(green, w.track, w.halfSpan, shift, w.diagram.ptr<float>(i));
    };
    if (!greens.empty()) {
        for (int i = 0; i < m.frames; ++i)
            sampleFrame(greens[std::size_t(i)], i);
        greens.clear();
    } else {
        // Too long to keep: a second look at the frames.
        if (!source.rewind())
            return refuse(FlowRefusal::NoClip);
        int i = 0;
        while (i < m.frames && source.next(f)) {
            if (f.width != W || f.height != H)
                return refuse(FlowRefusal::NoClip);
            sampleFrame(greenOf(f), i++);
        }
        if (i < m.frames)
            return refuse(FlowRefusal::NoClip);
    }

    if (!residuals.empty()) {
        std::sort(residuals.begin(), residuals.end());
        m.motion_px = residuals[std::min(residuals.size() - 1, residuals.size() * 9 / 10)];
    }
    if (m.probeMotion_px > kMaxProbeShare * std::min(W, H) || m.motion_px * umPerPixel > kMaxResidual_um)
        return refuse(FlowRefusal::Moves);

    // Velocities per limb, then per loop.
    std::vector<LoopFlow> loops(m.picture.loops.size());
    std::vector<std::array<LimbReading, 2>> readings(m.picture.loops.size());
    std::vector<std::array<bool, 2>> followed(m.picture.loops.size(), {false, false});
    for (LimbWork &w : work) {
        if (!w.inside)
            continue;
        readings[w.loop][w.left ? 0 : 1] = readDiagram(w.diagram, times, umPerPixel);
        followed[w.loop][w.left ? 0 : 1] = true;
    }
    std::vector<double> loopVelocities;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Loop &l = m.picture.loops[i];
        if (!followed[i][0] && !followed[i][1])
            continue;
        const LimbReading &left = readings[i][0], &right = readings[i][1];
        LoopFlow lf;
        lf.apex = l.apex;
        lf.distal = l.distal;
        // Away from the apex (> 0) is venous, toward it arterial.
        int votesLeftArterial = 0, votesRightArterial = 0;
        if (left.measured)
            (left.velocity < 0 ? votesLeftArterial : votesRightArterial)++;
        if (right.measured)
            (right.velocity < 0 ? votesRightArterial : votesLeftArterial)++;
        bool leftArterial = true;
        if (votesLeftArterial != votesRightArterial && !(votesLeftArterial && votesRightArterial)) {
            lf.directionKnown = true;
            leftArterial = votesLeftArterial > 0;
        } else {
            const double wl = l.left.measured ? l.left.width_px : 0, wr = l.right.measured ? l.right.width_px : 0;
            leftArterial = !(wr > 0 && (wl == 0 || wr < wl));
        }
        // Which side the arterial limb lies on, from where its centre line runs (with the fold at
        // the top): the same as its name, unless the loop's limbs cross or are named the other way.
        const Limb &art = leftArterial ? l.left : l.right, &ven = leftArterial ? l.right : l.left;
        const double phi = m.picture.rotation_deg * M_PI / 180.0;
        const QPointF rightward(std::cos(phi), std::sin(phi));
        auto side = [&](const Limb &limb) {
            double sum = 0;
            for (const QPointF &p : limb.centreLine)
                sum += (p.x() - l.apex.x()) * rightward.x() + (p.y() - l.apex.y()) * rightward.y();
            return limb.centreLine.empty() ? 0.0 : sum / double(limb.centreLine.size());
        };
        const double artSide = side(art), venSide = side(ven);
        lf.arterialLeft = artSide != venSide ? artSide < venSide : leftArterial;
        auto fill = [&](LimbFlow &out, const LimbReading &r, const Limb &limb) {
            out.centreLine = limb.centreLine;
            out.measured = r.measured;
            out.velocity_um_s = r.measured ? std::abs(r.velocity) * umPerPixel : 0;
            out.confidence = r.confidence;
            out.stoppedShare = r.stoppedShare;
            out.reversedShare = r.reversedShare;
        };
        fill(lf.arterial, leftArterial ? left : right, art);
        fill(lf.venous, leftArterial ? right : left, ven);
        lf.measured = lf.arterial.measured || lf.venous.measured;
        if (lf.measured) {
            lf.velocity_um_s = lf.arterial.measured && lf.venous.measured
                                   ? (lf.arterial.velocity_um_s + lf.venous.velocity_um_s) / 2
                                   : (lf.arterial.measured ? lf.arterial.velocity_um_s : lf.venous.velocity_um_s);
            loopVelocities.push_back(lf.velocity_um_s);
            for (const LimbFlow *limb : {&lf.arterial, &lf.venous}) {
                m.stops = m.stops || (limb->measured && limb->stoppedShare >= 0.1);
                m.reverses = m.reverses || (limb->measured && limb->reversedShare >= 0.1);
            }
        }
        m.loops.push_back(std::move(lf));
    }
    m.measuredLoops = int(loopVelocities.size());
    if (loopVelocities.empty())
        return refuse(FlowRefusal::NoFlow);
    m.medianVelocity_um_s = median(loopVelocities);
    m.measurable = true;
    m.refusal = FlowRefusal::None;
    qCInfo(lcAnalysis) << "clip of" << m.frames << "frames at" << m.framesPerSecond << "fps:" << m.measuredLoops
                       << "loops, median" << m.medianVelocity_um_s << "um/s (probe motion" << m.probeMotion_px
                       << "px, left" << m.motion_px << "px)";
    return m;
}

} // namespace analysis
