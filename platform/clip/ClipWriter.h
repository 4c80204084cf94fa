// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a clip: the camera's JPEG frames as they are, in Matroska, completed by a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace venulux::clip {

// One Motion-JPEG video stream in a Matroska file. The frames are stored byte for byte (no
// re-encode), each at the presentation time given with it. Everything goes to "<path>.tmp"
// (mode 0600) and finish() renames it onto path after an fsync, so a crash never leaves half a
// clip where a good one was. Destroying an unfinished writer abandons it.
// Not thread-safe: one thread drives a writer (the station's writer thread).
class ClipWriter
{
public:
    ClipWriter();
    ~ClipWriter();
    ClipWriter(const ClipWriter &) = delete;
    ClipWriter &operator=(const ClipWriter &) = delete;

    // Starts "<path>.tmp" for frames of width x height; framesPerSecond is the nominal rate
    // written into the clip (0 when unknown). False, with error(), when the temporary cannot
    // be made or the container refuses the stream; nothing is left behind then.
    bool open(const std::string &path, int width, int height, double framesPerSecond);

    // Appends one JPEG frame (copied; the caller keeps jpeg). timestamp_us is the capture time
    // of the frame in microseconds on any clock; the clip starts at the first frame's. A
    // timestamp that does not move forward is placed just after the frame before. False, with
    // error(), on a write error (disk full, ...): the caller then abandons.
    bool writeFrame(const std::uint8_t *jpeg, std::size_t size, std::int64_t timestamp_us);

    // Completes the file and renames it onto path (the folder synced after). False, with
    // error(), when that fails; the temporary is removed and path is left as it was.
    bool finish();

    // Stops and removes the temporary; path is left as it was. Safe to call at any time.
    void abandon();

    bool isOpen() const;
    long long framesWritten() const { return frames_; }
    const std::string &error() const { return error_; }

private:
    struct State;
    bool fail(const std::string &what);
    void closeAll();

    std::unique_ptr<State> state_;
    std::string path_;
    std::string tmpPath_;
    std::string error_;
    long long frames_ = 0;
};

} // namespace venulux::clip
