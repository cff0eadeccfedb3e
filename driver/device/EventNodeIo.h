#pragma once

#include <memory>
#include <string>

#include "filter/ReportFrame.h"

namespace harnel {

// What an event node says about itself.
struct NodeDescription {
    std::string name;
    bool relX = false;
    bool relY = false;
    bool btnLeft = false;
    bool ownTwin = false;  // a virtual twin made by this program
};

// Pointer movement and a left button: what this program treats as a mouse.
inline bool IsMouse(const NodeDescription& node)
{
    return node.relX && node.relY && node.btnLeft && !node.ownTwin;
}

// The virtual device that stands in for a grabbed mouse. Events written to
// Fd() as struct input_event reach the rest of the desktop; destroying the
// object removes the device.
class Twin {
public:
    virtual ~Twin() = default;
    virtual int Fd() const = 0;
};

// The operations on an event node that are not plain reads: capabilities,
// the exclusive grab, the twin, the key state. Events themselves are read
// from the node's descriptor as struct input_event. Results are 0 or a
// negative errno.
class EventNodeIo {
public:
    virtual ~EventNodeIo() = default;
    virtual int Describe(int fd, NodeDescription* node) = 0;
    // A twin with the node's identity and capabilities, less the hidden buttons.
    virtual int CreateTwin(int fd, std::unique_ptr<Twin>* twin) = 0;
    virtual int Grab(int fd) = 0;
    virtual void Ungrab(int fd) = 0;
    virtual int ReadKeys(int fd, KeyBits* keys) = 0;
};

}  // namespace harnel
