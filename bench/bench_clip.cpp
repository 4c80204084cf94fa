// SPDX-License-Identifier: GPL-2.0-or-later
// Recording and reading clips: 640 x 480 Motion-JPEG frames as a camera sends them at 30 fps.
#include "platform/clip/ClipReader.h"
#include "platform/clip/ClipWriter.h"
#include "platform/jpeg/JpegCodec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
constexpr std::int64_t kPeriod_us = 1'000'000 / kFps;

// Eight different frames of skin-like texture with sensor noise, at quality 85: about the size
// a USB microscope camera sends.
const std::vector<std::vector<unsigned char>> &cameraFrames()
{
    static const std::vector<std::vector<unsigned char>> frames = [] {
        std::vector<std::vector<unsigned char>> out;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 6);
        std::vector<unsigned char> rgb(kWidth * kHeight * 3);
        for (int f = 0; f < 8; ++f) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double vessel = ((x + 3 * f) / 24 + y / 60) % 3 == 0 ? -60 : 0;
                    unsigned char *p = &rgb[(y * kWidth + x) * 3];
                    for (int c = 0; c < 3; ++c) {
                        const double v = (c == 0 ? 200 : c == 1 ? 140 : 120) + vessel + noise(rng);
                        p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
                    }
                }
            std::vector<unsigned char> jpeg;
            std::string error;
            jpeg::encodeRgb(rgb.data(), kWidth * 3, kWidth, kHeight, 85, jpeg, error);
            out.push_back(std::move(jpeg));
        }
        return out;
    }();
    return frames;
}

std::string clipPath()
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_clip_" + std::to_string(::getpid()) + ".mkv";
}

// A 5 s clip recorded whole: open, 150 frames, finish (fsync and rename). frames_per_second is
// how many camera frames the writer takes per second of its own time; a camera sends 30.
void BM_Record5s(benchmark::State &state)
{
    const auto &frames = cameraFrames();
    const std::string path = clipPath();
    std::size_t bytes = 0;
    for (auto _ : state) {
        venulux::clip::ClipWriter writer;
        if (!writer.open(path, kWidth, kHeight, kFps)) {
            state.SkipWithError(writer.error().c_str());
            return;
        }
        for (int i = 0; i < 5 * kFps; ++i) {
            const auto &jpeg = frames[i % frames.size()];
            writer.writeFrame(jpeg.data(), jpeg.size(), i * kPeriod_us);
            bytes += jpeg.size();
        }
        if (!writer.finish()) {
            state.SkipWithError(writer.error().c_str());
            return;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()) * 5 * kFps, benchmark::Counter::kIsRate);
    state.counters["frame_kB"] = double(frames[0].size()) / 1024;
}
BENCHMARK(BM_Record5s)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the same 5 s clip back, one frame at a time, luma only and with RGB.
void BM_Read5s(benchmark::State &state)
{
    const auto &frames = cameraFrames();
    const std::string path = clipPath();
    {
        venulux::clip::ClipWriter writer;
        writer.open(path, kWidth, kHeight, kFps);
        for (int i = 0; i < 5 * kFps; ++i)
            writer.writeFrame(frames[i % frames.size()].data(), frames[i % frames.size()].size(), i * kPeriod_us);
        writer.finish();
    }
    venulux::clip::ClipFrame frame;
    long long read = 0;
    for (auto _ : state) {
        venulux::clip::ClipReader reader;
        if (!reader.open(path, state.range(0) != 0)) {
            state.SkipWithError(reader.error().c_str());
            return;
        }
        while (reader.next(frame))
            ++read;
    }
    std::remove(path.c_str());
    state.counters["frames_per_second"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read5s)->Arg(0)->Arg(1)->ArgName("rgb")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
