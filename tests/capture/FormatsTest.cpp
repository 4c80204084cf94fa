// SPDX-License-Identifier: GPL-2.0-or-later
// Which mode records count as the same mode, and the DV resolution table.
#include "capture/VCapFormats.h"

#include <gtest/gtest.h>

namespace {

TVideoFormatInfo video(const GUID &sub, int w, int h, unsigned bits, double fps = 0)
{
    TVideoFormatInfo f = vcap::zeroVideoFormat();
    f.MajorType = MEDIATYPE_Video;
    f.SubType = sub;
    f.Width = w;
    f.Height = h;
    f.BitCount = bits;
    f.FrameRate = fps;
    return f;
}

TAudioFormatInfo audio(const GUID &sub, unsigned rate, unsigned bits, unsigned ch, unsigned bps)
{
    TAudioFormatInfo f = vcap::zeroAudioFormat();
    f.SubType = sub;
    f.SamplesPerSec = rate;
    f.BitsPerSample = bits;
    f.Channels = ch;
    f.AvgBytesPerSec = bps;
    return f;
}

TEST(ModeEquality, Video)
{
    const TVideoFormatInfo wanted = video(MEDIASUBTYPE_RGB24, 640, 480, 24, 10.0);
    TVideoFormatInfo otherMajor = video(MEDIASUBTYPE_RGB24, 640, 480, 24, 30.0);
    otherMajor.MajorType = GUID_NULL;
    otherMajor.MinFrameRate = 5;
    otherMajor.MaxFrameRate = 30;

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

TEST(ModeEquality, Audio)
{
    static const struct {
        const char *what;
        TAudioFormatInfo a;
        TAudioFormatInfo b;
        bool same;
    } cases[] = {
        {"PCM ignores byte rate", audio(MEDIASUBTYPE_PCM, 44100, 16, 2, 1), audio(MEDIASUBTYPE_PCM, 44100, 16, 2, 2), true},
        {"PCM compares bits", audio(MEDIASUBTYPE_PCM, 44100, 16, 2, 0), audio(MEDIASUBTYPE_PCM, 44100, 8, 2, 0), false},
        {"PCM compares rate", audio(MEDIASUBTYPE_PCM, 44100, 16, 2, 0), audio(MEDIASUBTYPE_PCM, 22050, 16, 2, 0), false},
        {"PCM compares channels", audio(MEDIASUBTYPE_PCM, 44100, 16, 2, 0), audio(MEDIASUBTYPE_PCM, 44100, 16, 1, 0), false},
        {"other ignores bits", audio(GUID_NULL, 8000, 16, 1, 1000), audio(GUID_NULL, 8000, 4, 1, 1000), true},
        {"other compares byte rate", audio(GUID_NULL, 8000, 16, 1, 1000), audio(GUID_NULL, 8000, 16, 1, 2000), false},
        {"subtype first", audio(MEDIASUBTYPE_PCM, 8000, 16, 1, 0), audio(GUID_NULL, 8000, 16, 1, 0), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SameAudioFormat(c.a, c.b), c.same) << c.what;
}

TEST(DVResolutionTable, DisplayValues)
{
    EXPECT_EQ(DVDisplayValue(dvrDontWorry), 0);
    EXPECT_EQ(DVDisplayValue(dvrFull), DVRESOLUTION_FULL);
    EXPECT_EQ(DVDisplayValue(dvrHalf), DVRESOLUTION_HALF);
    EXPECT_EQ(DVDisplayValue(dvrQuater), DVRESOLUTION_QUARTER);
    EXPECT_EQ(DVDisplayValue(dvrDC), DVRESOLUTION_DC);
    EXPECT_EQ(DVResolutions[0].Width, 720);
    EXPECT_EQ(DVResolutions[3].Height, 72);
}

} // namespace
