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

}  // namespace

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

    // One write of the whole value, as sysfs attributes expect. Whether it
    // took only decides how the LED is driven: a device that refuses a value
    // still counts as driven.
    bool Write(const char* attribute, const QByteArray& value) const
    {
        Fd file(::openat(dir_.get(), attribute, O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!file.valid()) return false;
        return ::write(file.get(), value.constData(), size_t(value.size())) == value.size();
    }

    // The brightness that lights the LED fully. The kernel caps a larger
    // value at the maximum, so an unreadable maximum asks for the most.
    QByteArray FullBrightness() const
    {
        Fd file(::openat(dir_.get(), "max_brightness", O_RDONLY | O_CLOEXEC));
        char text[16] = {};
        const ssize_t got = file.valid() ? ::read(file.get(), text, sizeof text - 1) : -1;
        bool ok = false;
        const unsigned value = got > 0 ? QByteArray(text, int(got)).trimmed().toUInt(&ok) : 0;
        return ok && value > 0 ? QByteArray::number(value) : QByteArrayLiteral("255");
    }

    // Both delays, each tried even when the other fails.
    bool WriteDelays(int lightMs, int darkMs) const
    {
        const bool on = Write("delay_on", QByteArray::number(lightMs));
        const bool off = Write("delay_off", QByteArray::number(darkMs));
        return on && off;
    }

private:
    Fd dir_;
    Fd brightness_;
    bool locked_ = false;
};

LedClassDevice::LedClassDevice(QString folder) : folder_(std::move(folder))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

LedClassDevice::~LedClassDevice()
{
    // Our own blinking ends with us: leave the LED dark, not stuck lit.
    if (mode_ == Mode::OwnBlinking || mode_ == Mode::WaitingForDelays) {
        timer_.stop();
        OpenLed led(folder_);
        if (led.IsOpen()) {
            led.Write("trigger", "none");
            led.Write("brightness", "0");
        }
    }
}

bool LedClassDevice::CanOpen()
{
    return OpenLed(folder_).IsOpen();
}

bool LedClassDevice::Send(const LEDCommand& command)
{
    OpenLed led(folder_);
    if (!led.IsOpen()) return false;
    // Every check that finds mail repeats the command: blinking that already
    // runs with these times goes on undisturbed.
    if (command.Switch != 0 && mode_ == Mode::OwnBlinking && lightMs_ == command.Light * 10 &&
        darkMs_ == command.Dark * 10)
        return true;
    timer_.stop();
    if (command.Switch == 0) {
        mode_ = Mode::Off;
        led.Write("trigger", "none");
        led.Write("brightness", "0");
        return true;
    }

    lightMs_ = command.Light * 10;
    darkMs_ = command.Dark * 10;
    // The kernel creates delay_on and delay_off once the timer trigger is
    // active, so the trigger goes first.
    if (!led.Write("trigger", "timer")) {
        StartOwnBlinking(led);
    } else if (led.WriteDelays(lightMs_, darkMs_)) {
        mode_ = Mode::KernelTimer;
    } else {
        mode_ = Mode::WaitingForDelays;
        waiting_.start();
        timer_.start(kDelayRetryMs);
    }
    return true;
}

void LedClassDevice::Tick()
{
    switch (mode_) {
    case Mode::WaitingForDelays:
        RetryDelays();
        break;
    case Mode::OwnBlinking: {
        // Another program holding the LED just misses this phase.
        OpenLed led(folder_);
        ShowLit(led, !lit_);
        timer_.start(lit_ ? lightMs_ : darkMs_);
        break;
    }
    case Mode::Off:
    case Mode::KernelTimer:
        break;
    }
}

void LedClassDevice::RetryDelays()
{
    OpenLed led(folder_);
    if (led.IsOpen() && led.WriteDelays(lightMs_, darkMs_)) {
        mode_ = Mode::KernelTimer;
    } else if (waiting_.elapsed() >= kDelayPatienceMs) {
        StartOwnBlinking(led);
    } else {
        timer_.start(kDelayRetryMs);
    }
}

void LedClassDevice::StartOwnBlinking(const OpenLed& led)
{
    mode_ = Mode::OwnBlinking;
    // The kernel's timer would blink across ours.
    if (led.IsOpen()) led.Write("trigger", "none");
    // A phase of no length would make the timer spin: with no dark time the
    // LED simply stays lit, with no light time it stays dark.
    if (darkMs_ == 0) {
        ShowLit(led, true);
    } else if (lightMs_ == 0) {
        ShowLit(led, false);
    } else {
        ShowLit(led, true);
        timer_.start(lightMs_);
    }
}

void LedClassDevice::ShowLit(const OpenLed& led, bool lit)
{
    lit_ = lit;
    if (led.IsOpen()) led.Write("brightness", lit ? led.FullBrightness() : QByteArrayLiteral("0"));
}

}  // namespace sorbel
