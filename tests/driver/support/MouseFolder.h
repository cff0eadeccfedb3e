#pragma once

#include <linux/input.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Whole-event comparison and printing, so frames can be compared as vectors.
inline bool operator==(const input_event& a, const input_event& b)
{
    return a.time.tv_sec == b.time.tv_sec && a.time.tv_usec == b.time.tv_usec && a.type == b.type &&
           a.code == b.code && a.value == b.value;
}
void PrintTo(const input_event& event, std::ostream* out);

namespace harnel::test {

using Events = std::vector<input_event>;

// Events with distinct timestamps, so a test sees that they pass unchanged.
input_event Event(unsigned type, unsigned code, int value);
inline input_event Rel(unsigned code, int value) { return Event(EV_REL, code, value); }
inline input_event Key(unsigned code, int value) { return Event(EV_KEY, code, value); }
inline input_event Scan(int value) { return Event(EV_MSC, MSC_SCAN, value); }
inline input_event Syn() { return Event(EV_SYN, SYN_REPORT, 0); }
inline input_event Dropped() { return Event(EV_SYN, SYN_DROPPED, 0); }

// Joins frames into one stream of events.
Events Frames(std::initializer_list<Events> frames);

// Whatever whole events can be read from a non-blocking descriptor now.
Events ReadAvailable(int fd);

// A temporary folder standing in for /dev/input: event nodes are FIFOs, and a
// test plays the mouse by writing events into them.
class MouseFolder {
public:
    MouseFolder();
    ~MouseFolder();
    MouseFolder(const MouseFolder&) = delete;
    MouseFolder& operator=(const MouseFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string Node(const std::string& name) const { return path_ + "/" + name; }

    void MakeNode(const std::string& name);
    void RemoveNode(const std::string& name);
    // Writes into the node; the reader (the filter) must have it open.
    void Write(const std::string& name, const Events& events);
    void WriteBytes(const std::string& name, const std::string& bytes);
    // The mouse goes away: its reader sees the end of the stream.
    void CloseWriter(const std::string& name);

private:
    int Writer(const std::string& name);
    std::string path_;
    std::map<std::string, int> writers_;
};

}  // namespace harnel::test
