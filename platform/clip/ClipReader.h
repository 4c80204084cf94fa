// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a clip one decoded frame at a time: luma, and RGB when asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace venulux::clip {

struct ClipFrame
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> gray; // width*height, 8-bit luma
    std::vector<std::uint8_t> rgb;  // width*height*3, filled only when asked
    double seconds = 0;             // presentation time from the clip's start
};

// The first video stream of any clip FFmpeg reads, decoded on the calling thread, one frame
// held at a time (memory stays flat whatever the clip's length). A damaged or cut-short clip
// gives the frames that are whole, then next() returns false with error() set; nothing here
// aborts. Not thread-safe: one reader per thread.
class ClipReader
{
public:
    ClipReader();
    ~ClipReader();
    ClipReader(const ClipReader &) = delete;
    ClipReader &operator=(const ClipReader &) = delete;

    // False, with error(), when the file is missing, is not a clip, has no video stream FFmpeg
    // decodes, or frames larger than 64 megapixels.
    bool open(const std::string &path, bool wantRgb = false);
    // The next frame into frame (its buffers are reused). False at the end (error() empty) or
    // on an error (error() says what; the frames before it were whole).
    bool next(ClipFrame &frame);
    // Back to the first frame. False, with error(), when the file can no longer be read.
    bool rewind();
    void close();

    // The stream's average rate; 0 when the clip does not say.
    double framesPerSecond() const;
    // The number of frames the clip states or its duration implies; 0 when unknown.
    long long frameCountHint() const;
    const std::string &error() const { return error_; }

private:
    struct State;
    bool fail(const std::string &what);
    bool convert(ClipFrame &frame);
    bool decodeJpeg(ClipFrame &frame);
    double secondsOf(std::int64_t pts);
    bool receive(ClipFrame &frame, bool &got);

    std::unique_ptr<State> state_;
    std::string path_;
    bool wantRgb_ = false;
    std::string error_;
};

} // namespace venulux::clip
