#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorbel::testing {

// A USB webmail lamp posed through /dev/uhid (runs inside a guest kernel):
// the kernel's hid-led driver binds to it by its USB ids, and every report the
// driver sends is recorded with the time it arrived. Requests that wait for
// an answer (the Dream Cheeky's probe sends a feature report) are answered.
class UhidLamp {
public:
    struct Model {
        const char* family;  // the name hid-led gives its diodes
        std::uint16_t vendor;
        std::uint16_t product;
    };
    static constexpr Model kDreamCheeky{"dream_cheeky", 0x1d34, 0x0004};
    static constexpr Model kRisoKagaku{"riso_kagaku", 0x1294, 0x1320};

    struct Report {
        std::chrono::steady_clock::time_point at;
        bool feature = false;  // a SET_REPORT request; else an output report
        std::vector<std::uint8_t> bytes;
    };

    explicit UhidLamp(Model model);
    ~UhidLamp();
    UhidLamp(const UhidLamp&) = delete;
    UhidLamp& operator=(const UhidLamp&) = delete;

    // Plugs the lamp in; returns "" or why it could not.
    std::string Plug();
    // Pulls it out (UHID_DESTROY); the kernel removes its diodes at once.
    void Unplug();

    std::vector<Report> Reports() const;
    const Model& model() const { return model_; }

private:
    void Serve(int fd);

    Model model_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread server_;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace sorbel::testing
