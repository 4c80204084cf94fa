// SPDX-License-Identifier: GPL-2.0-or-later
// The capture component against the virtual capture machine: set-up, preview, grabs, device loss.
#include "app/CaptureSetup.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "tests/support/TestSupport.h"

#include "platform/dshow/DShow.h"
#include "platform/ui/UiService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using testsupport::waitUntil;

QStringList boxTexts()
{
    QStringList texts;
    for (const ui::ShownBox &b : ui::TestScript::boxes())
        texts << b.text;
    return texts;
}

// Lets the event loop run for a while, so that frames can arrive (or fail to).
void pump(int ms)
{
    waitUntil([] { return false; }, ms);
}

class VideoCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTextsEnglish();
        dshow::clearInjectedFailures();
        dshow::virtualcam::setPresent(true);
        ui::TestScript::clear();
        cap = std::make_unique<TVideoCapture>();
        cap->resize(640, 480);
        cap->OnFrameRendered = [this](TVideoCapture *) { ++rendered; };
        cap->OnBitmapGrabbed = [this](const TCapturedBitmap &bmp) {
            grabbed.push_back(bmp.copy());   // the bitmap itself is freed after the handler
            if (onGrab)
                onGrab(bmp);
        };
    }

    void TearDown() override
    {
        // Handlers set in a test body capture its locals, which are gone by now; the
        // destructor's own stop would call them.
        for (TVideoCapture::TNotifyEvent TVideoCapture::*h :
             {&TVideoCapture::OnStartPreview, &TVideoCapture::OnStopPreview,
              &TVideoCapture::OnChangeDevice, &TVideoCapture::OnChangeVCapMode,
              &TVideoCapture::OnDeviceLost, &TVideoCapture::OnAborted, &TVideoCapture::OnStalled,
              &TVideoCapture::OnStallEnded})
            if (cap)
                (*cap).*h = nullptr;
        cap.reset();
        dshow::clearInjectedFailures();
        dshow::virtualcam::setPresent(true);
        dshow::virtualcam::setStall(dshow::virtualcam::Stall::None);
        ui::TestScript::clear();
    }

    // The workstation's own set-up.
    void configure() { ASSERT_TRUE(ConfigureCapture(cap.get())); }

    // Waits for n more frames to pass the grabber.
    bool waitFrames(int n, int timeout_ms = 3000)
    {
        const int target = rendered + n;
        return waitUntil([&] { return rendered >= target; }, timeout_ms);
    }

    std::unique_ptr<TVideoCapture> cap;
    int rendered = 0;
    std::vector<QImage> grabbed;
    std::function<void(const TCapturedBitmap &)> onGrab;
};

TEST_F(VideoCaptureTest, WorkstationSetUpPreviewsRgb24At640x480)
{
    configure();
    EXPECT_EQ(boxTexts(), QStringList());
    EXPECT_TRUE(cap->Previewing());
    EXPECT_FALSE(cap->Capturing());
    EXPECT_TRUE(cap->GraphBuilt());
    EXPECT_FALSE(cap->WantCapture());
    EXPECT_EQ(CaptureMachineName, dshow::virtualcam::kFriendlyName);

    const TVideoFormatInfo mode = cap->GetCurrentVideoMode();
    EXPECT_EQ(mode.SubType, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(mode.Width, 640);
    EXPECT_EQ(mode.Height, 480);
    EXPECT_EQ(mode.BitCount, 24u);

    // Modes read back past the end are zero records.
    const int count = cap->VideoModeCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(cap->GetVideoMode(count).Width, 0);
    EXPECT_EQ(cap->GetVideoMode(-1).Width, 0);
    EXPECT_GT(cap->GetVideoMode(0).FrameRate, 0.0);

    EXPECT_TRUE(waitFrames(3)) << "the preview should be running";

    // The video follows the control's size at once.
    dshow::ComPtr<IVideoWindow> window;
    ASSERT_EQ(dshow::ComPtr<IGraphBuilder>(cap->Graph()).queryInterface(IID_IVideoWindow, window), S_OK);
    cap->show();
    cap->resize(800, 600);
    LONG left = -1, top = -1, width = 0, height = 0;
    ASSERT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(QRect(left, top, width, height), QRect(0, 0, 800, 600));
}

TEST_F(VideoCaptureTest, NoCaptureMachineShowsItsBoxAndBuildsNothing)
{
    dshow::virtualcam::setPresent(false);
    EXPECT_FALSE(ConfigureCapture(cap.get()));
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sNoCaptureMachine));
    EXPECT_EQ(cap->Graph(), nullptr);
    EXPECT_FALSE(cap->Previewing());
    EXPECT_FALSE(cap->GrabFrame());
}

TEST_F(VideoCaptureTest, StartAndStopFollowThePreviewState)
{
    // Nothing applied yet: nothing to run, and no box.
    EXPECT_FALSE(cap->StartPreview());
    EXPECT_FALSE(cap->StopPreview());
    EXPECT_EQ(boxTexts(), QStringList());

    int starts = 0;
    std::vector<bool> previewingAtStop;
    cap->OnStartPreview = [&](TVideoCapture *) { ++starts; };
    cap->OnStopPreview = [&](TVideoCapture *c) { previewingAtStop.push_back(c->Previewing()); };
    configure();
    EXPECT_EQ(starts, 1);

    EXPECT_TRUE(cap->StartPreview());   // already running: nothing else happens
    EXPECT_EQ(starts, 1);

    EXPECT_TRUE(cap->StopPreview());
    EXPECT_EQ(previewingAtStop, std::vector<bool>{true});
    EXPECT_FALSE(cap->Previewing());
    EXPECT_FALSE(cap->StopPreview());
    EXPECT_FALSE(cap->StopCapture());

    EXPECT_TRUE(cap->StartPreview());
    EXPECT_TRUE(waitFrames(2));
    EXPECT_EQ(boxTexts(), QStringList());
}

TEST_F(VideoCaptureTest, UnknownVideoDeviceShowsTheFilterBoxWithCodeZero)
{
    TGraphConfig config;
    config.WantPreview = true;
    config.WantBitmaps = true;
    config.VideoDevice = "No Such Camera";
    cap->ApplyConfig(&config);

    EXPECT_EQ(boxTexts(),
              QStringList{QStringLiteral("Error 0.\r\nCan't create video capture filter - propably "
                                         "you havn't video capture device!")});
    EXPECT_EQ(ui::TestScript::boxes()[0].caption, QStringLiteral("DirectShow - Capture"));
    EXPECT_EQ(cap->Graph(), nullptr);
    EXPECT_FALSE(cap->Previewing());
}

TEST_F(VideoCaptureTest, SelectingTheCurrentModeKeepsTheGraph)
{
    configure();
    int stops = 0;
    int modeChanges = 0;
    cap->OnStopPreview = [&](TVideoCapture *) { ++stops; };
    cap->OnChangeVCapMode = [&](TVideoCapture *) { ++modeChanges; };

    EXPECT_TRUE(cap->SelectVideoMode(cap->GetCurrentVideoMode()));
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(modeChanges, 0);
    EXPECT_TRUE(cap->GraphBuilt());
    EXPECT_TRUE(cap->Previewing());

    // A mode the device does not offer: false, silently, and the graph stays.
    TVideoFormatInfo odd = cap->GetCurrentVideoMode();
    odd.Width = 641;
    EXPECT_FALSE(cap->SelectVideoMode(odd));
    EXPECT_TRUE(cap->Previewing());

    // Another offered mode: the graph is torn down for it and can be rebuilt.
    int other = -1;
    for (int i = 0; i < cap->VideoModeCount() && other < 0; ++i)
        if (cap->GetVideoMode(i).Width != 640)
            other = i;
    ASSERT_GE(other, 0);
    EXPECT_TRUE(cap->SetVideoMode(other));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(modeChanges, 1);
    EXPECT_FALSE(cap->GraphBuilt());
    EXPECT_EQ(cap->GetCurrentVideoMode().Width, cap->GetVideoMode(other).Width);
    EXPECT_TRUE(cap->StartPreview());
    EXPECT_TRUE(waitFrames(2));
    EXPECT_EQ(boxTexts(), QStringList());
}

TEST_F(VideoCaptureTest, GrabberThatCannotConnectWarnsOnceAndThePreviewRuns)
{
    // The machine offers no 8-bit frames, so the grabber cannot join the stream.
    TGraphConfig config;
    config.WantPreview = true;
    config.WantBitmaps = true;
    config.BitmapPixelFormat = pf8bit;
    ASSERT_TRUE(FindCaptureMachine());
    config.VideoDevice = CaptureMachineName;
    cap->ApplyConfig(&config);

    EXPECT_EQ(boxTexts(),
              QStringList{QStringLiteral("Can't install SampleGrabber. Probably wrong color depth used?")});
    EXPECT_TRUE(cap->Previewing());
    EXPECT_TRUE(cap->GrabFrame());   // the grabber reference exists
    pump(400);
    EXPECT_TRUE(grabbed.empty());
    EXPECT_EQ(ui::TestScript::boxes().size(), 1u);
}

TEST_F(VideoCaptureTest, GrabArrivesUprightWithAFrameFromAfterTheArming)
{
    configure();
    ASSERT_TRUE(waitFrames(3));

    // Frames are numbered from 0 at Run, so `rendered` frames had passed before arming.
    const int passedBeforeArming = rendered;
    ASSERT_TRUE(cap->GrabFrame());
    ASSERT_TRUE(waitUntil([&] { return !grabbed.empty(); }));

    const QImage &img = grabbed.front();
    EXPECT_EQ(img.size(), QSize(640, 480));
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    const auto stamp = dshow::virtualcam::readFrameStamp(img);
    ASSERT_TRUE(stamp.has_value()) << "an image upside down has no stamp at its top";
    EXPECT_GE(*stamp, static_cast<std::uint32_t>(passedBeforeArming));

    // One arming, one bitmap.
    ASSERT_TRUE(waitFrames(4));
    EXPECT_EQ(grabbed.size(), 1u);
}

TEST_F(VideoCaptureTest, TwoArmingsBeforeTheNextFrameGiveOneBitmap)
{
    configure();
    ASSERT_TRUE(waitFrames(1));
    EXPECT_TRUE(cap->GrabFrame());
    EXPECT_TRUE(cap->GrabFrame());
    ASSERT_TRUE(waitUntil([&] { return !grabbed.empty(); }));
    ASSERT_TRUE(waitFrames(4));
    EXPECT_EQ(grabbed.size(), 1u);
}

TEST_F(VideoCaptureTest, GrabWhileStoppedIsRefusedAndCancelsAnArming)
{
    configure();
    ASSERT_TRUE(waitFrames(1));
    ASSERT_TRUE(cap->StopPreview());
    EXPECT_FALSE(cap->GrabFrame());

    // Armed while running, then asked again while stopped: the earlier arming is gone.
    ASSERT_TRUE(cap->StartPreview());
    ASSERT_TRUE(waitFrames(1));
    grabbed.clear();
    // Arm and stop within one frame interval, so no frame can take the arming first.
    cap->GrabberCallback()->GrabArmed = true;
    ASSERT_TRUE(cap->StopPreview());
    const bool stillArmed = cap->GrabberCallback()->GrabArmed;
    EXPECT_FALSE(cap->GrabFrame());
    EXPECT_FALSE(cap->GrabberCallback()->GrabArmed);
    ASSERT_TRUE(cap->StartPreview());
    ASSERT_TRUE(waitFrames(4));
    if (stillArmed) {
        EXPECT_TRUE(grabbed.empty());
    }
}

TEST_F(VideoCaptureTest, FrameCopiedBeforeAStopIsDroppedNotDrawn)
{
    configure();
    ASSERT_TRUE(waitFrames(1));
    ASSERT_TRUE(cap->GrabFrame());
    // Without running the event loop, wait for the streaming thread to take the frame.
    QElapsedTimer t;
    t.start();
    while (cap->GrabberCallback()->GrabArmed && t.elapsed() < 3000)
        QThread::msleep(1);
    ASSERT_FALSE(cap->GrabberCallback()->GrabArmed);
    ASSERT_TRUE(cap->StopPreview());
    pump(200);
    EXPECT_TRUE(grabbed.empty());

    // The next run grabs as usual.
    ASSERT_TRUE(cap->StartPreview());
    ASSERT_TRUE(cap->GrabFrame());
    EXPECT_TRUE(waitUntil([&] { return !grabbed.empty(); }));
}

TEST_F(VideoCaptureTest, ExceptionInTheGrabHandlerIsSwallowed)
{
    configure();
    int calls = 0;
    onGrab = [&](const TCapturedBitmap &) {
        if (++calls == 1)
            throw std::runtime_error("handler failed");
    };
    ASSERT_TRUE(cap->GrabFrame());
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    ASSERT_TRUE(cap->GrabFrame());
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(grabbed.size(), 2u);
    EXPECT_EQ(boxTexts(), QStringList());
    EXPECT_TRUE(cap->Previewing());
}

TEST_F(VideoCaptureTest, DeviceLostIsReportedOnceThenStopAndRestartFails)
{
    configure();
    ASSERT_TRUE(waitFrames(2));

    std::vector<bool> previewingWhenTold;
    cap->OnDeviceLost = [&](TVideoCapture *c) { previewingWhenTold.push_back(c->Previewing()); };
    ASSERT_TRUE(cap->GrabFrame());   // an arming that can no longer be served
    dshow::virtualcam::setPresent(false);

    ASSERT_TRUE(waitUntil([&] { return !previewingWhenTold.empty() && !cap->Previewing(); }));
    pump(300);
    // The owner hears first, while the preview still counts as running; telling the loss is
    // its part, so the component's own failed try to run again shows no box of its own.
    EXPECT_EQ(previewingWhenTold, std::vector<bool>{true});
    EXPECT_EQ(boxTexts(), QStringList());
    EXPECT_FALSE(cap->Previewing());
    EXPECT_FALSE(cap->GrabFrame());

    // Still usable: stopping again is refused, a new start fails, quietly while it is away.
    EXPECT_FALSE(cap->StopPreview());
    EXPECT_FALSE(cap->StartPreview());
    EXPECT_TRUE(cap->DeviceAway());
    EXPECT_EQ(boxTexts(), QStringList());

    // Plugged back in, a fresh set-up previews again; destruction afterwards is clean.
    dshow::virtualcam::setPresent(true);
    ui::TestScript::clear();
    configure();
    EXPECT_TRUE(cap->Previewing());
    EXPECT_TRUE(waitFrames(2));
    EXPECT_EQ(boxTexts(), QStringList());
}

TEST_F(VideoCaptureTest, FailingDeviceLostHandlerIsReportedAndTheComponentGoesOn)
{
    configure();
    ASSERT_TRUE(waitFrames(1));
    cap->OnDeviceLost = [](TVideoCapture *) { throw std::runtime_error("handler failed"); };
    dshow::virtualcam::setPresent(false);

    ASSERT_TRUE(waitUntil([&] { return !boxTexts().isEmpty() && !cap->Previewing(); }));
    pump(300);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("handler failed")});
    EXPECT_FALSE(cap->Previewing());
}

TEST_F(VideoCaptureTest, DestroyedWhileFramesArePending)
{
    configure();
    ASSERT_TRUE(cap->GrabFrame());
    QThread::msleep(150);   // frames pile up as posted events
    cap.reset();
    pump(100);
    EXPECT_TRUE(grabbed.empty());
}

TEST_F(VideoCaptureTest, ErrorBoxes)
{
    static const struct {
        const char *operation;
        HRESULT hr;
        int count;
        int skip;
        const char *boxes;   // expected box texts, joined by '|'
        bool previewing;
        bool graph;          // a graph object is left
    } cases[] = {
        {"CoCreateInstance(CLSID_CaptureGraphBuilder2)", E_FAIL, 1, 0,
         "Can't init graph builder. Probably DirectShow is not installed!", false, false},
        {"IMoniker::BindToObject", E_FAIL, 1, 0,
         "Error 80004005.\r\nCan't create video capture filter - propably you havn't video capture device!",
         false, false},
        {"CoCreateInstance(CLSID_FilterGraph)", E_FAIL, 1, 0,
         "Can't init graph. Probably DirectShow is not installed!", false, false},
        {"ICaptureGraphBuilder2::SetFiltergraph", E_FAIL, 1, 0, "Can't set filter graph!", false, false},
        {"IFilterGraph::AddFilter", VFW_E_NOT_IN_GRAPH, 1, 0,
         "Error 8004025F: Can't add video capture filter into graph!", false, false},
        {"ICaptureGraphBuilder2::FindInterface", E_NOINTERFACE, 2, 0,
         "Error 80004002: Can't find VCapture:IAMStreamConfig!", true, true},
        {"CoCreateInstance(CLSID_SmartTee)", REGDB_E_CLASSNOTREG, 1, 0, "Can't add SmartTee", false, true},
        {"ICaptureGraphBuilder2::RenderStream", E_FAIL, 1, 0, "Can't add SmartTee", false, true},
        {"ICaptureGraphBuilder2::RenderStream", VFW_E_NO_ACCEPTABLE_TYPES, 1, 1,
         "Can't install SampleGrabber. Probably wrong color depth used?", true, true},
        {"ICaptureGraphBuilder2::RenderStream", E_FAIL, 1, 2, "Can't render preview stream!", false, true},
        {"IFilterGraph::QueryInterface(IVideoWindow)", E_NOINTERFACE, 1, 0, "This graph cannot preview!",
         true, true},
        {"IFilterGraph::QueryInterface(IMediaControl)", E_NOINTERFACE, 1, 0,
         "Error 80004002: Cannot run preview graph!", false, true},
        {"IMediaControl::Run", E_FAIL, 1, 0, "Error 80004005: Cannot run preview graph!", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " skip " + std::to_string(c.skip));
        ui::TestScript::clear();
        TVideoCapture capture;
        ASSERT_TRUE(FindCaptureMachine());
        dshow::injectFailure(c.operation, c.hr, c.count, c.skip);
        ConfigureCapture(&capture);
        dshow::clearInjectedFailures();
        EXPECT_EQ(boxTexts(), QString::fromLatin1(c.boxes).split(QLatin1Char('|')));
        EXPECT_EQ(capture.Previewing(), c.previewing);
        EXPECT_EQ(capture.Graph() != nullptr, c.graph);
        for (const ui::ShownBox &b : ui::TestScript::boxes()) {
            EXPECT_EQ(b.kind, ui::Kind::Error);
            EXPECT_EQ(b.caption, QStringLiteral("DirectShow - Capture"));
        }
    }
}

TEST_F(VideoCaptureTest, ErrorBoxesOutsideTheBuild)
{
    // Stopping fails: the box, and the preview still counts as running.
    configure();
    dshow::injectFailure("IMediaControl::Stop", E_FAIL);
    EXPECT_FALSE(cap->StopPreview());
    EXPECT_TRUE(cap->Previewing());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error 80004005: Cannot stop preview graph!")});
    EXPECT_TRUE(cap->StopPreview());

    // A frame rate the device refuses: both frame-rate boxes, and the preview runs anyway.
    ui::TestScript::clear();
    TVideoCapture other;
    other.SetUseFrameRate(true);
    other.SetFrameRate(15.0);
    // The set-up's own mode change is the first SetFormat; the frame rate is the second.
    dshow::injectFailure("IAMStreamConfig::SetFormat", E_FAIL, 1, 1);
    ConfigureCapture(&other);
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("80004005: can't set preview frame rate!"),
                                       QStringLiteral("Cannot set frame rate for capture!")}));
    EXPECT_TRUE(other.Previewing());
}

TEST_F(VideoCaptureTest, StalledStreamRefusesGrabsIsRestartedAndEndsWhenFramesCome)
{
    configure();
    ASSERT_TRUE(waitFrames(2));
    int stalls = 0, ends = 0;
    cap->OnStalled = [&](TVideoCapture *) { ++stalls; };
    cap->OnStallEnded = [&](TVideoCapture *) { ++ends; };
    const int startsBefore = dshow::virtualcam::starts();

    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilResumed);
    ASSERT_TRUE(waitUntil([&] { return cap->Stalled(); }, 6000));
    EXPECT_EQ(stalls, 1);
    EXPECT_FALSE(cap->GrabFrame()); // nothing would come for it
    EXPECT_FALSE(cap->GrabberCallback()->GrabArmed);

    // Restarts that do not help are the same stall, told to the owner once.
    ASSERT_TRUE(waitUntil([&] { return cap->StallRestarts() >= 2; }, 15000));
    EXPECT_GE(dshow::virtualcam::starts(), startsBefore + 2);
    EXPECT_TRUE(cap->Stalled());
    EXPECT_TRUE(cap->Previewing());
    EXPECT_EQ(stalls, 1);
    EXPECT_EQ(ends, 0);

    dshow::virtualcam::setStall(dshow::virtualcam::Stall::None);
    ASSERT_TRUE(waitUntil([&] { return !cap->Stalled(); }, 15000));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(waitFrames(2));
    EXPECT_TRUE(cap->GrabFrame());
    EXPECT_TRUE(boxTexts().isEmpty());
}

// A camera that sends again only when its stream is started anew comes back by the restart.
TEST_F(VideoCaptureTest, StreamHungUntilRestartedComesBackByTheRestart)
{
    configure();
    ASSERT_TRUE(waitFrames(2));
    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilRestarted);
    ASSERT_TRUE(waitUntil([&] { return cap->Stalled(); }, 6000));
    ASSERT_TRUE(waitUntil([&] { return !cap->Stalled(); }, 10000));
    EXPECT_EQ(cap->StallRestarts(), 1);
    EXPECT_TRUE(waitFrames(2));
}

TEST_F(VideoCaptureTest, StoppingTheStalledPreviewForgetsTheStallAndStopsRestarting)
{
    configure();
    ASSERT_TRUE(waitFrames(2));
    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilResumed);
    ASSERT_TRUE(waitUntil([&] { return cap->Stalled(); }, 6000));
    ASSERT_TRUE(cap->StopPreview());
    EXPECT_FALSE(cap->Stalled());
    const int starts = dshow::virtualcam::starts();
    pump(1500); // past the first restart's time
    EXPECT_EQ(dshow::virtualcam::starts(), starts);

    // Started again and still silent: a stall again, restarted again.
    ASSERT_TRUE(cap->StartPreview());
    ASSERT_TRUE(waitUntil([&] { return cap->Stalled(); }, 6000));
    EXPECT_TRUE(waitUntil([&] { return cap->StallRestarts() >= 1; }, 6000));
}

TEST(StallRestart, WaitDoublesFromOneSecondUpToTen)
{
    static const struct
    {
        int restarts;
        int delay_ms;
    } cases[] = {{0, 1000}, {1, 2000}, {2, 4000}, {3, 8000}, {4, 10000}, {5, 10000}, {40, 10000}};
    for (const auto &c : cases)
        EXPECT_EQ(vcap::stallRestartDelay_ms(c.restarts), c.delay_ms) << c.restarts;
}

TEST(VideoCaptureProperties, FrameRateAndStoredSettings)
{
    TVideoCapture cap;
    static const struct {
        double written;
        double stored;
    } rates[] = {{0.5, 25.0}, {60.0, 25.0}, {50.0, 50.0}, {1.0, 1.0}, {0.0, 25.0}, {12.5, 12.5}};
    for (const auto &r : rates) {
        cap.SetFrameRate(r.written);
        EXPECT_EQ(cap.FrameRate(), r.stored) << r.written;
    }

    // Initial values the workstation's form relies on.
    EXPECT_EQ(cap.size(), QSize(100, 100));
    EXPECT_EQ(cap.Color(), QColor(Qt::blue));
    EXPECT_TRUE(cap.WantPreview());
    EXPECT_TRUE(cap.WantBitmaps());
    EXPECT_FALSE(cap.GrabFrame());

    // A null configuration changes nothing.
    cap.ApplyConfig(nullptr);
    EXPECT_EQ(cap.Graph(), nullptr);
}

} // namespace
