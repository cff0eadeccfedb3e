#pragma once

#include <set>
#include <string>
#include <sys/types.h>

#include "device/EventNodeIo.h"

namespace harnel {

// The event-node operations on real devices: libevdev for capabilities and
// the twin, uinput for the twin itself.
class EvdevNodeIo : public EventNodeIo {
public:
    explicit EvdevNodeIo(std::string uinputPath = "/dev/uinput");

    int Describe(int fd, NodeDescription* node) override;
    int CreateTwin(int fd, std::unique_ptr<Twin>* twin) override;
    int Grab(int fd) override;
    void Ungrab(int fd) override;
    int ReadKeys(int fd, KeyBits* keys) override;

private:
    friend class UinputTwin;
    std::string uinputPath_;
    std::set<dev_t> twins_;  // device numbers of the twins alive
};

}  // namespace harnel
