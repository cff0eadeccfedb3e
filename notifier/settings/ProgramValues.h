#pragma once

#include <QString>
#include <cstdint>

namespace sorbel {

// Flags that cross routines are 16-bit: -1 on, 0 off. A flag read from the
// settings file is on for any non-zero number.
using Flag = std::int16_t;
constexpr Flag kOn = -1;
constexpr Flag kOff = 0;
inline Flag ToFlag(bool on) { return on ? kOn : kOff; }
inline bool IsOn(Flag f) { return f != 0; }

// The program-wide values. At program start every flag is off and every
// number 0.
struct ProgramValues {
    std::int16_t InterTime = 0;
    Flag EnOutlook = kOff;
    Flag EnCheckGroup = kOff;
    Flag EnCheckDate = kOff;
    Flag EnConnect = kOff;
    std::int16_t AccountCount = 0;
    std::int16_t GroupCount = 0;
    std::int16_t ReplyTimeout = 0;
    Flag Exiting = kOff;
    Flag NoDevice = kOff;
    QString StartDir;
    QString WinDir;  // the settings folder
};

// The one set of program-wide values of this process.
ProgramValues& Program();

// Sets the working directory back to StartDir. Called before every file
// access, as the design asks, though every path we open is absolute.
void RestoreStartDir();

// $XDG_CONFIG_HOME/sorbel (default ~/.config/sorbel), created 0700 when
// missing. This is what the design calls the Windows directory.
QString SettingsFolder();

// Full paths of the two files kept in WinDir.
QString SettingsFilePath();  // WinDir + "/Dovra.ini"
QString LogFilePath();       // WinDir + "/Dovra.log"

}  // namespace sorbel
