// Figures for harnel: frames per second through the whole host path (a FIFO
// in, the filter, a pipe out) beside a plain copy of the same frames, the same
// path with the module we ship starting a command at every side-button press
// and release, and the time of the per-frame step and of the side-button
// decision alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "CallLog.h"
#include "FakeNodeIo.h"
#include "MouseFolder.h"
#include "filter/FilterReport.h"
#include "host/Host.h"

using namespace harnel;
using namespace harnel::test;

namespace {

constexpr int kFrames = 100000;

// Mostly movement, with a left click and a side-button press and release now
// and then, as a busy mouse sends them.
std::vector<Events> MouseFrames()
{
    std::vector<Events> frames;
    for (int i = 0; i < kFrames; ++i) {
        Events frame{Rel(REL_X, i % 7 - 3), Rel(REL_Y, i % 5 - 2)};
        switch (i % 200) {
            case 50: frame.push_back(Key(BTN_LEFT, 1)); break;
            case 60: frame.push_back(Key(BTN_LEFT, 0)); break;
            case 100: frame.push_back(Scan(0x90004)); frame.push_back(Key(BTN_SIDE, 1)); break;
            case 120: frame.push_back(Scan(0x90004)); frame.push_back(Key(BTN_SIDE, 0)); break;
        }
        frame.push_back(Syn());
        frames.push_back(std::move(frame));
    }
    return frames;
}

const std::vector<Events>& Frames()
{
    static const std::vector<Events> frames = MouseFrames();
    return frames;
}

// The stream cut into writes of `perWrite` frames each: 1 is a mouse read as
// soon as it reports, more is a reader that fell behind.
std::vector<std::string> Writes(int perWrite)
{
    std::vector<std::string> writes;
    std::string chunk;
    int inChunk = 0;
    for (const Events& frame : Frames()) {
        chunk.append(reinterpret_cast<const char*>(frame.data()), frame.size() * sizeof(input_event));
        if (++inChunk == perWrite) {
            writes.push_back(std::move(chunk));
            chunk.clear();
            inChunk = 0;
        }
    }
    if (!chunk.empty()) writes.push_back(std::move(chunk));
    return writes;
}

// One thread plays the mouse, the filter and the desktop in turn, so the
// figure is the work of the path and not the scheduler's: write into the
// node, let `step` pass it on, read everything the twin got.
template <typename Step>
void Transfer(benchmark::State& state, int in, int out, Step step)
{
    const std::vector<std::string> writes = Writes(static_cast<int>(state.range(0)));
    char sink[16384];
    for (auto _ : state) {
        for (const std::string& w : writes) {
            if (::write(in, w.data(), w.size()) != static_cast<ssize_t>(w.size())) {
                state.SkipWithError("the node refused a write");
                return;
            }
            step();
            while (::read(out, sink, sizeof sink) > 0) {
            }
        }
        state.PauseTiming();
        TakeCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void HostPath(benchmark::State& state, const char* modulePath)
{
    TakeCalls();
    MouseFolder folder;
    FakeNodeIo io;
    PublishingModule module(modulePath);
    UsbFilterDriver driver(io, module, [](std::string_view) {});
    driver.DriverEntry();
    Host host(driver, folder.Path());
    folder.MakeNode("event0");
    if (host.Start() != 0 || !driver.Find(folder.Node("event0"))) {
        state.SkipWithError("the mouse was not attached");
        return;
    }
    const int in = ::open(folder.Node("event0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int stop[2];
    if (in < 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    Transfer(state, in, io.Node(folder.Node("event0")).twinOutput, [&] { host.RunOnce(stop[0], 0); });
    for (int fd : {in, stop[0], stop[1]}) ::close(fd);
}

void BM_HostPath(benchmark::State& state)
{
    HostPath(state, HARNEL_COUNTING_MODULE);
}

// harnel-commands starts a program at every press and release (1,000 of each
// per pass), which takes a fork or two of this whole process: the figure
// should stay near BM_HostPath's, since the frames never wait for a start.
// The presses its queue has no room for are dropped; their log lines go to
// /dev/null.
void BM_HostPathStartingCommands(benchmark::State& state)
{
    const std::filesystem::path conf =
        std::filesystem::temp_directory_path() / ("harnel-bench-" + std::to_string(::getpid()) + ".conf");
    std::ofstream(conf) << "NVQ_B4DOWN=/bin/true\nNVQ_B4UP=/bin/true\n";
    ::chmod(conf.c_str(), 0644);
    ::setenv("HARNEL_COMMANDS_CONF", conf.c_str(), 1);
    const int savedErr = ::dup(STDERR_FILENO);
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    HostPath(state, HARNEL_COMMANDS_MODULE);  // unloading the module waits for its worker
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    std::filesystem::remove(conf);
}

// The same frames through the same kind of node and pipe, with the same
// poll, reads and writes, and no filter in between.
void BM_PlainCopy(benchmark::State& state)
{
    MouseFolder folder;
    folder.MakeNode("event0");
    const int from = ::open(folder.Node("event0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int in = ::open(folder.Node("event0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int twin[2], stop[2];
    if (from < 0 || in < 0 || ::pipe2(twin, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    ::fcntl(twin[0], F_SETFL, O_NONBLOCK);
    std::array<input_event, kStreamEvents> buffer;
    Transfer(state, in, twin[0], [&] {
        pollfd fds[2] = {{stop[0], POLLIN, 0}, {from, POLLIN, 0}};
        if (::poll(fds, 2, 0) <= 0 || fds[0].revents) return;
        for (int round = 0; round < 8; ++round) {
            const ssize_t n = ::read(from, buffer.data(), sizeof buffer);
            if (n <= 0) break;
            if (::write(twin[1], buffer.data(), static_cast<std::size_t>(n)) != n) break;
        }
    });
    for (int fd : {from, in, twin[0], twin[1], stop[0], stop[1]}) ::close(fd);
}

// The per-frame step on its own: follow the keys, decide, strip.
void BM_FrameStep(benchmark::State& state)
{
    TakeCalls();
    PublishingModule module(HARNEL_COUNTING_MODULE);
    UsbFilterDevice device("event0", -1, 0, module);
    const std::vector<Events>& frames = Frames();
    input_event frame[8];
    std::size_t next = 0;
    for (auto _ : state) {
        const Events& f = frames[next];
        std::copy(f.begin(), f.end(), frame);
        benchmark::DoNotOptimize(device.DeviceControlComplete(frame, f.size()));
        if (++next == frames.size()) {
            next = 0;
            state.PauseTiming();
            TakeCalls();
            state.ResumeTiming();
        }
    }
}

void Nothing() {}

// The side-button decision alone, over all report bytes.
void BM_FilterReport(benchmark::State& state)
{
    const FilterRoutines routines{Nothing, Nothing, Nothing, Nothing};
    std::uint32_t held = 0;
    std::uint8_t byte = 0;
    for (auto _ : state) {
        const FilterResult result = FilterReport(held, byte, routines);
        held = result.held;
        benchmark::DoNotOptimize(result.byte);
        byte = static_cast<std::uint8_t>(byte + 7);
    }
}

}  // namespace

BENCHMARK(BM_HostPath)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostPathStartingCommands)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStep);
BENCHMARK(BM_FilterReport);

BENCHMARK_MAIN();
