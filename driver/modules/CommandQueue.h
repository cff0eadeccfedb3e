#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace harnel::commands {

// Hands the starting of commands to one worker thread of its own. The side-button
// routines run on harnel's event path, where a fork (several milliseconds for a
// service of this size) or a system too busy to start anything would hold up
// every mouse; there they only post which command is wanted.
class CommandQueue {
public:
    // Presses beyond this while the worker is stuck are dropped: a command
    // started long after its press would only surprise.
    static constexpr std::size_t kCapacity = 16;

    // start runs on the worker for each posted command, in order; dropped runs
    // there too, with the number of posts refused since it last ran.
    CommandQueue(std::function<void(std::size_t command)> start,
                 std::function<void(std::size_t dropped)> dropped);
    // Lets the worker finish the start it is in and stops it; what is still
    // queued is not started.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Never waits for a start: queues the command, or refuses it (false) when
    // the queue is full.
    bool Post(std::size_t command);

private:
    void Work();

    std::function<void(std::size_t)> start_;
    std::function<void(std::size_t)> dropped_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::array<std::size_t, kCapacity> ring_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::size_t refused_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // last, so that it starts once everything above is ready
};

}  // namespace harnel::commands
