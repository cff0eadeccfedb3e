/*
 * Answers the event node calls from a table, so a test can set results and errors beforehand and
 * read afterwards what was done. Each call traces its descriptor back to a path and works on the
 * FakeNode kept there. A twin owns the write end of a pipe, while the table keeps the read end for
 * the test.
 */
#include "FakeNodeIo.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace harnel::test {

namespace {

class PipeTwin : public Twin {
public:
    PipeTwin(FakeNode& node, int fd) : node_(node), fd_(fd) { node_.twinAlive = true; }
    ~PipeTwin() override
    {
        node_.twinAlive = false;
        ::close(fd_);
    }
    int Fd() const override { return fd_; }

private:
    // Points into the table of the FakeNodeIo, which therefore has to outlive its twins.
    FakeNode& node_;
    int fd_;
};

}  // namespace

FakeNodeIo::~FakeNodeIo()
{
    for (auto& [path, node] : nodes_)
        if (node.twinOutput >= 0) ::close(node.twinOutput);
}

FakeNode& FakeNodeIo::NodeOf(int fd)
{
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n < 0) throw std::runtime_error("no path behind descriptor " + std::to_string(fd));
    std::string path(link, static_cast<std::size_t>(n));
    // Linux adds this to the link once the file is unlinked; without it a removed node still leads
    // to its old entry.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return nodes_[path];
}

int FakeNodeIo::Describe(int fd, NodeDescription* node)
{
    FakeNode& fake = NodeOf(fd);
    if (fake.describeError) return -fake.describeError;
    *node = fake.description;
    return 0;
}

int FakeNodeIo::CreateTwin(int fd, std::unique_ptr<Twin>* twin)
{
    FakeNode& fake = NodeOf(fd);
    if (fake.twinError) return -fake.twinError;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // The table holds one read end per node, so that of an earlier twin is closed first.
    if (fake.twinOutput >= 0) ::close(fake.twinOutput);
    fake.twinOutput = ends[0];
    ++fake.twinsMade;
    *twin = std::make_unique<PipeTwin>(fake, ends[1]);
    return 0;
}

int FakeNodeIo::Grab(int fd)
{
    FakeNode& fake = NodeOf(fd);
    if (fake.grabError) return -fake.grabError;
    // Emptied before it runs, so the hook may set a new one for the next grab.
    if (auto hook = std::exchange(fake.beforeGrab, nullptr)) hook();
    fake.grabbed = true;
    return 0;
}

void FakeNodeIo::Ungrab(int fd)
{
    FakeNode& fake = NodeOf(fd);
    fake.grabbed = false;
    ++fake.ungrabs;
}

int FakeNodeIo::ReadKeys(int fd, KeyBits* keys)
{
    *keys = NodeOf(fd).keys;
    return 0;
}

}  // namespace harnel::test
