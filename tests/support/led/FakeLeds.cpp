#include "FakeLeds.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace sorbel::test {

FakeLeds::FakeLeds()
{
    hadRoot_ = qEnvironmentVariableIsSet("SORBEL_LEDS_ROOT");
    oldRoot_ = qgetenv("SORBEL_LEDS_ROOT");
    qputenv("SORBEL_LEDS_ROOT", QFile::encodeName(dir_.path()));
}

FakeLeds::~FakeLeds()
{
    if (hadRoot_) qputenv("SORBEL_LEDS_ROOT", oldRoot_); else qunsetenv("SORBEL_LEDS_ROOT");
}

QString FakeLeds::Add(const QString& name) const
{
    const QString folder = dir_.path() + "/" + name;
    if (!QDir().mkpath(folder)) std::abort();
    Write(folder, "brightness", "0");
    Write(folder, "max_brightness", "1");
    Write(folder, "trigger", "[none] timer heartbeat");
    Write(folder, "delay_on", "untouched");
    Write(folder, "delay_off", "untouched");
    return folder;
}

QByteArray FakeLeds::Read(const QString& folder, const char* attribute)
{
    QFile f(folder + "/" + attribute);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void FakeLeds::Write(const QString& folder, const char* attribute, const QByteArray& bytes)
{
    QFile f(folder + "/" + attribute);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

}  // namespace sorbel::test
