/*
 * Builds input events and carries them through FIFOs in a temporary folder, with helpers for both
 * ends of the pipe. Bytes go from Write through WriteBytes into a descriptor that Writer opens on
 * first use and keeps in writers_ by node name. A node must therefore exist and have a reader
 * before its first write. The descriptor stays open between writes, so the reader does not meet
 * the end of the stream until CloseWriter or the destructor.
 */
#include "MouseFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

void PrintTo(const input_event& event, std::ostream* out)
{
    *out << "{" << event.time.tv_sec << "." << event.time.tv_usec << " type " << event.type << " code 0x"
         << std::hex << event.code << std::dec << " value " << event.value << "}";
}

namespace harnel::test {

namespace {

// Reads errno, so it belongs straight after the call that failed.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

input_event Event(unsigned type, unsigned code, int value)
{
    // Shared by all events of the process: the first gets 1000 s and 1 µs, the thousandth 1001 s
    // and 0 µs, so times differ and rise.
    static long tick = 0;
    ++tick;
    input_event event{};
    event.time.tv_sec = 1000 + tick / 1000;
    event.time.tv_usec = tick % 1000;
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return event;
}

Events Frames(std::initializer_list<Events> frames)
{
    Events all;
    for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

Events ReadAvailable(int fd)
{
    Events events;
    input_event buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is the end of the stream, a negative result an empty pipe or an error; what was
        // read so far is returned either way.
        if (n <= 0) break;
        if (n % sizeof(input_event) != 0) throw std::runtime_error("a twin wrote a broken event");
        events.insert(events.end(), buffer, buffer + n / sizeof(input_event));
    }
    return events;
}

MouseFolder::MouseFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "harnel-input-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
    // The fake finds nodes by the paths their descriptors show, which are canonical.
    path_ = std::filesystem::canonical(pattern).string();
}

MouseFolder::~MouseFolder()
{
    for (auto& [name, fd] : writers_) ::close(fd);
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void MouseFolder::MakeNode(const std::string& name)
{
    if (::mkfifo(Node(name).c_str(), 0600) != 0) Fail("mkfifo " + name);
}

void MouseFolder::RemoveNode(const std::string& name)
{
    if (::unlink(Node(name).c_str()) != 0) Fail("unlink " + name);
}

int MouseFolder::Writer(const std::string& name)
{
    auto it = writers_.find(name);
    if (it != writers_.end()) return it->second;
    // Without a reader this fails at once (ENXIO) instead of blocking.
    const int fd = ::open(Node(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail("nobody reads " + name);
    writers_[name] = fd;
    return fd;
}

void MouseFolder::Write(const std::string& name, const Events& events)
{
    WriteBytes(name, std::string(reinterpret_cast<const char*>(events.data()),
                                 events.size() * sizeof(input_event)));
}

void MouseFolder::WriteBytes(const std::string& name, const std::string& bytes)
{
    const int fd = Writer(name);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Fail("write " + name);
}

void MouseFolder::CloseWriter(const std::string& name)
{
    ::close(Writer(name));
    // Forgotten, so that a later write opens the node anew instead of using a closed descriptor.
    writers_.erase(name);
}

}  // namespace harnel::test
