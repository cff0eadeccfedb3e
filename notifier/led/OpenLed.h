#pragma once

#include <QByteArray>
#include <QString>

namespace sorbel {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// One LED of the kernel's LED class held open for one command: the folder,
// and brightness opened for writing under an exclusive advisory lock, so
// two programs never interleave their writes to the same LED. Closing
// releases the lock.
class OpenLed {
public:
    explicit OpenLed(const QString& folder);

    bool IsOpen() const { return locked_; }

    // One write of the whole value, as sysfs attributes expect. Whether it
    // took only decides how the LED is driven: a device that refuses a value
    // still counts as driven.
    bool Write(const char* attribute, const QByteArray& value) const;

    // The brightness that lights the LED fully, as the LED says; 0 when it
    // cannot be read.
    int MaxBrightness() const;

    // Both delays, each tried even when the other fails.
    bool WriteDelays(int lightMs, int darkMs) const;

    // A short attribute (max_brightness, multi_index), read without
    // blocking from a regular file; empty when it cannot be read.
    QByteArray Read(const char* attribute) const;

private:
    Fd dir_;
    Fd brightness_;
    bool locked_ = false;
};

// max_brightness of the LED in `folder`; 0 when it cannot be read.
int ReadMaxBrightness(const QString& folder);

}  // namespace sorbel
