#pragma once

#include <functional>
#include <map>
#include <string>

#include "device/EventNodeIo.h"

namespace harnel::test {

// What the fake ioctls answer for one node, and what was done to it.
struct FakeNode {
    NodeDescription description{"Test Mouse", true, true, true, false};
    int describeError = 0;
    int twinError = 0;
    int grabError = 0;
    KeyBits keys{};
    // Runs once, at the next grab, just before it takes effect: what a mouse
    // does in the moment between the look at its keys and the grab.
    std::function<void()> beforeGrab;

    bool grabbed = false;
    int ungrabs = 0;
    bool twinAlive = false;
    int twinsMade = 0;
    int twinOutput = -1;  // read end of the last twin's pipe (non-blocking)
};

// The ioctls of event nodes, answered from a table kept by path. The node
// behind a descriptor is found by the path the descriptor was opened with,
// so a FIFO in a folder stands in for an event node; a twin is a pipe.
class FakeNodeIo : public EventNodeIo {
public:
    ~FakeNodeIo() override;

    FakeNode& Node(const std::string& path) { return nodes_[path]; }

    int Describe(int fd, NodeDescription* node) override;
    int CreateTwin(int fd, std::unique_ptr<Twin>* twin) override;
    int Grab(int fd) override;
    void Ungrab(int fd) override;
    int ReadKeys(int fd, KeyBits* keys) override;

private:
    FakeNode& NodeOf(int fd);
    std::map<std::string, FakeNode> nodes_;
};

}  // namespace harnel::test
