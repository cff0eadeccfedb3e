/*
 * Runs a single-threaded poll loop over the stop descriptor, the folder watch and the event nodes
 * that have an open descriptor. Names from the first listing or from inotify go to the driver,
 * which may take a mouse at once or leave it waiting for its keys. A grabbed mouse gets an
 * EventStream and is pumped; a waiting one is retried on each event and at its deadline. Streams
 * and deadlines are keyed by device address, so both entries must go before the driver drops the
 * device. Start has to succeed before RunOnce or Run, since it opens the watch they poll.
 */
#include "host/Host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace harnel {

namespace {

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

// Sorts by value, so event2 comes before event10. Expects a name that passed IsEventNodeName, as
// stoul throws when there are no digits.
unsigned long NodeNumber(const std::string& name)
{
    return std::stoul(name.substr(5));
}

}  // namespace

bool IsEventNodeName(const std::string& name)
{
    // At least one digit and at most ten, which keeps the number within a 64-bit unsigned long:
    // "event" and "event12a" are refused, "event12" passes.
    if (name.size() <= 5 || name.size() > 15 || name.compare(0, 5, "event") != 0) return false;
    return std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Host::Host(UsbFilterDriver& driver, std::string inputDir, std::chrono::milliseconds grabWait)
    : driver_(driver), dir_(std::move(inputDir)), grabWait_(grabWait)
{
}

Host::~Host()
{
    if (watch_ >= 0) ::close(watch_);
}

int Host::Start()
{
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0) return -errno;
    // Watch before listing, so a mouse plugged in meanwhile is seen at least once.
    if (::inotify_add_watch(watch_, dir_.c_str(), kFolderEvents) < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(watch_);
        // Keeps the destructor from closing a descriptor number that may belong to something else
        // by then.
        watch_ = -1;
        return -error;
    }
    Scan();
    return 0;
}

void Host::Scan()
{
    DIR* dir = ::opendir(dir_.c_str());
    // A folder that cannot be listed attaches nothing, yet Start still succeeds and later arrivals
    // come through the watch.
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsEventNodeName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Units follow the node numbers at start.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return NodeNumber(a) < NodeNumber(b); });
    for (const auto& name : names) AttachNode(name);
}

// The same name can come twice at start, once from Scan and once from the event queued since the
// watch was added.
void Host::AttachNode(const std::string& name)
{
    const std::string path = dir_ + "/" + name;
    if (driver_.AddDevice(path) == AddStatus::Waiting)
        waiting_[driver_.Find(path)] = std::chrono::steady_clock::now() + grabWait_;
}

// Waiting leaves the deadline as it was, so retries do not extend it. Once the wait has ended well
// the entry is erased, and the next round finds the device grabbed and gives it a stream.
void Host::TryGrab(UsbFilterDevice& device, bool waitOver)
{
    switch (driver_.GrabWhenKeysUp(device, waitOver)) {
        case AddStatus::Waiting:
            return;
        case AddStatus::Failed:
            Release(device, "");  // the reason is in the log
            return;
        default:
            waiting_.erase(&device);
            return;
    }
}

void Host::ForgetNode(const std::string& name)
{
    if (const UsbFilterDevice* device = driver_.Find(dir_ + "/" + name)) Release(*device, "gone");
}

void Host::Release(const UsbFilterDevice& device, const std::string& why)
{
    // Logged first, since the path belongs to the device that RemoveDevice is about to drop.
    if (!why.empty()) driver_.Log(device.m_Lower.path + ": " + why);
    streams_.erase(&device);
    waiting_.erase(&device);
    driver_.RemoveDevice(device);
}

void Host::ReadFolderEvents()
{
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watch_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The watch does not block, so an emptied queue shows up as EAGAIN and ends the loop here.
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: len counts the name with its padding. Advancing here lets
            // every continue below move on to the next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Tested before the name, because an overflow record carries none and the next check
            // would skip it.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: take stock again.
                std::vector<const UsbFilterDevice*> gone;
                // Collected first, as releasing a device changes the list being walked.
                for (const auto& d : driver_.Devices())
                    if (::access(d->m_Lower.path.c_str(), F_OK) != 0) gone.push_back(d.get());
                for (const auto* d : gone) Release(*d, "gone");
                Scan();
                continue;
            }
            if (event->len == 0 || !IsEventNodeName(event->name)) continue;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                ForgetNode(event->name);
            else
                AttachNode(event->name);  // created or moved in
        }
    }
}

int Host::PollTimeout(int timeoutMs, std::chrono::steady_clock::time_point now) const
{
    for (const auto& [device, until] : waiting_) {
        // Rounded up, so that the wake-up does not come just before the end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        // With 1200.3 ms left this gives 1201; a deadline already past gives 0, so poll returns at
        // once. The cap of one day keeps the value within an int.
        const int ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000));
        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = ms;
    }
    return timeoutMs;
}

bool Host::RunOnce(int stopFd, int timeoutMs)
{
    fds_.clear();
    polled_.clear();
    // The stop descriptor takes slot 0 and the watch slot 1, so polled_[i] always belongs to
    // fds_[i + 2]. Both lists must grow together.
    fds_.push_back({stopFd, POLLIN, 0});
    fds_.push_back({watch_, POLLIN, 0});
    for (const auto& d : driver_.Devices()) {
        if (d->m_Lower.fd < 0) continue;  // passed through: nothing to read
        EventStream* stream = nullptr;
        if (d->m_Lower.grabbed) {
            auto& owned = streams_[d.get()];
            if (!owned) owned = std::make_unique<EventStream>();
            stream = owned.get();
        }
        fds_.push_back({d->m_Lower.fd, POLLIN, 0});
        polled_.emplace_back(d.get(), stream);
    }
    if (::poll(fds_.data(), fds_.size(), PollTimeout(timeoutMs, std::chrono::steady_clock::now())) < 0)
        return errno == EINTR;
    if (fds_[0].revents) return false;

    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < polled_.size(); ++i) {
        const short revents = fds_[i + 2].revents;
        auto [device, stream] = polled_[i];
        if (!stream) {
            // Waiting for its keys: each piece of news may be the last release.
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                Release(*device, "gone");
                continue;
            }
            const auto wait = waiting_.find(device);
            // At the deadline poll may return with no events at all, so the time is checked as
            // well as revents.
            const bool waitOver = wait != waiting_.end() && wait->second <= now;
            if (revents != 0 || waitOver) TryGrab(*device, waitOver);
            continue;
        }
        if (revents == 0) continue;
        int error = 0;
        // Pump stops after a few reads; whatever is left keeps the descriptor readable and the
        // next poll returns at once.
        const PumpStatus status = Pump(*device, *stream, driver_.Io(), &error);
        if (status == PumpStatus::TwinFailed)
            Release(*device, std::string("the twin refused events: ") + std::strerror(error));
        else if (status == PumpStatus::Gone)
            Release(*device, error ? std::string("gone: ") + std::strerror(error) : "gone");
        else if (revents & POLLNVAL)
            Release(*device, "descriptor lost");
    }
    // Handled last, because a removal here frees devices that polled_ still points to.
    if (fds_[1].revents) ReadFolderEvents();
    return true;
}

void Host::Run(int stopFd)
{
    while (RunOnce(stopFd, -1)) {
    }
    streams_.clear();
    driver_.RemoveAll();
}

}  // namespace harnel
