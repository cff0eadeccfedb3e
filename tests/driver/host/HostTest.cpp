#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "CallLog.h"
#include "FakeNodeIo.h"
#include "MouseFolder.h"
#include "host/Host.h"
#include "host/StopSignals.h"

using namespace harnel;
using namespace harnel::test;
using ::testing::HasSubstr;

namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TakeCalls();
        ASSERT_EQ(::pipe2(stop, O_CLOEXEC | O_NONBLOCK), 0);
        driver.DriverEntry();
    }
    void TearDown() override
    {
        ::close(stop[0]);
        ::close(stop[1]);
    }

    // A mouse node in the folder, plugged in before or after the host starts.
    void Plug(const std::string& name) { folder.MakeNode(name); }
    void Start() { ASSERT_EQ(host.Start(), 0); }

    // Lets the host work until `done` holds; the limit only keeps a broken
    // build from hanging the suite.
    void RunUntil(const std::function<bool()>& done) { RunUntil(host, done); }
    void RunUntil(Host& which, const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the host never got there";
            ASSERT_TRUE(which.RunOnce(stop[0], 100));
        }
    }
    // Feeds frames to a mouse and collects what its twin passes on, up to the
    // marker frame that every feed ends with.
    Events Feed(const std::string& name, const Events& events) { return Feed(host, name, events); }
    Events Feed(Host& which, const std::string& name, const Events& events)
    {
        const input_event marker = Rel(REL_MISC, 4242);
        folder.Write(name, Frames({events, {marker, Syn()}}));
        Events out;
        const int twin = Node(name).twinOutput;
        RunUntil(which, [&] {
            const Events more = ReadAvailable(twin);
            out.insert(out.end(), more.begin(), more.end());
            return out.size() >= 2 && out[out.size() - 2] == marker;
        });
        out.resize(out.size() - 2);
        return out;
    }
    FakeNode& Node(const std::string& name) { return io.Node(folder.Node(name)); }
    static void Press(FakeNode& node, unsigned code) { node.keys[code / 8] |= 1 << (code % 8); }
    std::string Logged() const
    {
        std::string all;
        for (const auto& line : log) all += line + "\n";
        return all;
    }
    const UsbFilterDevice* Device(const std::string& name) { return driver.Find(folder.Node(name)); }

    MouseFolder folder;
    FakeNodeIo io;
    PublishingModule module{HARNEL_COUNTING_MODULE};
    std::vector<std::string> log;
    UsbFilterDriver driver{io, module, [this](std::string_view line) { log.emplace_back(line); }};
    Host host{driver, folder.Path()};
    int stop[2] = {-1, -1};
};

}  // namespace

TEST_F(HostTest, SideButtonsCallRoutinesAndNeverReachTheTwin)
{
    Plug("event0");
    Start();

    const Events press{Rel(REL_X, 5), Rel(REL_Y, -1), Scan(0x90004), Key(BTN_SIDE, 1), Syn()};
    const Events release{Rel(REL_X, -2), Scan(0x90004), Key(BTN_SIDE, 0), Syn()};
    EXPECT_EQ(Feed("event0", Frames({press, release})),
              (Events{press[0], press[1], press[4], release[0], release[3]}));
    EXPECT_EQ(TakeCalls(), "B4DOWN B4UP");

    // Both side buttons: one after the other, then together in one report.
    const Events both{Key(BTN_SIDE, 1), Syn(), Key(BTN_EXTRA, 1), Syn(), Key(BTN_SIDE, 0), Syn(),
                      Key(BTN_EXTRA, 0), Syn(), Key(BTN_SIDE, 1), Key(BTN_EXTRA, 1), Syn(),
                      Key(BTN_SIDE, 0), Key(BTN_EXTRA, 0), Syn()};
    EXPECT_EQ(Feed("event0", both), Events{});
    EXPECT_EQ(TakeCalls(), "B4DOWN B4UP B4DOWN B5DOWN B4UP");

    // Buttons 6 to 8 are dropped, main buttons and the wheel pass.
    const Events extra{Key(BTN_FORWARD, 1), Key(BTN_MIDDLE, 1), Rel(REL_WHEEL, 1), Syn(),
                       Key(BTN_BACK, 1), Key(BTN_TASK, 1), Syn()};
    EXPECT_EQ(Feed("event0", extra), (Events{extra[1], extra[2], extra[3]}));
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(HostTest, FramesArriveWholeWhateverTheReads)
{
    Plug("event0");
    Start();
    const Events frame{Rel(REL_X, 1), Scan(0x90004), Key(BTN_SIDE, 1), Syn()};
    const std::string bytes(reinterpret_cast<const char*>(frame.data()), frame.size() * sizeof(input_event));
    // The start of a frame, cut inside an event: nothing may go on yet.
    folder.WriteBytes("event0", bytes.substr(0, 60));
    ASSERT_TRUE(host.RunOnce(stop[0], 10000));
    EXPECT_EQ(ReadAvailable(Node("event0").twinOutput), Events{});
    EXPECT_EQ(TakeCalls(), "");
    folder.WriteBytes("event0", bytes.substr(60));
    EXPECT_EQ(Feed("event0", {}), (Events{frame[0], frame[3]}));
    EXPECT_EQ(TakeCalls(), "B4DOWN");

    // A frame longer than one read goes on in pieces, nothing lost.
    Events longFrame;
    for (int i = 0; i < 600; ++i) longFrame.push_back(Rel(REL_X, i));
    longFrame.push_back(Key(BTN_SIDE, 0));
    longFrame.push_back(Syn());
    Events expected(longFrame.begin(), longFrame.end() - 2);
    expected.push_back(longFrame.back());
    EXPECT_EQ(Feed("event0", longFrame), expected);
    EXPECT_EQ(TakeCalls(), "B4UP");
}

TEST_F(HostTest, TwoMiceKeepTheirOwnHeldState)
{
    Plug("event0");
    Plug("event1");
    Start();
    ASSERT_EQ(Device("event0")->m_Unit, 0u);
    ASSERT_EQ(Device("event1")->m_Unit, 1u);

    Feed("event0", {Key(BTN_SIDE, 1), Syn()});
    EXPECT_EQ(TakeCalls(), "B4DOWN");
    Feed("event1", {Key(BTN_EXTRA, 1), Syn()});  // the other mouse is not held
    EXPECT_EQ(TakeCalls(), "B5DOWN");
    Feed("event0", {Key(BTN_SIDE, 0), Syn()});
    EXPECT_EQ(TakeCalls(), "B4UP");
    EXPECT_EQ(Device("event1")->m_Held, 1u);
    Feed("event1", {Key(BTN_EXTRA, 0), Syn()});
    EXPECT_EQ(TakeCalls(), "B4UP");
}

TEST_F(HostTest, MouseRemovedWhileHeld)
{
    Plug("event0");
    Start();
    Feed("event0", {Key(BTN_SIDE, 1), Syn()});
    EXPECT_EQ(TakeCalls(), "B4DOWN");

    folder.CloseWriter("event0");  // unplugged: the node ends
    RunUntil([&] { return Device("event0") == nullptr; });
    EXPECT_FALSE(Node("event0").grabbed);
    EXPECT_FALSE(Node("event0").twinAlive);
    EXPECT_EQ(TakeCalls(), "");  // the held flag is forgotten, not released

    // Plugged in again: a new unit that starts idle.
    folder.RemoveNode("event0");
    Plug("event0");
    RunUntil([&] { return Device("event0") != nullptr; });
    EXPECT_EQ(Device("event0")->m_Unit, 1u);
    Feed("event0", {Key(BTN_SIDE, 1), Syn()});
    EXPECT_EQ(TakeCalls(), "B4DOWN");
}

TEST_F(HostTest, DroppedEventsResynchroniseTheKeys)
{
    Plug("event0");
    Start();
    const Events left{Key(BTN_LEFT, 1), Syn()};
    // The node lost events: the rest of that run is skipped, and the key state
    // read back says left is up and button 4 down.
    Node("event0").keys[BTN_SIDE / 8] |= 1 << (BTN_SIDE % 8);
    const Events lost{Rel(REL_X, 9), Dropped(), Rel(REL_X, 8), Key(BTN_LEFT, 0), Syn()};
    const Events out = Feed("event0", Frames({left, lost}));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], left[0]);
    EXPECT_EQ(out[2].code, BTN_LEFT);
    EXPECT_EQ(out[2].value, 0);
    EXPECT_EQ(out[3].code, SYN_REPORT);
    EXPECT_EQ(TakeCalls(), "B4DOWN");

    Feed("event0", {Key(BTN_SIDE, 0), Syn()});
    EXPECT_EQ(TakeCalls(), "B4UP");
}

TEST_F(HostTest, DiscoveryInTheFolder)
{
    Plug("event0");
    Plug("event1");
    Node("event1").description.btnLeft = false;  // a keyboard
    Plug("mouse0");                              // not an event node
    Plug("event2");
    Node("event2").description.ownTwin = true;
    Start();
    EXPECT_EQ(driver.Devices().size(), 1u);
    EXPECT_NE(Device("event0"), nullptr);

    Plug("event7");
    RunUntil([&] { return Device("event7") != nullptr; });
    EXPECT_EQ(Device("event7")->m_Unit, 1u);
    EXPECT_TRUE(Node("event7").grabbed);
    EXPECT_EQ(Feed("event7", {Key(BTN_EXTRA, 1), Syn()}), Events{});
    EXPECT_EQ(TakeCalls(), "B5DOWN");

    folder.RemoveNode("event7");
    RunUntil([&] { return Device("event7") == nullptr; });
    EXPECT_FALSE(Node("event7").twinAlive);
    EXPECT_EQ(driver.Devices().size(), 1u);
}

TEST_F(HostTest, StopReleasesEveryMouse)
{
    Plug("event0");
    Plug("event1");
    Start();
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    host.Run(stop[0]);
    EXPECT_TRUE(driver.Devices().empty());
    for (const char* name : {"event0", "event1"}) {
        EXPECT_FALSE(Node(name).grabbed) << name;
        EXPECT_FALSE(Node(name).twinAlive) << name;
    }
}

TEST_F(HostTest, TerminationSignalStops)
{
    const int signals = OpenStopSignals();
    ASSERT_GE(signals, 0);
    Start();
    ::raise(SIGTERM);  // blocked, so it waits in the descriptor
    EXPECT_FALSE(host.RunOnce(signals, 10000));
    ::close(signals);
}

TEST_F(HostTest, MouseIsGrabbedOnlyOnceEveryButtonIsUp)
{
    Plug("event0");
    Plug("event1");
    Press(Node("event0"), BTN_LEFT);  // a drag in progress when the filter starts
    Start();
    ASSERT_NE(Device("event0"), nullptr);
    EXPECT_FALSE(Node("event0").grabbed);
    EXPECT_FALSE(Node("event0").twinAlive);
    EXPECT_THAT(Logged(), HasSubstr("waiting until its buttons are up"));

    // Until then the desktop has the mouse to itself, side buttons included.
    folder.Write("event0", {Rel(REL_X, 4), Syn(), Key(BTN_SIDE, 1), Syn(), Key(BTN_SIDE, 0), Syn()});
    ASSERT_TRUE(host.RunOnce(stop[0], 10000));
    EXPECT_FALSE(Node("event0").grabbed);
    // The other mouse is filtered meanwhile.
    EXPECT_EQ(Feed("event1", {Key(BTN_EXTRA, 1), Syn()}), Events{});
    EXPECT_EQ(TakeCalls(), "B5DOWN");

    // The drag ends where it began, on the mouse's own node; then the grab.
    Node("event0").keys = {};
    folder.Write("event0", {Key(BTN_LEFT, 0), Syn()});
    RunUntil([&] { return Node("event0").grabbed; });
    EXPECT_TRUE(Node("event0").twinAlive);
    const Events press{Rel(REL_Y, 1), Key(BTN_SIDE, 1), Syn()};
    EXPECT_EQ(Feed("event0", press), (Events{press[0], press[2]}));
    EXPECT_EQ(TakeCalls(), "B4DOWN");
}

TEST_F(HostTest, WhatCameBeforeTheGrabIsNotSentAgain)
{
    Plug("event0");
    Plug("event1");
    // Movement that reaches the node just before the grab: the desktop has it.
    Node("event0").beforeGrab = [&] { folder.Write("event0", {Rel(REL_X, 7), Syn()}); };
    // A press in the moment of the grab: the desktop saw it, so the grab waits
    // for its release.
    Node("event1").beforeGrab = [&] {
        Press(Node("event1"), BTN_RIGHT);
        folder.Write("event1", {Key(BTN_RIGHT, 1), Syn()});
    };
    Start();
    EXPECT_TRUE(Node("event0").grabbed);
    EXPECT_EQ(Feed("event0", {}), Events{});

    EXPECT_FALSE(Node("event1").grabbed);
    EXPECT_FALSE(Node("event1").twinAlive);
    Node("event1").keys = {};
    folder.Write("event1", {Key(BTN_RIGHT, 0), Syn()});
    RunUntil([&] { return Node("event1").grabbed; });
    EXPECT_EQ(Feed("event1", {}), Events{});
}

TEST_F(HostTest, TheWaitForButtonsHasAnEnd)
{
    Plug("event0");
    Press(Node("event0"), BTN_SIDE);  // held for good, or a button that never reports its release
    Host impatient(driver, folder.Path(), std::chrono::milliseconds(0));
    ASSERT_EQ(impatient.Start(), 0);
    RunUntil(impatient, [&] { return Node("event0").grabbed; });
    EXPECT_THAT(Logged(), HasSubstr("grabbed with a button still down"));
    // The button down at the grab counts as pressed from then on.
    const Events move{Rel(REL_X, 1), Syn()};
    EXPECT_EQ(Feed(impatient, "event0", move), move);
    EXPECT_EQ(TakeCalls(), "B4DOWN");
    EXPECT_EQ(Feed(impatient, "event0", {Key(BTN_SIDE, 0), Syn()}), Events{});
    EXPECT_EQ(TakeCalls(), "B4UP");
}
