// SPDX-License-Identifier: GPL-2.0-or-later
// A clip file's frames for the flow engine.
#pragma once

#include "analysis/FlowMeasure.h"
#include "platform/clip/ClipReader.h"

#include <string>

namespace tools {

// Reads the clip at path one frame at a time, in RGB, for measureFlow; error() says why
// reading stopped early (empty at a clean end).
class ClipFrames : public analysis::FlowFrameSource {
public:
    bool open(const std::string &path) { return reader_.open(path, true); }
    bool next(analysis::FlowFrame &frame) override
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

} // namespace tools
