// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing and pacing the virtual capture machine's frames.
#include "platform/dshow/VirtualCameraDevice.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/MjpegFrame.h"
#include "platform/dshow/VirtualCamera.h"
#include "platform/jpeg/JpegCodec.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dshow {
namespace {

constexpr REFERENCE_TIME kSlowest = 2000000; // 5 fps

// One mode row: frame size and its shortest frame interval in 100 ns units, which is also that
// mode's default. 333333 is 30 fps, 500000 is 20 fps and 1000000 is 10 fps. The first row is mode
// 0, the one defaultMode() returns.
struct ModeEntry
{
    LONG width;
    LONG height;
    REFERENCE_TIME interval;
};

constexpr ModeEntry kModes[] = {
    {320, 240, 333333},
    {640, 480, 333333},
    {800, 600, 500000},
    {1280, 720, 1000000},
};

// Small deterministic noise so the skin does not look flat.
std::uint32_t hashOf(std::uint32_t x)
{
    // Mixes the bits so that neighbouring inputs give unrelated outputs. buildScene draws the skin
    // noise, the loops' placement and the cell trains from it, so every scene of one size comes
    // out the same.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

} // namespace

VirtualCameraDevice::VirtualCameraDevice() = default;

// Each mode allows intervals from its listed one (the fastest and the default) up to kSlowest. For
// example, 800x600 spans 500000 to 2000000, which is 20 down to 5 fps.
std::vector<CaptureMode> VirtualCameraDevice::modes() const
{
    std::vector<CaptureMode> list;
    for (const ModeEntry &s : kModes) {
        CaptureMode m;
        m.width = s.width;
        m.height = s.height;
        m.defaultInterval = s.interval;
        m.minInterval = s.interval;
        m.maxInterval = kSlowest;
        list.push_back(m);
    }
    return list;
}

void VirtualCameraDevice::buildScene(LONG width, LONG height)
{
    // A start at the size already drawn keeps the scene; any other size redraws the background and
    // rebuilds every loop.
    if (width == width_ && height == height_ && !background_.empty())
        return;
    width_ = width;
    height_ = height;
    stride_ = dibStride(width, 24);

    // Skin with a little texture, then the loops, drawn once with QPainter.
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // hashOf(...) & 15 is 0..15, so n runs from -8 to 7 around the skin colour.
            const int n = int(hashOf(std::uint32_t(y * width + x)) & 15) - 8;
            line[x] = qRgb(std::clamp(222 + n, 0, 255), std::clamp(172 + n, 0, 255), std::clamp(160 + n, 0, 255));
        }
    }

    loops_.clear();
    // Sizes are written for a 640-pixel-wide picture and scaled: at 320 wide scale is 0.5, at 1280
    // it is 2. The 14 loops sit in 7 columns over 2 bands, each height/2 tall.
    const double scale = width / 640.0;
    const int columns = 7;
    const int rows = 2;
    const double pitch = double(width) / columns;
    const double bandHeight = double(height) / rows;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const int seed = row * columns + col;
            // Each loop is placed by its seed. Its centre moves up to 10 scaled pixels off the
            // column's middle, its limbs sit 8 to 13 scaled pixels either side of the centre, and
            // its bottom ends 14 scaled pixels above its band's lower edge.
            const double cx = pitch * (col + 0.5) + (int(hashOf(seed) % 21) - 10) * scale;
            const double halfGap = (8 + hashOf(seed + 100) % 6) * scale;
            const double bottom = bandHeight * (row + 1) - 14 * scale;
            // The first row keeps clear of the top edge: the nail fold lies above it.
            const double apex = bandHeight * row + (48 + hashOf(seed + 200) % 24) * scale;

            // Up the arterial limb, round the top, down the venous limb, gently waving.
            Loop loop;
            auto add = [&](double x, double y) {
                // Points are rounded to whole pixels and one equal to the previous point is
                // skipped. Consecutive path points therefore always differ, and each arc span
                // below is positive.
                const Point pt{std::int16_t(std::lround(x)), std::int16_t(std::lround(y))};
                if (loop.path.empty() || loop.path.back().x != pt.x || loop.path.back().y != pt.y)
                    loop.path.push_back(pt);
            };
            // In upright coordinates y grows downwards. This limb is walked from the bottom up one
            // pixel at a time; the half circle then takes the path over the apex, and the other
            // limb walks back down.
            for (double y = bottom; y > apex; y -= 1.0)
                add(cx - halfGap + 2.0 * scale * std::sin(y / (17.0 * scale)), y);
            // About one step per pixel of the half circle's length, pi*halfGap; halfGap 8 gives 26
            // steps. The angle runs from pi to 0, left limb to right, and the circle's top lies
            // halfGap above apex.
            const int arcSteps = int(M_PI * halfGap) + 1;
            for (int i = 0; i <= arcSteps; ++i) {
                const double a = M_PI - M_PI * i / arcSteps;
                add(cx + halfGap * std::cos(a), apex - halfGap * std::sin(a));
            }
            for (double y = apex; y < bottom; y += 1.0)
                add(cx + halfGap + 2.0 * scale * std::sin(y / (13.0 * scale)), y);
            // Cells packed in trains, a plasma gap of one to four cells between trains.
            loop.arc.resize(loop.path.size());
            // arc[0] stays 0 after the resize. Each point adds its distance from the previous one,
            // so arc.back() is the loop's length.
            for (std::size_t i = 1; i < loop.path.size(); ++i)
                loop.arc[i] = loop.arc[i - 1] + std::hypot(loop.path[i].x - loop.path[i - 1].x,
                                                           loop.path[i].y - loop.path[i - 1].y);
            const double cellPitch = std::max(5.0, 6.0 * scale);
            const double length = loop.arc.back();
            std::uint32_t h = hashOf(seed + 300);
            // Cells come in trains of 2 to 5, one cellPitch apart. After each train the next hash
            // skips another 1 to 4 pitches. No cell starts within one pitch of the end: with
            // length 300 and pitch 6, starts stop below 294.
            for (double s = 0; s + cellPitch < length;) {
                const int train = 2 + int(h % 4);
                for (int k = 0; k < train && s + cellPitch < length; ++k, s += cellPitch)
                    loop.cells.push_back(s);
                h = hashOf(h);
                s += cellPitch * (1 + h % 4);
            }

            QPainterPath path;
            path.moveTo(loop.path.front().x, loop.path.front().y);
            for (const Point &pt : loop.path)
                path.lineTo(pt.x, pt.y);
            // A wide darker stroke is drawn first, then a narrower lighter one on top, both along
            // the same centre line.
            p.setPen(QPen(QColor(196, 92, 92), std::max(3.0, 7.0 * scale), Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
            p.setPen(QPen(QColor(214, 120, 112), std::max(1.5, 3.5 * scale), Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
            loops_.push_back(std::move(loop));
        }
    }
    p.end();
    // This gives radius 2 at 640 wide, 1 at 320 (2.2*0.5 rounds to 1) and 4 at 1280.
    cellRadius_ = std::max(1, int(std::lround(2.2 * scale)));

    // Converts the top-down RGB32 picture to the bottom-up 24-bit DIB the frames use. Upright row
    // y goes to DIB row height-1-y, with bytes in blue, green, red order; padding bytes stay 0
    // from assign.
    background_.assign(stride_ * height, 0);
    for (int y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        BYTE *dst = background_.data() + stride_ * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = BYTE(qBlue(src[x]));
            dst[3 * x + 1] = BYTE(qGreen(src[x]));
            dst[3 * x + 2] = BYTE(qRed(src[x]));
        }
    }
}

// Paints a filled disk centred at (cx, cy) in upright coordinates and skips pixels outside the
// frame. The bound radius*radius + radius takes in a little more than the exact circle: for radius
// 2, offset (2,1) at 5 is in and (2,2) at 8 is out.
void VirtualCameraDevice::putDisk(std::vector<BYTE> &frame, int cx, int cy, int radius, BYTE b, BYTE g, BYTE r) const
{
    for (int dy = -radius; dy <= radius; ++dy) {
        const int y = cy + dy;
        if (y < 0 || y >= height_)
            continue;
        BYTE *row = frame.data() + stride_ * (height_ - 1 - y);
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = cx + dx;
            if (x < 0 || x >= width_ || dx * dx + dy * dy > radius * radius + radius)
                continue;
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

double VirtualCameraDevice::flowSpeed()
{
    bool ok = false;
    const double v = qEnvironmentVariable("VENULUX_VIRTUAL_FLOW_PX_S").toDouble(&ok);
    return ok && v >= 0 && v <= 2000 ? v : 120.0;
}

void VirtualCameraDevice::drawFrame(std::uint32_t n, std::vector<BYTE> &frame) const
{
    // Frame n is drawn at its nominal time, n times the current interval; frame 30 at 33.3 ms
    // falls at about 1 s.
    drawFrameAt(n, n * std::chrono::duration<double>(interval_).count(), frame);
}

void VirtualCameraDevice::drawFrameAt(std::uint32_t n, double seconds, std::vector<BYTE> &frame) const
{
    // Every frame starts from a copy of the background, so cells from the previous frame never
    // linger.
    frame.assign(background_.begin(), background_.end());

    // Cells: dark red, moving along each loop's centre line at the flow's speed; one that runs
    // off the venous end comes in again at the arterial one.
    const double moved = flow_px_s_ * seconds;
    for (const Loop &loop : loops_) {
        if (loop.path.size() < 2)
            continue;
        const double length = loop.arc.back();
        for (const double start : loop.cells) {
            // The cell's distance wraps around the loop's length. A cell starting at 290 on a loop
            // of 300, after 1 s at 120 px/s, sits at 410 mod 300 = 110.
            const double s = std::fmod(start + moved, length);
            // arc[0] is 0 and s is at least 0, so upper_bound never returns the first element and
            // i is at least 1. The min keeps i on the last point when no element lies beyond s.
            const auto at = std::upper_bound(loop.arc.begin(), loop.arc.end(), s);
            const std::size_t i = std::min<std::size_t>(std::size_t(at - loop.arc.begin()), loop.path.size() - 1);
            const Point &a = loop.path[i - 1], &b = loop.path[i];
            const double span = loop.arc[i] - loop.arc[i - 1];
            // Places the cell by linear interpolation between the two path points that bracket s.
            const double f = span > 0 ? (s - loop.arc[i - 1]) / span : 0;
            putDisk(frame, int(std::lround(a.x + f * (b.x - a.x))), int(std::lround(a.y + f * (b.y - a.y))), cellRadius_,
                    50, 30, 120);
        }
    }

    // The settings, before the stamp so that it reads the same whatever they are.
    const int brightness = brightness_.load();
    const int contrast = contrast_.load();
    // The defaults, brightness 0 and contrast 32, would leave every byte unchanged, so the table
    // is skipped. Each setting is loaded once, so the whole frame uses the values read here.
    if (brightness != 0 || contrast != 32) {
        BYTE lut[256];
        // Contrast scales each byte about 128 by contrast/32, and brightness adds twice its value.
        // For example, contrast 64 with brightness 10 maps 100 to 92, and maps 200 to 292, which
        // is clamped to 255.
        for (int v = 0; v < 256; ++v)
            lut[v] = BYTE(std::clamp((v - 128) * contrast / 32 + 128 + 2 * brightness, 0, 255));
        for (BYTE &b : frame)
            b = lut[b];
    }

    // Stamp: 32 cells along the top edge, most significant bit first.
    for (int bit = 0; bit < virtualcam::kStampBits; ++bit) {
        // Cell number bit holds bit 31-bit of n, so for n = 5 cells 29 and 31 are white. Each cell
        // is 4 rows of 12 bytes in the last DIB rows, which are the top of the upright picture.
        // The 32 cells need 128 pixels of width, and every mode has that.
        const BYTE v = ((n >> (virtualcam::kStampBits - 1 - bit)) & 1) ? 255 : 0;
        for (int y = 0; y < virtualcam::kStampCell; ++y) {
            BYTE *row = frame.data() + stride_ * (height_ - 1 - y) + std::size_t(bit) * virtualcam::kStampCell * 3;
            std::memset(row, v, virtualcam::kStampCell * 3);
        }
    }
}

HRESULT VirtualCameraDevice::start(const CaptureMode &mode, REFERENCE_TIME interval)
{
    // Checked before anything is built, so an absent machine fails start without touching the
    // running state.
    if (!virtualcam::present()) {
        qCDebug(lcDshow) << virtualcam::kFriendlyName << "is away";
        return HRESULT_DEVICE_NOT_CONNECTED;
    }
    // The scene lies outside what mutex_ guards. It is built here, before the streaming thread
    // draws from it.
    buildScene(mode.width, mode.height);
    std::lock_guard lock(mutex_);
    woken_ = false;
    count_ = 0;
    droppingLogged_ = false;
    // The interval is in 100 ns units, and zero or less takes the mode's default; 333333 becomes
    // 33333300 ns. Setting nextDue_ to now makes the first frame due at once, and started_ at the
    // same instant puts frame 0 at 0 s of flow.
    interval_ = std::chrono::nanoseconds((interval > 0 ? interval : mode.defaultInterval) * 100);
    nextDue_ = std::chrono::steady_clock::now();
    started_ = nextDue_;
    flow_px_s_ = flowSpeed();
    virtualcam::streamStarted();
    return S_OK;
}

CaptureDevice::Next VirtualCameraDevice::nextFrame(std::vector<BYTE> &frame, HRESULT &)
{
    std::unique_lock lock(mutex_);
    if (!virtualcam::present())
        return Next::Lost;
    // Sleeps until the frame is due unless wake() sets woken_ first. A wake is consumed here and
    // ends only this one wait, with Timeout.
    wakeUp_.wait_until(lock, nextDue_, [this] { return woken_; });
    if (woken_) {
        woken_ = false;
        return Next::Timeout;
    }
    // Presence is checked again because it may have changed during the wait.
    if (!virtualcam::present())
        return Next::Lost;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextDue_)
        return Next::Timeout;
    if (virtualcam::stall() != virtualcam::Stall::None) {
        // Hung: the period passes without a frame, and the caller gets to look at the clock.
        nextDue_ = now + interval_;
        return Next::Timeout;
    }
    // The frame shows the flow at the time it was due, and says so: its time and its picture
    // agree to the microsecond, so that a measured velocity can be held against the drawn one.
    const auto due = nextDue_;
    // Keep the rate; after a long stall start afresh rather than catching up in a burst.
    nextDue_ += interval_;
    // At 33.3 ms, after a 1 s stall the next frame comes 33.3 ms after now rather than 30 frames
    // back to back.
    if (nextDue_ < now)
        nextDue_ = now + interval_;
    // count_ advances even for frames dropped below, so a dropped frame leaves a gap in the
    // stamps.
    const std::uint32_t n = count_++;
    const double seconds = std::chrono::duration<double>(due - started_).count();
    // Drawing happens with the lock released, so it does not hold up wake().
    lock.unlock();
    sent_us_ = std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
    drawFrameAt(n, seconds, frame);
    // While cut-short is set, a frame that fails the Motion-JPEG pass is dropped and reported as
    // Timeout.
    if (const int every = virtualcam::cutShort(); every > 0 && !passAsMjpeg(n, every, frame))
        return Next::Timeout;
    return Next::Frame;
}

bool VirtualCameraDevice::passAsMjpeg(std::uint32_t n, int cutEvery, std::vector<BYTE> &frame)
{
    // The DIB is bottom-up and padded BGR. The encoder instead gets top-down RGB rows of exactly
    // width*3 bytes in rgb_, which is kept between frames.
    const std::size_t rowBytes = std::size_t(width_) * 3;
    rgb_.resize(rowBytes * std::size_t(height_));
    for (LONG y = 0; y < height_; ++y) {
        const BYTE *src = frame.data() + stride_ * std::size_t(height_ - 1 - y);
        BYTE *dst = rgb_.data() + rowBytes * std::size_t(y);
        for (LONG x = 0; x < width_; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    std::vector<unsigned char> mjpeg;
    std::string why;
    // Encodes at quality 85. Every frame goes through encode and decode while cut-short is set,
    // not only the cut ones, so all frames carry JPEG loss.
    if (jpeg::encodeRgb(rgb_.data(), rowBytes, int(width_), int(height_), 85, mjpeg, why)) {
        // The link loses the last part of the frame, its end marker with it.
        if (n % std::uint32_t(cutEvery) == 0)
            mjpeg.resize(mjpeg.size() * 3 / 5);
        // The decode writes back into frame. With cutEvery 3, frames 0, 3, 6 and so on reach it
        // with only the first 3/5 of their bytes.
        if (decodeMjpegFrame(mjpeg.data(), mjpeg.size(), width_, height_, frame, why))
            return true;
    }
    // Reached when either encoding or decoding fails; why holds the message from the step that
    // failed.
    ++damaged_;
    // Once per stream, not per frame.
    if (!droppingLogged_) {
        droppingLogged_ = true;
        qCWarning(lcDshow) << virtualcam::kFriendlyName << "frames dropped as damaged, the first:" << why.c_str();
    }
    return false;
}

namespace {
constexpr std::uint32_t kBrightness = 0x00980900; // V4L2_CID_BRIGHTNESS
constexpr std::uint32_t kContrast = 0x00980901;   // V4L2_CID_CONTRAST
} // namespace

HRESULT VirtualCameraDevice::controls(std::vector<CameraControl> &list)
{
    // The ranges listed here are the ones setControl accepts.
    list.clear();
    CameraControl b;
    b.id = kBrightness;
    b.name = "Brightness";
    b.minimum = -64;
    b.maximum = 64;
    b.defaultValue = 0;
    list.push_back(b);
    CameraControl c;
    c.id = kContrast;
    c.name = "Contrast";
    c.minimum = 0;
    c.maximum = 64;
    c.defaultValue = 32;
    list.push_back(c);
    return S_OK;
}

HRESULT VirtualCameraDevice::getControl(std::uint32_t id, std::int32_t &value)
{
    // Works while the machine is away, unlike setControl; an unknown id gives E_INVALIDARG.
    if (id == kBrightness)
        value = brightness_;
    else if (id == kContrast)
        value = contrast_;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT VirtualCameraDevice::setControl(std::uint32_t id, std::int32_t value)
{
    if (!virtualcam::present())
        return HRESULT_DEVICE_NOT_CONNECTED;
    // A known id with a value out of its range is refused the same way as an unknown id. The
    // atomics let this run on another thread while frames are drawn.
    if (id == kBrightness && value >= -64 && value <= 64)
        brightness_ = value;
    else if (id == kContrast && value >= 0 && value <= 64)
        contrast_ = value;
    else
        return E_INVALIDARG;
    return S_OK;
}

void VirtualCameraDevice::wake()
{
    // woken_ is set under mutex_ so that a waiting nextFrame sees it through its predicate. A wake
    // with nobody waiting makes the next nextFrame return Timeout at once.
    std::lock_guard lock(mutex_);
    woken_ = true;
    wakeUp_.notify_all();
}

} // namespace dshow
