// Runs inside the qemu guest, as its only program: poses as USB webmail lamps
// through uhid, drives their red diode with the program's LED-class code and
// prints what the lamp received, for the host test to judge.
//   ok <step> / FAIL <step>: <why>         (the run stops at the first FAIL)
//   fact <family> <name>=<value>           what the kernel showed
//   report <family> <phase> <ms> <f|o> <hex bytes>
//                                          a report the lamp received, ms
//                                          counted from the phase's start
//   uevent <text>                          the kernel's uevents for LEDs
//   notice <text> / warning <text>         what the program's LED access said
//
// Usage: lamp-guest SCENARIO. Scenarios:
//   light-unplug-replug   light, dark, unplug with a brightness file held
//                         open, plug in again and light again
//   takeback              the program's LED access, set to the lamp by its
//                         lamp name, blinks it blue; the lamp is pulled out
//                         and plugged in again, and only the kernel's
//                         uevent tells the program it is back
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/netlink.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuestSteps.h"
#include "PrintedBoxes.h"
#include "UhidLamp.h"
#include "led/LedAccess.h"
#include "led/LedClassDevice.h"
#include "settings/ProgramValues.h"

namespace {

using sorbel::testing::Fail;
using sorbel::testing::Ok;
using sorbel::LedClassDevice;
using sorbel::LEDCommand;
using sorbel::testing::UhidLamp;
using sorbel::LedAccess;
using sorbel::testing::PrintedBoxes;
using Clock = std::chrono::steady_clock;

constexpr int kPatienceMs = 60000;
constexpr char kLeds[] = "/sys/class/leds";
// 200 ms light, 600 ms dark: unequal, so that the rhythm shows which is which.
constexpr LEDCommand kBlink{1, 20, 60};
// Reports to wait for while blinking: the first few follow the trigger's
// own 500/500 before the delays are written.
constexpr std::size_t kBlinkReports = 10;

void Fact(const UhidLamp& lamp, const std::string& name, const std::string& value)
{
    std::printf("fact %s %s=%s\n", lamp.model().family, name.c_str(), value.c_str());
    std::fflush(stdout);
}

// Runs Qt's events (the LED code's timers) until the condition holds.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kPatienceMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(5000);
    }
    return true;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// The diodes hid-led made for a family, by name.
std::vector<std::string> Diodes(const char* family)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(kLeds)) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name).starts_with(family)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (auto b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

void PrintReports(const UhidLamp& lamp, const char* phase, Clock::time_point from, std::size_t first,
                  std::size_t end)
{
    const auto reports = lamp.Reports();
    for (std::size_t i = first; i < end && i < reports.size(); ++i) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(reports[i].at - from).count();
        std::printf("report %s %s %lld %c %s\n", lamp.model().family, phase, static_cast<long long>(ms),
                    reports[i].feature ? 'f' : 'o', Hex(reports[i].bytes).c_str());
    }
    std::fflush(stdout);
}

// The kernel's uevents for the leds subsystem, as they come.
class UeventLog {
public:
    UeventLog()
    {
        fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;  // the kernel's own messages
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        reader_ = std::thread([this] { Read(); });
    }
    ~UeventLog()
    {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    void Print()
    {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) std::printf("uevent %s\n", line.c_str());
        lines_.clear();
        std::fflush(stdout);
    }

private:
    void Read()
    {
        char buffer[8192];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer - 1, 0);
            if (n <= 0) continue;
            buffer[n] = '\0';
            // "action@devpath\0KEY=value\0..."
            std::string line = buffer;
            bool leds = false;
            for (ssize_t at = static_cast<ssize_t>(std::strlen(buffer)) + 1; at < n;
                 at += static_cast<ssize_t>(std::strlen(buffer + at)) + 1) {
                const std::string_view field(buffer + at);
                if (field == "SUBSYSTEM=leds") leds = true;
                if (field.starts_with("TRIGGER=")) line += " " + std::string(field);
            }
            if (!leds) continue;
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Plugs the lamp in and waits for its diodes; returns the red one's folder.
std::string PlugIn(UhidLamp& lamp, const std::string& step)
{
    if (const std::string error = lamp.Plug(); !error.empty()) Fail(step, error);
    std::string red;
    if (!WaitFor([&] {
            for (const auto& name : Diodes(lamp.model().family))
                if (name.find(":red") != std::string::npos) red = std::string(kLeds) + "/" + name;
            return !red.empty() && Exists(red + "/brightness");
        }))
        Fail(step, std::string("no diodes for ") + lamp.model().family);
    // All three, before anyone writes to them.
    WaitFor([&] { return Diodes(lamp.model().family).size() >= 3; });
    return red;
}

// Lights the red diode blinking, waits for the lamp to show it a few times,
// then switches it off; prints the reports of both phases.
void BlinkThenDark(UhidLamp& lamp, LedClassDevice& led, const std::string& step, const std::string& suffix)
{
    std::size_t before = lamp.Reports().size();
    auto start = Clock::now();
    if (!led.Send(kBlink)) Fail(step, "the LED could not be opened");
    Fact(lamp, "trigger-while-blinking", ReadText(led.Folder().toStdString() + "/trigger"));
    Fact(lamp, "delays", ReadText(led.Folder().toStdString() + "/delay_on") + "/" +
                             ReadText(led.Folder().toStdString() + "/delay_off"));
    if (!WaitFor([&] { return lamp.Reports().size() >= before + kBlinkReports; }))
        Fail(step, "the lamp saw " + std::to_string(lamp.Reports().size() - before) + " reports");
    const std::size_t lit = lamp.Reports().size();
    PrintReports(lamp, ("blink" + suffix).c_str(), start, before, lit);

    before = lit;
    start = Clock::now();
    if (!led.Send({})) Fail(step, "the LED could not be opened to switch it off");
    if (!WaitFor([&] { return lamp.Reports().size() > before; })) Fail(step, "no report after off");
    Fact(lamp, "trigger-after-off", ReadText(led.Folder().toStdString() + "/trigger"));
    Fact(lamp, "delay-files-after-off", Exists(led.Folder().toStdString() + "/delay_on") ? "present" : "gone");
    PrintReports(lamp, ("off" + suffix).c_str(), start, before, lamp.Reports().size());
}

void LightUnplugReplug(UhidLamp& lamp, UeventLog& uevents)
{
    const char* family = lamp.model().family;
    const std::string red = PlugIn(lamp, std::string(family) + " plugged in");
    Fact(lamp, "diodes", Joined(Diodes(family)));
    Fact(lamp, "max_brightness", ReadText(red + "/max_brightness"));
    Fact(lamp, "trigger", ReadText(red + "/trigger"));
    char device[512] = {};
    if (::readlink((red + "/device").c_str(), device, sizeof device - 1) > 0) Fact(lamp, "device", device);
    PrintReports(lamp, "probe", Clock::now(), 0, lamp.Reports().size());
    Ok(std::string(family) + " plugged in");

    {
        LedClassDevice led(QString::fromStdString(red));
        BlinkThenDark(lamp, led, std::string(family) + " blinks", "");
        Ok(std::string(family) + " blinks");

        // Pulled out while the program holds its brightness file open.
        const int held = ::open((red + "/brightness").c_str(), O_WRONLY | O_CLOEXEC);
        const int heldDir = ::open(red.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        lamp.Unplug();
        if (!WaitFor([&] { return !Exists(red); })) Fail(std::string(family) + " unplugged", "the diode stayed");
        Fact(lamp, "write-to-held-brightness", ::write(held, "1", 1) < 0 ? std::strerror(errno) : "accepted");
        Fact(lamp, "open-in-held-folder",
             ::openat(heldDir, "brightness", O_WRONLY | O_CLOEXEC) < 0 ? std::strerror(errno) : "opened");
        Fact(lamp, "can-open-after-unplug", led.CanOpen() ? "yes" : "no");
        ::close(held);
        ::close(heldDir);
        Ok(std::string(family) + " unplugged");
    }

    const std::string again = PlugIn(lamp, std::string(family) + " plugged in again");
    Fact(lamp, "diodes-again", Joined(Diodes(family)));
    Fact(lamp, "trigger-again", ReadText(again + "/trigger"));
    Fact(lamp, "brightness-again", ReadText(again + "/brightness"));
    LedClassDevice led(QString::fromStdString(again));
    BlinkThenDark(lamp, led, std::string(family) + " blinks again", "-again");
    Ok(std::string(family) + " blinks again");
    lamp.Unplug();
    uevents.Print();
}

// How often the reports from `first` on changed what the lamp shows: a
// lamp of several diodes gets one report per diode written, each with the
// whole colour.
std::size_t Changes(const UhidLamp& lamp, std::size_t first)
{
    const auto reports = lamp.Reports();
    std::size_t changes = 0;
    for (std::size_t i = first + 1; i < reports.size(); ++i)
        if (reports[i].bytes != reports[i - 1].bytes) ++changes;
    return changes;
}

// A settings file that names the lamp by its lamp name and gives its colour.
void UseSettings(const QTemporaryDir& home, const std::string& device, const std::string& colour)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.path() + "/sorbel");
    QFile file(home.path() + "/sorbel/Dovra.ini");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("settings", "cannot write the settings file");
    file.write("@Dovra Velko 2.03\r\n[Device]\r\nLEDDevice=" + QByteArray::fromStdString(device) +
               "\r\nLEDColour=" + QByteArray::fromStdString(colour) + "\r\n\r\n[Connect]\r\nEnConnect=1\r\n");
    sorbel::Program().WinDir = sorbel::SettingsFolder();
}

void Takeback(UhidLamp& lamp, UeventLog& uevents)
{
    const std::string family = lamp.model().family;
    QTemporaryDir home;
    UseSettings(home, "usb:" + family, "blue");
    const std::string red = PlugIn(lamp, family + " plugged in");
    Fact(lamp, "max_brightness", ReadText(red + "/max_brightness"));
    const std::size_t probe = lamp.Reports().size();
    PrintReports(lamp, "probe", Clock::now(), 0, probe);

    PrintedBoxes boxes;
    bool closed = false;
    LedAccess led(boxes, [&closed] { closed = true; });
    std::vector<std::string> notices;
    led.SetNoticeHandler([&](const QString& text) {
        notices.push_back(text.toStdString());
        PrintedBoxes::Say("notice " + text);
    });
    const auto state = [&] { return led.UsesScreen() ? "screen" : "lamp"; };
    if (!led.InitLEDDevice()) Fail(family + " chosen", "the program found no device");
    Fact(lamp, "state-at-start", state());
    Ok(family + " chosen");

    auto start = Clock::now();
    // The settings' times are tenths of a second.
    led.SetLED(sorbel::kOn, kBlink.Light / 10, kBlink.Dark / 10);
    if (!WaitFor([&] { return Changes(lamp, probe) >= kBlinkReports; }))
        Fail(family + " blinks", "the lamp saw " + std::to_string(lamp.Reports().size() - probe) + " reports");
    PrintReports(lamp, "blink", start, probe, lamp.Reports().size());
    Ok(family + " blinks");

    // Pulled out while blinking: the program says so once and stands in
    // with the on-screen LED.
    lamp.Unplug();
    if (!WaitFor([&] { return led.UsesScreen() && !notices.empty(); }))
        Fail(family + " unplugged", "the program did not notice");
    Fact(lamp, "state-unplugged", state());
    Fact(lamp, "notice-unplugged", notices.back());
    Ok(family + " unplugged");

    // Plugged in again while the program runs on: nothing but the uevent
    // tells it.
    const std::size_t before = lamp.Reports().size();
    start = Clock::now();
    if (const std::string error = lamp.Plug(); !error.empty()) Fail(family + " plugged in again", error);
    if (!WaitFor([&] { return !led.UsesScreen() && notices.size() >= 2; }))
        Fail(family + " taken back", "the program stayed on the on-screen LED");
    Fact(lamp, "state-replugged", state());
    Fact(lamp, "notice-replugged", notices.back());
    if (!WaitFor([&] { return Changes(lamp, before + probe) >= kBlinkReports; }))
        Fail(family + " taken back", "the lamp saw " + std::to_string(lamp.Reports().size() - before) + " reports");
    PrintReports(lamp, "replug", start, before, lamp.Reports().size());
    Fact(lamp, "notices", std::to_string(notices.size()));
    Fact(lamp, "closed", closed ? "yes" : "no");
    Ok(family + " taken back");

    led.SetLED(sorbel::kOff, 0, 0);
    lamp.Unplug();
    uevents.Print();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string scenario = argc > 1 ? argv[1] : "";
    // Each scenario runs once per lamp; a new one is a function here and a
    // test beside those in LampKernelTest.cpp.
    const std::map<std::string, void (*)(UhidLamp&, UeventLog&)> scenarios = {
        {"light-unplug-replug", LightUnplugReplug},
        {"takeback", Takeback},
    };
    const auto run = scenarios.find(scenario);
    if (run == scenarios.end()) Fail("scenario", "unknown scenario \"" + scenario + "\"");
    UeventLog uevents;
    for (const auto model : {UhidLamp::kDreamCheeky, UhidLamp::kRisoKagaku}) {
        UhidLamp lamp(model);
        run->second(lamp, uevents);
    }
    return 0;
}
