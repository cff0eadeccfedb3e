// The program's LED access without a window: a small program that drives
// the LED Sorbel would drive, the way Sorbel drives it (the lamp chosen by
// the settings file's [Device] section or by --device, its colour, the
// on-screen LED standing in while a USB lamp is unplugged, the lamp taken
// back on the kernel's uevent). For tests against a real kernel, where a
// desktop is not to be had.
//
//   sorbel_lamp_session [--device VALUE] [--colour NAME] [--light N] [--dark N]
//
// Reads commands from standard input, one a line: "on" (blink with the
// light and dark times), "off", "quit". Prints "ready" once the start-up
// check is done, every change of lamp (the status bar's text) and every
// warning, one a line, then "state screen" or "state lamp" after each.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

#include "led/LedAccess.h"
#include "PrintedBoxes.h"
#include "settings/ProgramValues.h"

namespace {

using namespace sorbel;
using sorbel::testing::PrintedBoxes;

QString Option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // --device and --colour stand for a settings file of their own.
    QTemporaryDir home;
    if (args.contains("--device") || args.contains("--colour")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        QDir().mkpath(home.path() + "/sorbel");
        QFile file(home.path() + "/sorbel/Dovra.ini");
        if (!file.open(QIODevice::WriteOnly)) return 2;
        file.write("@Dovra Velko 2.03\r\n[Device]\r\nLEDDevice=" + Option(args, "--device", "").toUtf8() +
                   "\r\nLEDColour=" + Option(args, "--colour", "").toUtf8() + "\r\n\r\n[Connect]\r\nEnConnect=1\r\n");
    }
    Program().WinDir = SettingsFolder();
    Program().StartDir = QDir::currentPath();
    const auto light = std::uint8_t(Option(args, "--light", "3").toUInt());
    const auto dark = std::uint8_t(Option(args, "--dark", "3").toUInt());

    PrintedBoxes boxes;
    LedAccess led(boxes, [] { QCoreApplication::exit(1); });
    const auto state = [&led] { PrintedBoxes::Say(led.UsesScreen() ? "state screen" : "state lamp"); };
    led.SetNoticeHandler([&](const QString& text) {
        PrintedBoxes::Say("notice " + text);
        state();
    });
    if (!led.InitLEDDevice()) return 1;
    PrintedBoxes::Say("ready");
    state();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        const QByteArray command = QByteArray(line, got > 0 ? int(got) : 0).trimmed();
        if (got <= 0 || command == "quit") {
            led.SetLED(kOff, 0, 0);
            QCoreApplication::quit();
        } else if (command == "on") {
            led.SetLED(kOn, light, dark);
            state();
        } else if (command == "off") {
            led.SetLED(kOff, 0, 0);
            state();
        }
    });
    return app.exec();
}
