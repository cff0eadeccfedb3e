#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FakeLeds.h"
#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "led/LedAccess.h"

namespace sorbel::test {

inline const QString kNoDevice = QStringLiteral("Warning : No Velko Device");
inline const QString kCannotOpen = QStringLiteral("Could not open Velko device !");
inline const QString kUnsupported = QStringLiteral("Warning : Not support OS version.");

// A settings folder, a fake LED-class folder, scripted message boxes and an
// LedAccess whose "close the main window" is counted.
class LedFixture : public ::testing::Test {
protected:
    // Writes a settings file whose [Device] section names the LED (and the
    // lamp's colour, when one is given).
    void UseDevice(const QString& value, const QByteArray& colour = {})
    {
        QByteArray bytes = CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Device]"});
        bytes += "LEDDevice=" + value.toUtf8() + "\r\n";
        if (!colour.isEmpty()) bytes += "LEDColour=" + colour + "\r\n";
        bytes += CrLf({"", "[Connect]", "EnConnect=1"});
        home.writeSettings(bytes);
    }

    TempHome home;
    FakeLeds leds;
    ScriptedBoxes boxes;
    int closes = 0;
    std::unique_ptr<LedAccess> led = std::make_unique<LedAccess>(boxes, [this] { ++closes; });
};

}  // namespace sorbel::test
