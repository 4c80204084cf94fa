// SPDX-License-Identifier: GPL-2.0-or-later
// The capture pin's stream configuration: modes, current format, choosing a mode.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using dshow::ComPtr;

namespace {

// Each test gets a fresh virtual camera filter in a new graph, with IAMStreamConfig found on its
// video capture pin; the members are released through ComPtr when the fixture ends.
class StreamConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ComPtr<IMoniker> device = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
        ASSERT_TRUE(device);
        // Creates the filter instance behind the device moniker.
        ASSERT_EQ(device->BindToObject(nullptr, nullptr, IID_IBaseFilter, source_.putVoid()), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                                   builder_.putVoid()),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph_.putVoid()), S_OK);
        // The builder is given the graph, and the filter is added to it, before any interface is
        // looked up.
        ASSERT_EQ(builder_->SetFiltergraph(graph_), S_OK);
        ASSERT_EQ(graph_->AddFilter(source_, nullptr), S_OK);
        // As the capture component looks: interleaved first (a DV camera), then video.
        EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, source_, IID_IAMStreamConfig,
                                          config_.putVoid()),
                  E_NOINTERFACE);
        // The same lookup with the video media type succeeds.
        ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, IID_IAMStreamConfig,
                                          config_.putVoid()),
                  S_OK);
    }

    ComPtr<IBaseFilter> source_;
    ComPtr<ICaptureGraphBuilder2> builder_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IAMStreamConfig> config_;
};

} // namespace

TEST_F(StreamConfig, CapsIncludeRgb24At640x480And30Fps)
{
    int count = 0, size = 0;
    ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
    // Each caps structure is exactly VIDEO_STREAM_CONFIG_CAPS in size, so the local caps variable
    // is a large enough buffer for GetStreamCaps.
    EXPECT_EQ(size, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    bool found = false;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE *mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config_->GetStreamCaps(i, &mt, reinterpret_cast<BYTE *>(&caps)), S_OK);
        EXPECT_EQ(mt->majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt->formattype, FORMAT_VideoInfo);
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
        if (mt->subtype == MEDIASUBTYPE_RGB24 && vih->bmiHeader.biWidth == 640 && vih->bmiHeader.biHeight == 480
            && vih->bmiHeader.biBitCount == 24) {
            found = true;
            // Times are in 100 ns units: 333333 is one thirtieth of a second, i.e. 30 fps.
            EXPECT_EQ(vih->AvgTimePerFrame, 333333);
            EXPECT_EQ(caps.MinFrameInterval, 333333);
            EXPECT_GT(caps.MaxFrameInterval, caps.MinFrameInterval);
            // 640 x 480 pixels x 3 bytes = 921600 bytes per frame.
            EXPECT_EQ(vih->bmiHeader.biSizeImage, 921600u);
        }
        // Every returned type is freed, including the ones that do not match.
        DeleteMediaType(mt);
    }
    EXPECT_TRUE(found);

    AM_MEDIA_TYPE *mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Index count is one past the last mode and returns S_FALSE; a negative index is refused with
    // E_INVALIDARG.
    EXPECT_EQ(config_->GetStreamCaps(count, &mt, reinterpret_cast<BYTE *>(&caps)), S_FALSE);
    EXPECT_EQ(config_->GetStreamCaps(-1, &mt, reinterpret_cast<BYTE *>(&caps)), E_INVALIDARG);
    // Neither out-of-range call fills in a media type.
    EXPECT_EQ(mt, nullptr);
}

TEST_F(StreamConfig, SetFormatChoosesModeAndRate)
{
    AM_MEDIA_TYPE *current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    EXPECT_EQ(dshow::bitmapHeaderOf(*current)->biWidth, 320);

    // An interval of 1000000 x 100 ns is 0.1 s, i.e. 10 fps.
    AM_MEDIA_TYPE want = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 1000000); // 10 fps
    EXPECT_EQ(config_->SetFormat(&want), S_OK);
    DeleteMediaType(current);
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(current->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 640);
    EXPECT_EQ(vih->bmiHeader.biHeight, 480);
    EXPECT_EQ(vih->AvgTimePerFrame, 1000000);
    DeleteMediaType(current);
    // want lives on the stack, so only its format block is freed, with FreeMediaType;
    // DeleteMediaType is for types the pin allocated.
    FreeMediaType(want);

    static const struct
    {
        LONG width;
        LONG height;
        WORD bits;
        REFERENCE_TIME interval;
        HRESULT expected;
        // The AvgTimePerFrame read back after an accepted request; it is not read when the request
        // is refused.
        REFERENCE_TIME applied;
    } cases[] = {
        {640, 480, 24, 100000, S_OK, 333333},      // faster than the mode allows: its fastest
        {640, 480, 24, 0, S_OK, 333333},           // unknown: the mode's own
        {640, -480, 24, 500000, S_OK, 500000},     // top-down request names the same mode
        {641, 480, 24, 333333, VFW_E_INVALIDMEDIATYPE, 0},
        {640, 480, 32, 333333, VFW_E_INVALIDMEDIATYPE, 0},
    };
    for (const auto &c : cases) {
        AM_MEDIA_TYPE mt = dshow::makeVideoType(MEDIASUBTYPE_RGB24, c.width, c.height, c.bits, c.interval);
        EXPECT_EQ(config_->SetFormat(&mt), c.expected) << c.width << "x" << c.height << "x" << c.bits;
        FreeMediaType(mt);
        // GetFormat is only checked after accepted requests.
        if (c.expected == S_OK) {
            ASSERT_EQ(config_->GetFormat(&current), S_OK);
            EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER *>(current->pbFormat)->AvgTimePerFrame, c.applied);
            DeleteMediaType(current);
        }
    }
}

TEST_F(StreamConfig, ConnectedPinKeepsItsSizeButMayChangeRate)
{
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, tee.putVoid()), S_OK);
    ASSERT_EQ(graph_->AddFilter(tee, u"MySmartTee"), S_OK);
    // Connecting the capture pin to the smart tee fixes its format.
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, source_, nullptr, tee), S_OK);

    AM_MEDIA_TYPE other = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 0);
    // A different size on a connected pin returns VFW_E_WRONG_STATE.
    EXPECT_EQ(config_->SetFormat(&other), VFW_E_WRONG_STATE);
    FreeMediaType(other);
    AM_MEDIA_TYPE slower = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 320, 240, 24, 666666);
    // Same size as the connected default (width 320), with 666666 x 100 ns (about 15 fps): only
    // the rate changes, and this is accepted.
    EXPECT_EQ(config_->SetFormat(&slower), S_OK);
    FreeMediaType(slower);
}
