/*
 * Reads and writes the attribute files of one LED folder. Files are opened relative to the
 * folder's descriptor, so one OpenLed keeps to the same folder even if its path changes meanwhile.
 * The lock on brightness decides whether the LED counts as open.
 */
#include "led/OpenLed.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel {

namespace {

// Longer than any attribute we read (multi_index of a handful of colours).
constexpr int kMaxAttributeBytes = 256;

QByteArray ReadAt(int dir, const char* attribute)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test below then
    // turns away.
    Fd file(::openat(dir, attribute, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    char text[kMaxAttributeBytes];
    const ssize_t got = ::read(file.get(), text, sizeof text);
    return got > 0 ? QByteArray(text, int(got)) : QByteArray();
}

int MaxBrightnessAt(int dir)
{
    bool ok = false;
    const int value = ReadAt(dir, "max_brightness").trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

}  // namespace

Fd::~Fd()
{
    if (fd_ >= 0) ::close(fd_);
}

OpenLed::OpenLed(const QString& folder)
    : dir_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      brightness_(dir_.valid() ? ::openat(dir_.get(), "brightness", O_WRONLY | O_CLOEXEC) : -1)
{
    // LOCK_NB makes an LED locked elsewhere count as not open, without waiting.
    locked_ = brightness_.valid() && ::flock(brightness_.get(), LOCK_EX | LOCK_NB) == 0;
}

bool OpenLed::Write(const char* attribute, const QByteArray& value) const
{
    // On an ordinary file, O_TRUNC stops "0" written over "255" from leaving "055".
    Fd file(::openat(dir_.get(), attribute, O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!file.valid()) return false;
    return ::write(file.get(), value.constData(), size_t(value.size())) == value.size();
}

int OpenLed::MaxBrightness() const { return dir_.valid() ? MaxBrightnessAt(dir_.get()) : 0; }

bool OpenLed::WriteDelays(int lightMs, int darkMs) const
{
    const bool on = Write("delay_on", QByteArray::number(lightMs));
    const bool off = Write("delay_off", QByteArray::number(darkMs));
    // Both results are stored first, since && on the calls themselves would skip the second write.
    return on && off;
}

QByteArray OpenLed::Read(const char* attribute) const
{
    return dir_.valid() ? ReadAt(dir_.get(), attribute) : QByteArray();
}

int ReadMaxBrightness(const QString& folder)
{
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() ? MaxBrightnessAt(dir.get()) : 0;
}

}  // namespace sorbel
