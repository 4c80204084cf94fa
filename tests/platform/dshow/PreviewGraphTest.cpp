// SPDX-License-Identifier: GPL-2.0-or-later
// A running preview of the virtual capture machine: frames to the grabber callback and the video window.
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterBase.h"
#include "platform/dshow/VideoRenderer.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

using dshow::ComPtr;
using testsupport::FrameRecorder;
using testsupport::PreviewGraph;

namespace {

// Each test needs the virtual machine's device; an ASSERT that fails in SetUp ends the test before
// its body runs.
class PreviewGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device_ = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
        ASSERT_TRUE(device_);
    }
    void TearDown() override { dshow::clearInjectedFailures(); }

    ComPtr<IMoniker> device_;
};

} // namespace

TEST_F(PreviewGraphTest, GrabberReceivesUprightStampedFramesOnTheStreamingThread)
{
    FrameRecorder recorder;
    PreviewGraph g;
    // Width and height are set before build so that the grabber connects at 640 x 480.
    g.width = 640;
    g.height = 480;
    ASSERT_EQ(g.build(device_, &recorder), S_OK);

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 5; }, 5000));
    ASSERT_EQ(g.control->Stop(), S_OK);

    AM_MEDIA_TYPE mt;
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&mt), S_OK);
    // The header is copied out before FreeMediaType, because bitmapHeaderOf points into the format
    // block that it frees.
    const BITMAPINFOHEADER h = *dshow::bitmapHeaderOf(mt);
    FreeMediaType(mt);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biWidth, 640);
    EXPECT_EQ(h.biHeight, 480); // positive: bottom-up

    const auto frames = recorder.frames();
    std::optional<std::uint32_t> previous;
    for (const auto &f : frames) {
        // 640 x 480 x 3 = 921600, and 1920-byte rows need no padding, so each sample is exactly
        // one frame.
        EXPECT_EQ(f.bytes.size(), 921600u);
        // The callback runs on the streaming thread, never on the thread that called Run.
        EXPECT_NE(f.thread, std::this_thread::get_id());
        const auto stamp = dshow::virtualcam::readFrameStampDib(f.bytes.data(), h.biWidth, h.biHeight);
        ASSERT_TRUE(stamp);
        // Stamps that rise by exactly one mean no frame was dropped or delivered twice between
        // callbacks.
        if (previous) {
            EXPECT_EQ(*stamp, *previous + 1);
        }
        previous = stamp;
        // The stamp also reads from the upright picture made from the DIB.
        QImage upright;
        // dibToRgb32 turns the bottom-up DIB upright, so reading the same stamp there checks the
        // row order.
        ASSERT_TRUE(dshow::dibToRgb32(h, f.bytes.data(), f.bytes.size(), upright));
        EXPECT_EQ(dshow::virtualcam::readFrameStamp(upright), stamp);
    }
    // Counting starts at zero for the first frame this graph receives.
    EXPECT_EQ(dshow::virtualcam::readFrameStampDib(frames.front().bytes.data(), h.biWidth, h.biHeight), 0u);
    EXPECT_NE(frames[1].bytes, frames[2].bytes);
    EXPECT_LT(frames[1].time, frames[2].time);
}

TEST_F(PreviewGraphTest, RendersIntoOwnerAtGivenPositionAndStopsCleanly)
{
    QWidget owner;
    owner.resize(800, 600);
    // The owner is shown so that grab() captures what the renderer drew.
    owner.show();

    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device_, &recorder), S_OK);

    ComPtr<IVideoWindow> window;
    ASSERT_EQ(g.graph.queryInterface(IID_IVideoWindow, window), S_OK);
    // The window is set up in this order: owner, then child style, then position, then visibility.
    ASSERT_EQ(window->put_Owner(&owner), S_OK);
    ASSERT_EQ(window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS), S_OK);
    ASSERT_EQ(window->SetWindowPosition(0, 0, 800, 600), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);

    // The renderer's window is found as a child of the owner named VideoWindow.
    auto *video = owner.findChild<QWidget *>(QStringLiteral("VideoWindow"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->geometry(), QRect(0, 0, 800, 600));

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 10; }, 5000));
    // The picture drawn in the window is the camera's, scaled to the window.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QImage shot = video->grab().toImage();
        // The wait ends once the grabbed window is the full 800 x 600 and its centre pixel's red
        // value exceeds 100.
        return shot.size() == QSize(800, 600) && qRed(shot.pixel(400, 300)) > 100;
    }));

    ASSERT_EQ(g.control->Stop(), S_OK);
    const int atStop = recorder.count();
    // Nothing moves after Stop returns, and frames handed over before it are not drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testsupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.count(), atStop);

    // Position, visibility and owner still apply to the widget while the graph is stopped; a null
    // owner takes the child out of the owner.
    window->SetWindowPosition(10, 20, 320, 240);
    EXPECT_EQ(video->geometry(), QRect(10, 20, 320, 240));
    window->put_Visible(OAFALSE);
    EXPECT_FALSE(video->isVisible());
    window->put_Owner(nullptr);
    EXPECT_FALSE(owner.findChild<QWidget *>(QStringLiteral("VideoWindow")));

    // Runs again after a stop.
    ASSERT_EQ(g.control->Run(), S_OK);
    // The recorder's count carries over from the first run, so three new frames means atStop + 3.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= atStop + 3; }, 5000));
    ASSERT_EQ(g.control->Stop(), S_OK);
}

TEST_F(PreviewGraphTest, FramesHandedOverBeforeStopAreNotDrawn)
{
    QWidget owner;
    owner.resize(320, 240);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device_, &recorder), S_OK);
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(g.graph.queryInterface(IID_IVideoWindow, window), S_OK);
    ASSERT_EQ(window->put_Owner(&owner), S_OK);
    ComPtr<IBaseFilter> rendererFilter;
    // The renderer is found by its name in the graph and cast to VideoRenderer to reach
    // framesShown, which no COM interface exposes.
    ASSERT_EQ(g.graph->FindFilterByName(u"Video Renderer", rendererFilter.put()), S_OK);
    auto *renderer = dynamic_cast<dshow::VideoRenderer *>(dshow::filterOf(rendererFilter));
    ASSERT_TRUE(renderer);

    // Frames reach the renderer while the GUI thread is busy: their hand-over waits in the queue.
    ASSERT_EQ(g.control->Run(), S_OK);
    // The loop polls with plain sleep_for, up to 500 x 10 ms, so this thread does nothing else
    // while frames arrive.
    for (int i = 0; i < 500 && recorder.count() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(recorder.count(), 3);
    ASSERT_EQ(g.control->Stop(), S_OK);
    testsupport::waitUntil([] { return false; }, 100);
    // The hand-overs still queued when Stop returned are dropped, so not one frame has been drawn.
    EXPECT_EQ(renderer->framesShown(), 0u);

    // Running again draws as usual.
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_TRUE(testsupport::waitUntil([&] { return renderer->framesShown() > 0; }));
    ASSERT_EQ(g.control->Stop(), S_OK);
}

TEST_F(PreviewGraphTest, OneShotGrabberKeepsOneSampleAndCompletes)
{
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device_, &recorder), S_OK);
    LONG size = 0;
    // GetCurrentBuffer answers VFW_E_WRONG_STATE until SetBufferSamples(TRUE).
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE); // not keeping samples
    ASSERT_EQ(g.grabber->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(g.grabber->SetOneShot(TRUE), S_OK);

    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    // In one-shot mode the graph reports EC_COMPLETE after the first sample, which
    // WaitForCompletion gets within 5000 ms.
    EXPECT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    testsupport::waitUntil([] { return false; }, 150);
    ASSERT_EQ(g.control->Stop(), S_OK);
    // After the extra 150 ms, one frame is still all that reached the callback.
    EXPECT_EQ(recorder.count(), 1);

    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    // Width and height were left unset here, and the sample is 320 x 240 at 3 bytes, which is
    // 230400 bytes.
    EXPECT_EQ(size, 320 * 3 * 240);
    // The buffer is a vector of LONG to suit GetCurrentBuffer's LONG pointer: 230400 / 4 = 57600
    // elements.
    std::vector<LONG> copy(std::size_t(size) / sizeof(LONG));
    LONG small = size - 1;
    // A size one byte short of the sample is refused with E_OUTOFMEMORY.
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&small, copy.data()), E_OUTOFMEMORY);
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, copy.data()), S_OK);
    // The kept sample holds the same bytes as the one frame the callback got.
    EXPECT_EQ(std::memcmp(copy.data(), recorder.frames().front().bytes.data(), std::size_t(size)), 0);
}

TEST_F(PreviewGraphTest, GrabberOfAnotherColourDepthCannotConnect)
{
    FrameRecorder recorder;
    // After the failed build, g still holds the builder and tee that the last step uses.
    PreviewGraph g;
    // RGB8 cannot be made from the camera's RGB24: there are no converters.
    EXPECT_EQ(g.build(device_, &recorder, MEDIASUBTYPE_RGB8), VFW_E_NO_ACCEPTABLE_TYPES);
    // The preview still renders from the tee without the grabber.
    EXPECT_EQ(g.builder->RenderStream(nullptr, &MEDIATYPE_Video, g.tee, nullptr, nullptr), S_OK);
}

TEST_F(PreviewGraphTest, TeardownDisconnectsDownstreamAndRebuilds)
{
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device_, &recorder), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);

    ComPtr<IPin> capturePin;
    // This finds the source's first capture-category output pin.
    ASSERT_EQ(g.builder->FindPin(g.source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0,
                                 capturePin.put()),
              S_OK);
    // A running graph refuses to disconnect or remove, so Stop has to come first.
    EXPECT_EQ(g.graph->Disconnect(capturePin), VFW_E_NOT_STOPPED);
    EXPECT_EQ(g.graph->RemoveFilter(g.tee), VFW_E_NOT_STOPPED);
    ASSERT_EQ(g.control->Stop(), S_OK);

    // Walk downstream as the component's teardown does: remove every filter behind the source.
    std::function<void(IBaseFilter *)> removeDownstream = [&](IBaseFilter *f) {
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(f->EnumPins(pins.put()), S_OK);
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.put(), nullptr) == S_OK) {
            ComPtr<IPin> peer;
            // Unconnected pins are skipped.
            if (pin->ConnectedTo(peer.put()) != S_OK)
                continue;
            PIN_INFO info;
            ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
            // Only peers that are input pins lead downstream; the recursion runs first, so the
            // filters furthest from the source go first.
            if (info.dir == PINDIR_INPUT) {
                removeDownstream(info.pFilter);
                EXPECT_EQ(g.graph->Disconnect(peer), S_OK);
                EXPECT_EQ(g.graph->Disconnect(pin), S_FALSE); // both ends went with the first
                EXPECT_EQ(g.graph->RemoveFilter(info.pFilter), S_OK);
            }
            // QueryPinInfo adds a reference to pFilter, so it is released for each connected pin,
            // whatever its direction.
            info.pFilter->Release();
        }
    };
    // The walk starts at the source, which is itself left in the graph.
    removeDownstream(g.source);

    ComPtr<IBaseFilter> found;
    EXPECT_EQ(g.graph->FindFilterByName(u"MySmartTee", found.put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(g.graph->FindFilterByName(u"MyBitmapGrabber", found.put()), VFW_E_NOT_FOUND);
    ComPtr<IVideoWindow> window;
    // With every filter behind the source removed, the graph no longer answers for IVideoWindow.
    EXPECT_EQ(g.graph.queryInterface(IID_IVideoWindow, window), E_NOINTERFACE);

    // The source stays in the graph and connects again.
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, tee.putVoid()), S_OK);
    ASSERT_EQ(g.graph->AddFilter(tee, u"MySmartTee"), S_OK);
    // The rebuild has no grabber: source to tee, then the tee rendered.
    EXPECT_EQ(g.builder->RenderStream(nullptr, &MEDIATYPE_Video, g.source, nullptr, tee), S_OK);
    EXPECT_EQ(g.builder->RenderStream(nullptr, &MEDIATYPE_Video, tee, nullptr, nullptr), S_OK);
    EXPECT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.control->Stop(), S_OK);
}

TEST_F(PreviewGraphTest, FilterNamesAreUniqueInAGraph)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.putVoid()), S_OK);
    ComPtr<IBaseFilter> a, b;
    // The results of these two creations go unchecked; the AddFilter expectations fail if either
    // one is empty.
    CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, a.putVoid());
    CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_IBaseFilter, b.putVoid());
    EXPECT_EQ(graph->AddFilter(a, u"MySmartTee"), S_OK);
    // A second filter under a name already taken is still added, under a numbered name, and the
    // call returns VFW_S_DUPLICATE_NAME.
    EXPECT_EQ(graph->AddFilter(b, u"MySmartTee"), VFW_S_DUPLICATE_NAME);
    // b is already in this graph, so adding it again is refused whatever the name.
    EXPECT_EQ(graph->AddFilter(b, u"Other"), E_INVALIDARG); // already in a graph

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"MySmartTee", found.put()), S_OK);
    EXPECT_EQ(found.get(), a.get());
    ASSERT_EQ(graph->FindFilterByName(u"MySmartTee 0001", found.put()), S_OK);
    EXPECT_EQ(found.get(), b.get());
    // Names are matched case-sensitively, and a failed lookup leaves found empty.
    EXPECT_EQ(graph->FindFilterByName(u"mysmarttee", found.put()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(found);
}
