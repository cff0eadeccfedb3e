/*
 * Passes command numbers through a mutex-guarded ring from Post to one worker thread. Post counts
 * what it refuses; Work takes that count and at most one command per turn, then runs the
 * callbacks. Stopping wins over anything still queued.
 */
#include "modules/CommandQueue.h"

#include <csignal>
#include <optional>
#include <pthread.h>
#include <utility>

namespace harnel::commands {

CommandQueue::CommandQueue(std::function<void(std::size_t)> start, std::function<void(std::size_t)> dropped)
    : start_(std::move(start)), dropped_(std::move(dropped))
{
    // The worker takes no signals: harnel waits for SIGTERM on a descriptor,
    // and a signal delivered to this thread instead would end the service.
    sigset_t all, old;
    // A new thread inherits its creator's mask, so signals are blocked around the start and
    // restored afterwards.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    worker_ = std::thread(&CommandQueue::Work, this);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

CommandQueue::~CommandQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

bool CommandQueue::Post(std::size_t command)
{
    {
        std::lock_guard lock(mutex_);
        if (count_ == kCapacity) {
            ++refused_;
            return false;
        }
        // The next free slot: with first_ 14 and count_ 3 it is 17 % 16 = 1.
        ring_[(first_ + count_) % kCapacity] = command;
        ++count_;
    }
    wake_.notify_one();
    return true;
}

void CommandQueue::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || count_ != 0 || refused_ != 0; });
        if (stopping_) return;
        const std::size_t refused = std::exchange(refused_, 0);
        std::optional<std::size_t> command;
        if (count_ != 0) {
            command = ring_[first_];
            first_ = (first_ + 1) % kCapacity;
            --count_;
        }
        // Released so that a slow start does not hold up Post.
        lock.unlock();
        if (refused != 0) dropped_(refused);
        if (command) start_(*command);
        lock.lock();
    }
}

}  // namespace harnel::commands
