#pragma once

#include <QString>

#include "settings/Records.h"

namespace sorbel {

class MessageBoxes;

inline const QString kSettingsHeader = QStringLiteral("@Dovra Velko 2.03");

// ---- readers -------------------------------------------------------------

// Start-up read of InterTime, EnOutlook, EnCheckGroup, EnCheckDate and
// EnConnect into Program(). Returns false when the file is missing or
// unusable; the defaults are then set and the caller shows the first-run
// window.
bool ReadStartupSettings();

// The sweep's read. May turn Program().EnCheckGroup off for the run when the
// group count is 0 or less.
SweepSettings ReadSweepSettings();

// The options dialog's read, with its own failure rules:
//  - the file cannot be read, or a line breaks the reading: the dialog
//    defaults (light 3, dark 3, interval 30, local store ticked, no
//    accounts, group off, no members, date off, day 0);
//  - first line is not the header: `initial` is returned unchanged except
//    that both lists are empty.
// Values are range-checked against the dialog's scroll bars.
OptionsRecord ReadOptionsSettings(const OptionsRecord& initial);

// The local-store check's read: [LED], [Group] (while EnCheckGroup is on),
// [Date] (while EnCheckDate is on). A wrong first line reads nothing; a
// read failure (a missing file, or an empty one with no first line at all)
// gives LED times 3 and 3 and turns both filters off for the run.
LocalStoreSettings ReadLocalStoreSettings();

// The LEDDevice value of the [Device] section; empty when absent.
QString ReadLEDDevice();

// The general lamp colour of the [Device] section (LEDColour); empty when
// absent (the lamp then shows red).
QString ReadLEDColour();

// The [Desktop] section; the defaults where it or a key is absent, or a
// value is out of range.
DesktopSettings ReadDesktopSettings();

// ---- writers -------------------------------------------------------------

// Writes the whole file from the options record, then applies InterTime,
// EnOutlook, EnCheckGroup, EnCheckDate and EnConnect (on) to Program(), even
// after a failed write (which shows "Save INI file error : Check your disk !").
// Returns whether the file was written.
bool SaveINIFile(const OptionsRecord& options, MessageBoxes& boxes);

// The first-run window's writer: POP3 with one account, or the local store.
bool SaveSetup(bool pop3, const AccountRecord& account, MessageBoxes& boxes);

// Rewrites only the EnConnect value line after the first "[Connect]" (adding
// it when missing); every other byte of the file stays as it was. Silent on
// failure.
void SaveConnect();

// A field the file cannot hold (",", "=", CR, LF). Editors refuse such
// input; the writers refuse to write it rather than break a line.
bool IsStorableField(const QString& field);

}  // namespace sorbel
