// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual capture machine's switches and its frame stamp reader.
#include "platform/dshow/VirtualCamera.h"

#include "platform/dshow/DeviceWatch.h"
#include "platform/dshow/MediaType.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace dshow::virtualcam {
namespace {
std::atomic<bool> g_present{true};
std::atomic<Stall> g_stall{Stall::None};
std::atomic<int> g_starts{0};
std::atomic<int> g_cutShort{0};

// A cell is one bit: light above 160, dark below 96 (room for JPEG's blur).
std::optional<int> bitOf(int brightness)
{
    if (brightness > 160)
        return 1;
    if (brightness < 96)
        return 0;
    return std::nullopt;
}
} // namespace

bool enabled()
{
    return qEnvironmentVariable("VENULUX_VIRTUAL_CAMERA") == QLatin1String("1");
}

void setPresent(bool present)
{
    if (g_present.exchange(present) != present)
        DeviceWatch::notifyAll();
}

bool present()
{
    return g_present;
}

void setStall(Stall stall)
{
    g_stall = stall;
}

Stall stall()
{
    return g_stall;
}

void setCutShort(int everyNth)
{
    g_cutShort = std::max(everyNth, 0);
}

int cutShort()
{
    return g_cutShort;
}

int starts()
{
    return g_starts;
}

void streamStarted()
{
    ++g_starts;
    // A stream hung until it is started anew: this start is that.
    Stall hung = Stall::UntilRestarted;
    g_stall.compare_exchange_strong(hung, Stall::None);
}

std::optional<std::uint32_t> readFrameStamp(const QImage &upright)
{
    if (upright.width() < kStampBits * kStampCell || upright.height() < kStampCell)
        return std::nullopt;
    std::uint32_t stamp = 0;
    for (int i = 0; i < kStampBits; ++i) {
        // Sample the middle of the cell, away from edges JPEG smears.
        const QRgb px = upright.pixel(i * kStampCell + kStampCell / 2, kStampCell / 2);
        const auto bit = bitOf((qRed(px) + qGreen(px) + qBlue(px)) / 3);
        if (!bit)
            return std::nullopt;
        stamp = (stamp << 1) | std::uint32_t(*bit);
    }
    return stamp;
}

std::optional<std::uint32_t> readFrameStampDib(const BYTE *bits, LONG width, LONG height)
{
    if (!bits || width < kStampBits * kStampCell || height < kStampCell)
        return std::nullopt;
    const DWORD stride = dibStride(width, 24);
    const BYTE *row = bits + std::size_t(stride) * (height - 1 - kStampCell / 2); // bottom-up
    std::uint32_t stamp = 0;
    for (int i = 0; i < kStampBits; ++i) {
        const BYTE *px = row + std::size_t(i * kStampCell + kStampCell / 2) * 3;
        const auto bit = bitOf((px[0] + px[1] + px[2]) / 3);
        if (!bit)
            return std::nullopt;
        stamp = (stamp << 1) | std::uint32_t(*bit);
    }
    return stamp;
}

} // namespace dshow::virtualcam
