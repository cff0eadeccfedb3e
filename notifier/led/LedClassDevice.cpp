#include "led/LedClassDevice.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace sorbel {

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The device held open for one command: the folder, and brightness opened
// for writing under an exclusive advisory lock, so two programs never
// interleave their writes to the same LED. Closing releases the lock.
class OpenLed {
public:
    explicit OpenLed(const QString& folder)
        : dir_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          brightness_(dir_.valid() ? ::openat(dir_.get(), "brightness", O_WRONLY | O_CLOEXEC) : -1)
    {
        locked_ = brightness_.valid() && ::flock(brightness_.get(), LOCK_EX | LOCK_NB) == 0;
    }

    bool IsOpen() const { return locked_; }

    // One write of the whole value, as sysfs attributes expect. The result
    // is deliberately not examined: a device that refuses a value still
    // counts as driven.
    void Write(const char* attribute, const QByteArray& value) const
    {
        Fd file(::openat(dir_.get(), attribute, O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!file.valid()) return;
        [[maybe_unused]] ssize_t written = ::write(file.get(), value.constData(), size_t(value.size()));
    }

private:
    Fd dir_;
    Fd brightness_;
    bool locked_ = false;
};

}  // namespace

LedClassDevice::LedClassDevice(QString folder) : folder_(std::move(folder)) {}

bool LedClassDevice::CanOpen()
{
    return OpenLed(folder_).IsOpen();
}

bool LedClassDevice::Send(const LEDCommand& command)
{
    OpenLed led(folder_);
    if (!led.IsOpen()) return false;
    if (command.Switch != 0) {
        // The kernel creates delay_on and delay_off once the timer trigger is
        // active, so the trigger goes first.
        led.Write("trigger", "timer");
        led.Write("delay_on", QByteArray::number(unsigned(command.Light) * 10));
        led.Write("delay_off", QByteArray::number(unsigned(command.Dark) * 10));
    } else {
        led.Write("trigger", "none");
        led.Write("brightness", "0");
    }
    return true;
}

}  // namespace sorbel
