#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace sorbel::test {

// A temporary stand-in for /sys/class/leds: each LED is a folder with the
// files the kernel gives an LED (brightness, max_brightness, trigger,
// delay_on, delay_off), so every byte the program writes can be read back.
// The program is pointed at it through SORBEL_LEDS_ROOT for the fixture's
// lifetime.
class FakeLeds {
public:
    FakeLeds();
    ~FakeLeds();
    FakeLeds(const FakeLeds&) = delete;
    FakeLeds& operator=(const FakeLeds&) = delete;

    QString root() const { return dir_.path(); }

    // Creates the LED's folder and returns its absolute path.
    QString Add(const QString& name) const;

    // The content of one file of an LED folder; "<missing>" when absent.
    static QByteArray Read(const QString& folder, const char* attribute);
    // Replaces a file's content, e.g. to mark it as not yet written.
    static void Write(const QString& folder, const char* attribute, const QByteArray& bytes);

private:
    QTemporaryDir dir_;
    QByteArray oldRoot_;
    bool hadRoot_ = false;
};

}  // namespace sorbel::test
