// SPDX-License-Identifier: GPL-2.0-or-later
// Injected failures: the named operation returns the chosen result, as often as asked.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"

#include <gtest/gtest.h>

using dshow::ComPtr;

namespace {

// Clearing the injections in TearDown keeps a test that stops early on a failed ASSERT from
// passing its leftover failures on to the next test.
class FailureInjection : public ::testing::Test
{
protected:
    void TearDown() override { dshow::clearInjectedFailures(); }
};

} // namespace

TEST_F(FailureInjection, OperationReturnsInjectedResultForCountCallsAfterSkip)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.putVoid()), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);

    // The last two arguments are count then skip, as the calls below show: with 2 and 1, the first
    // Run passes, the next two return E_OUTOFMEMORY, and the fourth passes again.
    dshow::injectFailure("IMediaControl::Run", E_OUTOFMEMORY, 2, 1);
    EXPECT_EQ(control->Run(), S_OK); // skipped
    EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
    EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
    EXPECT_EQ(control->Run(), S_OK); // used up

    // A count of -1 does not run out: Stop fails on every call until clearInjectedFailures.
    dshow::injectFailure("IMediaControl::Stop", E_FAIL, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(control->Stop(), E_FAIL);
    dshow::clearInjectedFailures();
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(FailureInjection, CreationAndInterfaceLookupsFailWithNullResults)
{
    static const struct
    {
        const char *operation;
        HRESULT hr;
    } cases[] = {
        {"CoCreateInstance(CLSID_SmartTee)", REGDB_E_CLASSNOTREG},
        {"CoCreateInstance(CLSID_CaptureGraphBuilder2)", E_OUTOFMEMORY},
        {"IFilterGraph::QueryInterface(IVideoWindow)", E_NOINTERFACE},
        {"IFilterGraph::QueryInterface(IMediaEventEx)", E_NOINTERFACE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        dshow::injectFailure(c.operation, c.hr);
        // The output starts at a non-null value so the check below proves that the failing call
        // wrote nullptr, not just that it left the pointer alone.
        void *out = reinterpret_cast<void *>(1);
        HRESULT hr;
        // The operation's name picks which call to make; rfind with position 0 is a prefix test.
        if (std::string(c.operation).rfind("CoCreateInstance(CLSID_SmartTee", 0) == 0) {
            hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, &out);
        } else if (std::string(c.operation).find("Builder2") != std::string::npos) {
            hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2, &out);
        } else {
            ComPtr<IGraphBuilder> graph;
            ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.putVoid()),
                      S_OK);
            const GUID &iid = std::string(c.operation).find("IVideoWindow") != std::string::npos ? IID_IVideoWindow
                                                                                                   : IID_IMediaEventEx;
            hr = graph->QueryInterface(iid, &out);
        }
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(FailureInjection, BuildStepsFailWhereTheComponentLooks)
{
    ComPtr<IMoniker> device = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(device);
    testsupport::FrameRecorder recorder;

    // The third RenderStream of the preview build (grabber -> renderer) fails.
    dshow::injectFailure("ICaptureGraphBuilder2::RenderStream", VFW_E_CANNOT_RENDER, 1, 2);
    testsupport::PreviewGraph g;
    // build passes the failing RenderStream's HRESULT back unchanged, and nothing stops the first
    // two calls.
    EXPECT_EQ(g.build(device, &recorder), VFW_E_CANNOT_RENDER);

    // With no count or skip, the next BindToObject fails, and the empty g2.source shows that build
    // keeps no source filter after a failed bind.
    dshow::injectFailure("IMoniker::BindToObject", E_FAIL);
    testsupport::PreviewGraph g2;
    EXPECT_EQ(g2.build(device, &recorder), E_FAIL);
    EXPECT_FALSE(g2.source);
}
