/*
 * Checks how the driver takes on mice and lets them go, with a fake in place of the real node
 * access so that each step can be made to fail. An attached mouse has its node grabbed and a twin
 * alive, and these must appear and vanish together. The driver hands out unit numbers from its own
 * counter, which the tests follow through refusals, failures and removals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "CallLog.h"
#include "FakeNodeIo.h"
#include "MouseFolder.h"
#include "device/UsbFilterDriver.h"

using namespace harnel;
using namespace harnel::test;
using ::testing::HasSubstr;

namespace {

class UsbFilterDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TakeCalls();
        driver.DriverEntry();
    }
    // Joins the log into one text for substring checks; the newlines keep neighbouring entries
    // apart.
    std::string Logged() const
    {
        std::string all;
        for (const auto& line : log) all += line + "\n";
        return all;
    }

    MouseFolder folder;
    FakeNodeIo io;
    PublishingModule module{HARNEL_COUNTING_MODULE};
    std::vector<std::string> log;
    // Declared last, so it is built after the folder, io, module and log and destroyed before
    // them; it holds on to some of these, and its callback writes to the log.
    UsbFilterDriver driver{io, module, [this](std::string_view line) { log.emplace_back(line); }};
};

}  // namespace

TEST_F(UsbFilterDriverTest, MiceGetUnitsInOrderOfAttachment)
{
    for (const char* name : {"event3", "event4", "event5"}) folder.MakeNode(name);
    io.Node(folder.Node("event4")).description.relY = false;  // a pad or a wheel: not a mouse
    io.Node(folder.Node("event5")).description.name = "Mouse\nharnel: forged line";

    // Units follow the order of these calls, not the node names: event5 gets 0 and event3 gets 1.
    EXPECT_EQ(driver.AddDevice(folder.Node("event5")), AddStatus::Attached);
    EXPECT_EQ(driver.AddDevice(folder.Node("event4")), AddStatus::NotAMouse);
    EXPECT_EQ(driver.AddDevice(folder.Node("event3")), AddStatus::Attached);
    EXPECT_EQ(driver.AddDevice(folder.Node("event3")), AddStatus::Known);

    ASSERT_EQ(driver.Devices().size(), 2u);
    EXPECT_EQ(driver.Find(folder.Node("event5"))->m_Unit, 0u);
    EXPECT_EQ(driver.Find(folder.Node("event3"))->m_Unit, 1u);
    // The counter holds the next unit to give out. The refused event4 and the second try at event3
    // used none up.
    EXPECT_EQ(driver.m_Unit, 2u);
    for (const char* name : {"event3", "event5"}) {
        const FakeNode& node = io.Node(folder.Node(name));
        EXPECT_TRUE(node.grabbed && node.twinAlive) << name;
    }
    EXPECT_FALSE(io.Node(folder.Node("event4")).twinAlive);
    // A device's name cannot add lines of its own to the log.
    EXPECT_THAT(Logged(), HasSubstr("\"Mouse?harnel: forged line\""));
}

TEST_F(UsbFilterDriverTest, OurOwnTwinIsNotAMouse)
{
    folder.MakeNode("event9");
    io.Node(folder.Node("event9")).description.ownTwin = true;
    EXPECT_EQ(driver.AddDevice(folder.Node("event9")), AddStatus::NotAMouse);
    // The refusal comes before any twin is made, so there is never a twin of a twin.
    EXPECT_EQ(io.Node(folder.Node("event9")).twinsMade, 0);
}

TEST_F(UsbFilterDriverTest, FailedAttachLeavesNothingBehind)
{
    struct Case {
        const char* what;
        bool makeNode;
        int twinError;
        int grabError;
        const char* logged;
    };
    const Case cases[] = {
        {"node cannot be opened", false, 0, 0, "cannot open"},
        {"no twin", true, ENOENT, 0, "cannot make the uinput twin"},
        {"grabbed by someone else", true, 0, EBUSY, "cannot grab the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // The index in the table makes the name, event10 to event12, so no case sees the fake node
        // state of another.
        const std::string path = folder.Node(std::string("event1") + std::to_string(&c - cases));
        // MakeNode wants the bare name, so the folder part is cut off the path.
        if (c.makeNode) folder.MakeNode(path.substr(path.rfind('/') + 1));
        FakeNode& node = io.Node(path);
        // The errors must be in place before AddDevice, which meets them while attaching.
        node.twinError = c.twinError;
        node.grabError = c.grabError;

        EXPECT_EQ(driver.AddDevice(path), AddStatus::Failed);
        // A failed attach uses up no unit number.
        EXPECT_EQ(driver.m_Unit, 0u);
        EXPECT_TRUE(driver.Devices().empty());
        EXPECT_FALSE(node.grabbed);
        EXPECT_FALSE(node.twinAlive);  // a twin made before a failed grab is gone again
        // The first case sets no error in the fake; its ENOENT comes from the node not being
        // there. The others log the error they set.
        const int error = c.makeNode ? (c.twinError ? c.twinError : c.grabError) : ENOENT;
        EXPECT_THAT(Logged(), HasSubstr(std::string(c.logged) + ": " + std::strerror(error)));
    }
}

TEST_F(UsbFilterDriverTest, WithoutEveryRoutineTheMouseIsLeftAlone)
{
    PublishingModule partial(HARNEL_PARTIAL_MODULE);
    // A second driver on the same fake nodes, with a unit counter of its own that starts at 0.
    UsbFilterDriver passing(io, partial, [](std::string_view) {});
    passing.DriverEntry();
    folder.MakeNode("event0");

    EXPECT_EQ(passing.AddDevice(folder.Node("event0")), AddStatus::PassThrough);
    // Unlike a failure, a mouse that is passed through does take a unit.
    EXPECT_EQ(passing.m_Unit, 1u);
    const FakeNode& node = io.Node(folder.Node("event0"));
    EXPECT_FALSE(node.grabbed);
    EXPECT_EQ(node.twinsMade, 0);
}

TEST_F(UsbFilterDriverTest, RemovalReleasesGrabAndTwin)
{
    folder.MakeNode("event0");
    ASSERT_EQ(driver.AddDevice(folder.Node("event0")), AddStatus::Attached);
    // The fake node outlives the device, so its state can still be read after the removal.
    const FakeNode& node = io.Node(folder.Node("event0"));

    driver.RemoveDevice(*driver.Find(folder.Node("event0")));
    EXPECT_FALSE(node.grabbed);
    // The grab is given back exactly once.
    EXPECT_EQ(node.ungrabs, 1);
    EXPECT_FALSE(node.twinAlive);
    EXPECT_TRUE(driver.Devices().empty());
    EXPECT_EQ(driver.m_Unit, 1u);  // units are never handed out twice

    // Removal also forgets the path: the same node is Attached again, not Known, and gets the next
    // unit.
    ASSERT_EQ(driver.AddDevice(folder.Node("event0")), AddStatus::Attached);
    EXPECT_EQ(driver.Find(folder.Node("event0"))->m_Unit, 1u);
}
