// SPDX-License-Identifier: GPL-2.0-or-later
// A clip file's frames for the flow engine: what the tools, the report and the viewer measure.
#pragma once

#include "analysis/FlowMeasure.h"
#include "platform/clip/ClipReader.h"

#include <string>

namespace analysis {

// Reads the clip at path one frame at a time, in RGB, for measureFlow; error() says why
// reading stopped early (empty at a clean end).
class ClipFrames : public FlowFrameSource {
public:
    bool open(const std::string &path) { return reader_.open(path, true); }
    bool next(FlowFrame &frame) override
    {
        if (!reader_.next(frame_))
            return false;
        frame.width = frame_.width;
        frame.height = frame_.height;
        frame.rgb = frame_.rgb.data();
        frame.stride = std::ptrdiff_t(frame_.width) * 3;
        frame.seconds = frame_.seconds;
        return true;
    }
    bool rewind() override { return reader_.rewind(); }
    const std::string &error() const { return reader_.error(); }

private:
    venulux::clip::ClipReader reader_;
    venulux::clip::ClipFrame frame_;
};

// Measures the clip file at path (a file name in the system's encoding). A file that cannot
// be read is refused as no clip; readError then says why, as it says why a clip cut short
// ended (its whole frames are measured). Empty when the clip was read to its end.
inline FlowMeasurement measureClipFile(const std::string &path, double umPerPixel, std::string *readError = nullptr)
{
    ClipFrames frames;
    FlowMeasurement m;
    m.umPerPixel = umPerPixel;
    if (frames.open(path))
        m = measureFlow(frames, umPerPixel);
    if (readError)
        *readError = frames.error();
    return m;
}

} // namespace analysis
