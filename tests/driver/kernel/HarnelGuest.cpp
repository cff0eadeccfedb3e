// Runs inside the qemu guest, as its only program: puts harnel in front of a
// mouse made with uinput and reports, one line each, what a user would see.
//   ok <step>            the step held
//   FAIL <step>: <why>   it did not (the run stops at the first)
//   fact <name>=<value>  what the kernel showed, for the host test and the log
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GuestSteps.h"

namespace {

using sorbel::testing::Fail;
using sorbel::testing::Ok;
using Clock = std::chrono::steady_clock;
// Bounds a single wait, not the whole run: WaitFor and EventsUntilMarker work out a new deadline
// at every call.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr char kMouseName[] = "Guest Mouse";
// The commands append to this file and nothing here empties it, so the expected calls add up from
// one step to the next.
constexpr char kCalls[] = "/tmp/calls";

void Fact(const std::string& name, const std::string& value)
{
    std::printf("fact %s=%s\n", name.c_str(), value.c_str());
    // Flushed at once, so the line is out even if the run ends early in the next step.
    std::fflush(stdout);
}

// Polls the condition every 10 ms until it holds or the patience runs out.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + kPatience;
    while (!condition()) {
        // The deadline is looked at after the condition has failed, so the condition gets one more
        // try after the last sleep.
        if (Clock::now() > end) return false;
        ::usleep(10000);
    }
    return true;
}

std::string ReadFile(const char* path)
{
    // A file that does not exist yet reads as an empty string, which lets the waits on kCalls and
    // on the log begin before anything is written.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The input device as a reader on this kernel sees it.
struct NodeLook {
    std::string path;
    std::string name;
    std::string phys;
    input_id id{};
};

std::string IoctlText(int fd, unsigned long request)
{
    // Both callers build their request with a length of 256, the size of this buffer, and the two
    // must change together. A failed ioctl gives its error text in parentheses, which then stands
    // in the name or phys.
    char text[256] = {};
    return ::ioctl(fd, request, text) < 0 ? std::string("(") + std::strerror(errno) + ")" : text;
}

std::vector<NodeLook> EventNodes()
{
    std::vector<NodeLook> nodes;
    DIR* dir = ::opendir("/dev/input");
    if (!dir) return nodes;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        NodeLook node;
        node.path = std::string("/dev/input/") + entry->d_name;
        const int fd = ::open(node.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A node may vanish between the listing and the open; it is left out of the look.
        if (fd < 0) continue;
        node.name = IoctlText(fd, EVIOCGNAME(256));
        node.phys = IoctlText(fd, EVIOCGPHYS(256));
        ::ioctl(fd, EVIOCGID, &node.id);
        ::close(fd);
        nodes.push_back(node);
    }
    ::closedir(dir);
    return nodes;
}

std::vector<NodeLook> NodesNamed(const char* name)
{
    auto nodes = EventNodes();
    // The twin carries the same name as the mouse, so with harnel running this finds both; Twins()
    // tells them apart by path.
    std::erase_if(nodes, [&](const NodeLook& n) { return n.name != name; });
    return nodes;
}

// A five-button mouse of our own through uinput, as a USB mouse would show.
struct Mouse {
    libevdev_uinput* device = nullptr;
    Mouse()
    {
        libevdev* dev = libevdev_new();
        libevdev_set_name(dev, kMouseName);
        libevdev_set_id_bustype(dev, BUS_USB);
        libevdev_set_id_vendor(dev, 0x1d57);
        libevdev_set_id_product(dev, 0x0005);
        // The kernel drops events a device has not declared, so whatever Frame sends must be
        // enabled here. REL_Y also carries the end marker.
        for (unsigned code : {REL_X, REL_Y, REL_WHEEL}) libevdev_enable_event_code(dev, EV_REL, code, nullptr);
        for (unsigned code = BTN_LEFT; code <= BTN_TASK; ++code)
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        // With OPEN_MANAGED, libevdev opens uinput itself and closes it again on destroy. The
        // description in dev is no longer needed once the device exists, and rc is a negative
        // errno on failure.
        const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
        libevdev_free(dev);
        if (rc != 0) Fail("mouse", std::string("uinput: ") + std::strerror(-rc));
    }
    // Destroying the device removes its node, which is how main unplugs the mouse.
    ~Mouse() { libevdev_uinput_destroy(device); }
    std::string Node() const { return libevdev_uinput_get_devnode(device); }
    void Frame(std::initializer_list<std::pair<unsigned, std::pair<unsigned, int>>> events)
    {
        for (const auto& [type, codeValue] : events)
            libevdev_uinput_write_event(device, type, codeValue.first, codeValue.second);
        // Readers of the node get the events once SYN_REPORT closes the frame.
        libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
    }
    void Click(unsigned button)
    {
        Frame({{EV_KEY, {button, 1}}});
        Frame({{EV_KEY, {button, 0}}});
    }
};

// Finds out by trying: a grab is exclusive, so EBUSY means another descriptor holds it. A node
// that cannot be opened counts as not grabbed.
bool GrabbedByAnother(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool busy = ::ioctl(fd, EVIOCGRAB, 1) < 0 && errno == EBUSY;
    if (!busy) ::ioctl(fd, EVIOCGRAB, 0);
    ::close(fd);
    return busy;
}

struct Harnel {
    pid_t pid = -1;
    std::string log;
    explicit Harnel(const std::string& name) : log("/tmp/" + name + ".log")
    {
        // The child redirects its output and becomes harnel. If the exec fails it leaves through
        // _exit with 127, so stdio buffers copied from the parent are not written a second time.
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::execl("/guest/harnel", "harnel", "--module", "/guest/harnel-commands.so", nullptr);
            ::_exit(127);
        }
    }
    std::string Log() const { return ReadFile(log.c_str()); }
    // Sends SIGTERM and returns how long the program took to end, or -1 ms
    // when it did not end within the patience.
    std::chrono::milliseconds Stop(int* status)
    {
        const auto start = Clock::now();
        ::kill(pid, SIGTERM);
        // With WNOHANG, waitpid gives 0 while the program runs and its pid once it has been
        // reaped; status then holds the raw wait status, to be read with WIFEXITED and
        // WEXITSTATUS.
        bool ended = WaitFor([&] { return ::waitpid(pid, status, WNOHANG) == pid; });
        pid = -1;
        if (!ended) return std::chrono::milliseconds(-1);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
};

// The twin of the mouse: our name on another node.
std::vector<NodeLook> Twins(const Mouse& mouse)
{
    auto nodes = NodesNamed(kMouseName);
    std::erase_if(nodes, [&](const NodeLook& n) { return n.path == mouse.Node(); });
    return nodes;
}

NodeLook WaitForTwin(const Mouse& mouse, const std::string& step)
{
    std::vector<NodeLook> twins;
    // The lambda keeps the list it last saw, so the count checked below comes from the look that
    // ended this wait. A twin alone does not prove the grab, hence the second wait before a step
    // may send events.
    if (!WaitFor([&] { return !(twins = Twins(mouse)).empty(); })) Fail(step, "no twin appeared");
    if (!WaitFor([&] { return GrabbedByAnother(mouse.Node()); })) Fail(step, "the mouse was not grabbed");
    if (twins.size() != 1) Fail(step, std::to_string(twins.size()) + " twins");
    return twins.front();
}

// Reads the twin's events until the end marker (REL_Y 77) and says which
// keys and moves came through.
std::string EventsUntilMarker(int fd)
{
    std::string seen;
    const auto end = Clock::now() + kPatience;
    input_event event{};
    while (Clock::now() < end) {
        // The 100 ms limit brings the loop back to its deadline when nothing arrives. The inner
        // loop then reads until nothing is waiting, which needs a non-blocking descriptor.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        while (::read(fd, &event, sizeof event) == sizeof event) {
            // Events come in the order they were sent, so at the marker everything before it has
            // been seen. The marker itself is not added to the text.
            if (event.type == EV_REL && event.code == REL_Y && event.value == 77) return seen;
            if (event.type == EV_KEY)
                seen += "key" + std::to_string(event.code) + "=" + std::to_string(event.value) + " ";
            if (event.type == EV_REL) seen += "rel" + std::to_string(event.code) + "=" + std::to_string(event.value) + " ";
        }
    }
    return seen + "(no end marker)";
}

// The commands run side by side once started, so their lines may land in
// any order: compared sorted.
std::string SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // "B\nA\n" ends up as "A B ": the last newline opens no empty line, and repeated lines
        // stay, so a command that runs twice must be expected twice.
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& line : lines) sorted += line + " ";
    return sorted;
}

void WaitForCalls(const std::string& step, const std::string& expected)
{
    // The whole file has to match, so a call too many fails the step just as a missing one does.
    if (!WaitFor([&] { return SortedLines(ReadFile(kCalls)) == SortedLines(expected); }))
        Fail(step, "calls \"" + ReadFile(kCalls) + "\", expected \"" + expected + "\"");
}

void WriteCommands()
{
    ::mkdir("/etc/harnel", 0755);
    std::ofstream conf("/etc/harnel/commands.conf");
    // Writes lines such as NVQ_B4DOWN=/bin/sh -c 'echo NVQ_B4DOWN >>/tmp/calls'. NVQ_B5UP gets no
    // command, so a call to it would leave no line.
    for (const char* routine : {"NVQ_B4DOWN", "NVQ_B4UP", "NVQ_B5DOWN"})
        conf << routine << "=/bin/sh -c 'echo " << routine << " >>" << kCalls << "'\n";
}

std::string Hex(unsigned value)
{
    char text[8];
    // The id fields have 16 bits and so print as four digits, 3 as "0003", which fits the buffer
    // with its terminator.
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

int main()
{
    // Comes before harnel starts, because its module reads the config when it is loaded.
    WriteCommands();
    auto mouse = std::make_unique<Mouse>();
    // No harnel runs yet, so the name finds our own mouse and no twin.
    for (const auto& node : NodesNamed(kMouseName)) Fact("mouse-phys", node.phys);

    Harnel first("first");
    const NodeLook twin = WaitForTwin(*mouse, "grab and twin");
    Fact("twin-name", twin.name);
    Fact("twin-phys", twin.phys);
    Fact("twin-id", Hex(twin.id.bustype) + ":" + Hex(twin.id.vendor) + ":" + Hex(twin.id.product));
    if (!twin.phys.starts_with("harnel-twin")) Fail("twin marked", "the kernel shows phys \"" + twin.phys + "\"");
    Ok("twin marked");

    {
        // Opened before the mouse sends anything: an evdev reader gets events from its opening on,
        // not earlier ones.
        const int fd = ::open(twin.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        libevdev* dev = nullptr;
        if (fd < 0 || libevdev_new_from_fd(fd, &dev) != 0) Fail("twin buttons", "cannot read the twin");
        const bool threeButtons = libevdev_has_event_code(dev, EV_KEY, BTN_MIDDLE) &&
                                  !libevdev_has_event_code(dev, EV_KEY, BTN_SIDE) &&
                                  !libevdev_has_event_code(dev, EV_KEY, BTN_EXTRA);
        libevdev_free(dev);
        if (!threeButtons) Fail("twin buttons", "the twin still has side buttons");
        Ok("twin buttons");

        mouse->Frame({{EV_REL, {REL_X, 5}}});
        mouse->Click(BTN_LEFT);
        mouse->Click(BTN_SIDE);
        mouse->Click(BTN_EXTRA);
        mouse->Frame({{EV_REL, {REL_Y, 77}}});
        const std::string seen = EventsUntilMarker(fd);
        ::close(fd);
        // REL_X is code 0 and BTN_LEFT is 272. A side button that slipped through would show as
        // key275 or key276.
        if (seen != "rel0=5 key272=1 key272=0 ") Fail("events through the twin", seen);
        Ok("events through the twin");
        // The click of BTN_SIDE accounts for NVQ_B4DOWN and NVQ_B4UP, that of BTN_EXTRA for
        // NVQ_B5DOWN and a second NVQ_B4UP.
        WaitForCalls("side buttons call the commands", "NVQ_B4DOWN\nNVQ_B4UP\nNVQ_B5DOWN\nNVQ_B4UP\n");
        Ok("side buttons call the commands");
    }

    // A second copy, as one started by hand beside the service: the mouse is
    // taken already, and the first copy's twin is no mouse to it.
    {
        Harnel second("second");
        // Stopping the second copy before it has come across the mouse would make the checks below
        // pass without proving anything.
        if (!WaitFor([&] { return second.Log().find(mouse->Node()) != std::string::npos; }))
            Fail("second copy", "it never looked at the mouse: " + second.Log());
        int status = 0;
        const auto took = second.Stop(&status);
        if (took.count() < 0) Fail("second copy", "it did not end on SIGTERM");
        const std::string log = second.Log();
        Fact("second-copy-log", log.substr(0, log.find('\n')));
        if (log.find("side buttons filtered") != std::string::npos) Fail("second copy", "it took a twin: " + log);
        // Had the second copy made a twin that outlived it, another node of this name would be
        // counted here.
        if (Twins(*mouse).size() != 1) Fail("second copy", std::to_string(Twins(*mouse).size()) + " twins");
        Ok("second copy leaves the twin alone");
    }

    // Unplugged, the twin goes with it; plugged in again, it is taken again.
    mouse.reset();
    // Mouse and twin share the name, so an empty list means both are gone. Going on earlier could
    // let the old twin pass for the new one in the replug step.
    if (!WaitFor([] { return NodesNamed(kMouseName).empty(); })) Fail("unplug", "the twin stayed");
    Ok("unplug");
    mouse = std::make_unique<Mouse>();
    WaitForTwin(*mouse, "replug");
    mouse->Click(BTN_EXTRA);
    // The first four lines are left from before the unplugging; the last two belong to the click
    // just made.
    WaitForCalls("replug", "NVQ_B4DOWN\nNVQ_B4UP\nNVQ_B5DOWN\nNVQ_B4UP\nNVQ_B5DOWN\nNVQ_B4UP\n");
    Ok("replug");

    int status = 0;
    const auto took = first.Stop(&status);
    if (took.count() < 0) Fail("SIGTERM", "harnel did not end");
    Fact("sigterm-ms", std::to_string(took.count()));
    // A death by signal fails here too, as WIFEXITED is then false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("SIGTERM", "exit status " + std::to_string(status));
    // Needs no wait: the process has been reaped, so the kernel has closed its descriptors, which
    // ends its grab and removes its uinput devices.
    if (!Twins(*mouse).empty()) Fail("SIGTERM", "the twin stayed");
    if (GrabbedByAnother(mouse->Node())) Fail("SIGTERM", "the mouse is still grabbed");
    Ok("SIGTERM");
    return 0;
}
