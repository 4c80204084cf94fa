// SPDX-License-Identifier: GPL-2.0-or-later
// Which mode records count as the same mode.
#include "capture/VCapFormats.h"

#include <gtest/gtest.h>

namespace {

TVideoFormatInfo video(const GUID &sub, int w, int h, unsigned bits, double fps = 0)
{
    // Starting from a zeroed record makes the fields not set here equal between any two calls.
    TVideoFormatInfo f = vcap::zeroVideoFormat();
    f.MajorType = MEDIATYPE_Video;
    f.SubType = sub;
    f.Width = w;
    f.Height = h;
    f.BitCount = bits;
    f.FrameRate = fps;
    return f;
}

TEST(ModeEquality, Video)
{
    const TVideoFormatInfo wanted = video(MEDIASUBTYPE_RGB24, 640, 480, 24, 10.0);
    TVideoFormatInfo otherMajor = video(MEDIASUBTYPE_RGB24, 640, 480, 24, 30.0);
    otherMajor.MajorType = GUID_NULL;
    otherMajor.MinFrameRate = 5;
    otherMajor.MaxFrameRate = 30;

    // Only subtype, width, height and bit count are compared. otherMajor differs in major type and
    // in all three rates yet matches, while each other case changes exactly one compared field.
    static const struct {
        const char *what;
        TVideoFormatInfo mode;
        bool same;
    } cases[] = {
        {"major type and rates ignored", otherMajor, true},
        {"subtype", video(MEDIASUBTYPE_RGB32, 640, 480, 24), false},
        {"width", video(MEDIASUBTYPE_RGB24, 320, 480, 24), false},
        {"height", video(MEDIASUBTYPE_RGB24, 640, 240, 24), false},
        {"bit count", video(MEDIASUBTYPE_RGB24, 640, 480, 32), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SameVideoFormat(wanted, c.mode), c.same) << c.what;
}

} // namespace
