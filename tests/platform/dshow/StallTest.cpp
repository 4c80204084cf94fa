// SPDX-License-Identifier: GPL-2.0-or-later
// A camera that stays plugged in but sends nothing: the capture filter tells the stall and its end.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using dshow::ComPtr;
using testsupport::FrameRecorder;
using testsupport::PreviewGraph;
using testsupport::waitUntil;

namespace {

// Message code handed to SetNotifyWindow; event() recognises the notification as a Qt event of
// type QEvent::User plus this value, so the two must change together.
constexpr UINT kGraphNotify = WM_USER + 1;
// Texts looked for in the venulux.dshow log: the start of a stall is counted at warning level, its
// end at info level.
const QString kStalledLine = QStringLiteral("stalled");
const QString kFlowingLine = QStringLiteral("frames again");

// Events of the graph in the order queued: the code, and for a stall its param1 and param2.
struct Event
{
    // For EC_STREAM_STALLED the tests expect p1 to be 1 when a stall begins and 0 when it ends,
    // and p2 to be the machine's limit in milliseconds.
    LONG code;
    LONG_PTR p1;
    LONG_PTR p2;
    // The defaulted comparison checks all three fields, so a whole log can be compared with
    // EXPECT_EQ.
    bool operator==(const Event &) const = default;
};

// Gathers the graph's events as they are notified. It keeps a pointer it does not own; each test
// declares it after its PreviewGraph, so it is destroyed first.
class EventLog final : public QObject
{
public:
    explicit EventLog(IMediaEventEx *events) : events_(events)
    {
        // The destructor clears this registration with a null target before the object goes.
        events_->SetNotifyWindow(this, kGraphNotify, 0);
    }
    ~EventLog() override { events_->SetNotifyWindow(nullptr, 0, 0); }

    std::vector<Event> taken;
    // stalls(1) counts stall starts and stalls(0) counts their ends. Example: stall, restart and
    // resume give stalls(1) == 2 and stalls(0) == 1.
    int stalls(LONG_PTR p1) const
    {
        int n = 0;
        for (const Event &e : taken)
            n += e.code == EC_STREAM_STALLED && e.p1 == p1;
        return n;
    }

protected:
    bool event(QEvent *e) override
    {
        // Only the graph notification is handled here; every other event goes to QObject as usual.
        if (int(e->type()) != int(QEvent::User + kGraphNotify))
            return QObject::event(e);
        LONG code;
        LONG_PTR p1, p2;
        // A zero timeout drains the queue: one notification may stand for several queued events,
        // and the loop ends at the first call that does not return S_OK.
        while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            // p1 is kept as 0 for EC_DEVICE_LOST; every other code keeps both params as GetEvent
            // returned them.
            taken.push_back({code, code == EC_DEVICE_LOST ? 0 : p1, p2});
            // Params are released right after being copied; taken keeps only the plain numbers.
            events_->FreeEventParams(code, p1, p2);
        }
        return true;
    }

private:
    // Not owned: the graph's event interface must outlive this object.
    IMediaEventEx *events_;
};

// One kind of capture machine that can be told to stall and to send again.
struct Machine
{
    const char *name;
    // Returns null for the virtual machine, whose stall and resume ignore the pointer and set a
    // process-wide stall mode instead.
    std::function<std::unique_ptr<testsupport::SimulatedEnvironment>()> environment;
    std::function<void(testsupport::SimulatedEnvironment *)> stall;
    std::function<void(testsupport::SimulatedEnvironment *)> resume;
    // The p2 every stall event of this machine must carry.
    LONG_PTR limit_ms; // at the machine's rate
};

const std::vector<Machine> &machines()
{
    // Built once, on the first call, and shared by every later call.
    static const std::vector<Machine> list = {
        {dshow::virtualcam::kFriendlyName, [] { return nullptr; },
         [](auto *) { dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilResumed); },
         [](auto *) { dshow::virtualcam::setStall(dshow::virtualcam::Stall::None); }, 1000},
        {"USB Camera", [] { return std::make_unique<testsupport::SimulatedEnvironment>(30); },
         [](auto *env) { env->camera().stall(); }, [](auto *env) { env->camera().resume(); }, 1000},
    };
    return list;
}

} // namespace

TEST(Stall, TheStallAndItsEndAreToldOnceEachAlsoAcrossARestart)
{
    for (const Machine &m : machines()) {
        SCOPED_TRACE(testing::Message() << m.name << ", limit " << m.limit_ms << " ms");
        // Kept for the whole iteration, because stall and resume reach the simulated camera
        // through it.
        auto env = m.environment();
        ComPtr<IMoniker> device = testsupport::findVideoDevice(m.name);
        ASSERT_TRUE(device);
        FrameRecorder recorder;
        PreviewGraph g;
        ASSERT_EQ(g.build(device, &recorder), S_OK);
        // Made after build, once g.events exists, so every event of the run is logged.
        EventLog events(g.events);
        testsupport::LogCounter log;
        ASSERT_EQ(g.control->Run(), S_OK);
        // The stall must begin on a stream that was flowing.
        ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 1; }, 10000));

        m.stall(env.get());
        // Allows the full limit plus 5000 ms before the stall is reported.
        ASSERT_TRUE(waitUntil([&] { return events.stalls(1) == 1; }, int(m.limit_ms) + 5000));
        // Exactly one event so far: nothing else was queued before the stall.
        EXPECT_EQ(events.taken, (std::vector<Event>{{EC_STREAM_STALLED, 1, m.limit_ms}}));
        EXPECT_EQ(log.count("venulux.dshow", QtWarningMsg, kStalledLine), 1);

        // Restarted while it still sends nothing: the new run tells the stall to its graph
        // again, but it is the same stall and is logged once.
        const int framesAtStall = recorder.count();
        ASSERT_EQ(g.control->Stop(), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        // The new run reports the stall start again, which is why the count reaches 2.
        ASSERT_TRUE(waitUntil([&] { return events.stalls(1) == 2; }, int(m.limit_ms) + 5000));
        EXPECT_EQ(recorder.count(), framesAtStall);
        EXPECT_EQ(log.count("venulux.dshow", QtWarningMsg, kStalledLine), 1);
        // The restart must not end the stall while no frames arrive.
        EXPECT_EQ(events.stalls(0), 0);

        m.resume(env.get());
        ASSERT_TRUE(waitUntil([&] { return events.stalls(0) == 1; }, 10000));
        EXPECT_GT(recorder.count(), framesAtStall);
        EXPECT_EQ(log.count("venulux.dshow", QtInfoMsg, kFlowingLine), 1);
        // The end of a stall carries the same limit in p2 as its start.
        EXPECT_EQ(events.taken.back(), (Event{EC_STREAM_STALLED, 0, m.limit_ms}));

        // A second stall of the same filter is a new one.
        m.stall(env.get());
        ASSERT_TRUE(waitUntil([&] { return events.stalls(1) == 3; }, int(m.limit_ms) + 5000));
        EXPECT_EQ(log.count("venulux.dshow", QtWarningMsg, kStalledLine), 2);
        m.resume(env.get());
        ASSERT_TRUE(waitUntil([&] { return events.stalls(0) == 2; }, 10000));
        // Stopped inside the loop, so the next machine begins with no running graph.
        ASSERT_EQ(g.control->Stop(), S_OK);
    }
}

TEST(Stall, AStreamThatKeepsSendingIsNeverStalled)
{
    // 2 frames per second sends one frame every 500 ms, half the 1000 ms limit.
    testsupport::SimulatedEnvironment env(2); // a frame every 500 ms, well inside the limit
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    EventLog events(g.events);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 5; }, 10000));
    ASSERT_EQ(g.control->Stop(), S_OK);
    // Delivers notifications still pending after Stop, so an empty log really means none were
    // queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.taken, std::vector<Event>{});
}

// Damaged frames are no picture either: a camera sending only those is stalled too.
TEST(Stall, OnlyDamagedFramesAreAStall)
{
    testsupport::SimulatedEnvironment env(30);
    ComPtr<IMoniker> device = testsupport::findVideoDevice("USB Camera");
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    EventLog events(g.events);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 1; }));
    env.camera().damageNextFrames(1000000);
    ASSERT_TRUE(waitUntil([&] { return events.stalls(1) == 1; }, 6000));
    env.camera().damageNextFrames(0);
    ASSERT_TRUE(waitUntil([&] { return events.stalls(0) == 1; }, 6000));
    ASSERT_EQ(g.control->Stop(), S_OK);
}

// A machine hung until its stream is started anew sends again after a restart.
TEST(Stall, VirtualMachineHungUntilRestartedSendsAfterTheRestart)
{
    ComPtr<IMoniker> device = testsupport::findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(device);
    FrameRecorder recorder;
    PreviewGraph g;
    ASSERT_EQ(g.build(device, &recorder), S_OK);
    EventLog events(g.events);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 1; }));
    dshow::virtualcam::setStall(dshow::virtualcam::Stall::UntilRestarted);
    ASSERT_TRUE(waitUntil([&] { return events.stalls(1) == 1; }, 6000));
    EXPECT_EQ(dshow::virtualcam::stall(), dshow::virtualcam::Stall::UntilRestarted);
    const int starts = dshow::virtualcam::starts();
    ASSERT_EQ(g.control->Stop(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(dshow::virtualcam::starts(), starts + 1);
    EXPECT_EQ(dshow::virtualcam::stall(), dshow::virtualcam::Stall::None);
    EXPECT_TRUE(waitUntil([&] { return events.stalls(0) == 1; }, 6000));
    ASSERT_EQ(g.control->Stop(), S_OK);
}
