#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "settings/ProgramValues.h"

namespace sorbel {

// The IMAP folders an account watches (the [Folders] section). Nothing
// chosen is INBOX alone, as accounts had before folders could be chosen.
struct WatchedFolders {
    // Every folder but the usual Junk, Trash, Sent, Drafts and Archive,
    // folders made later included ("Watch<n>=*").
    bool AllButUsual = false;
    // Names as the user sees them: UTF-8, with the server's own separator.
    QStringList Names = {};
    bool InboxAlone() const
    {
        return !AllButUsual && (Names.isEmpty() || (Names.size() == 1 && Names[0].compare(u"INBOX", Qt::CaseInsensitive) == 0));
    }
    bool operator==(const WatchedFolders&) const = default;
};

struct AccountRecord {
    QString ServerName;
    QString UserName;
    QString PassWord;
    // Set by the readers when the stored password cannot be opened (the
    // password key is missing, damaged, refused or another one): why, for
    // the user, naming the key. PassWord is empty then, and the account
    // must not be logged into with it.
    QString PassWordProblem = {};
    // The [Auth] section: how the account signs in ("auto" when empty:
    // the strongest mechanism the server offers) and a command whose first
    // line of output is the password or token (PassWord is then empty).
    QString Mechanism = {};
    QString PasswordCommand = {};
    // Where the desktop keeps the account: "goa:<id>" for an account of
    // Online Accounts, which gives the server, the user name and the
    // secret at each sign-in (PassWord and PasswordCommand are empty).
    QString Source = {};
    // The colour a lamp shows for this account's mail ([Device]
    // LEDColour<n>); empty: the general colour.
    QString Colour = {};
    WatchedFolders Folders = {};
    bool operator==(const AccountRecord&) const = default;
};

struct GroupMemberRecord {
    QString Name;
    QString MailAddress;
    bool operator==(const GroupMemberRecord&) const = default;
};

// The [Desktop] section: what the program does on the desktop besides the
// LED and the alert window. Absent from the file while every value is the
// default.
enum class NotifyMode : std::int16_t {
    Off = 0,
    On = 1,
    WithoutLed = 2,  // only when the LED is the on-screen one
};

struct DesktopSettings {
    // An IMAP account's light goes out when every message that lit it was
    // read (or deleted) in another client.
    Flag SwitchOffReadElsewhere = kOn;
    NotifyMode Notify = NotifyMode::WithoutLed;
    // Run by "Open mail"; empty: the desktop's handler for mailto:.
    QString MailCommand;
    // The LED stays lit until the user has seen the mail (the alert or the
    // notification acknowledged, "Open mail", or read elsewhere): a later
    // check that finds nothing new leaves it on.
    Flag KeepLightUntilSeen = kOff;
    bool operator==(const DesktopSettings&) const = default;
};

// What a POP3 sweep reads from the settings file at its start.
struct SweepSettings {
    std::uint8_t LightDelay = 3;
    std::uint8_t DarkDelay = 3;
    QVector<AccountRecord> Accounts;
    QVector<GroupMemberRecord> Members;
    std::int16_t Day = 0;
    // False when the sweep must end with the empty-data message: no usable
    // file, no accounts, or a read failure.
    bool Usable = false;
};

// What the local-store check reads: LED times, members, day limit. A read
// failure there does not end the check (see ReadLocalStoreSettings).
struct LocalStoreSettings {
    std::uint8_t LightDelay = 0;
    std::uint8_t DarkDelay = 0;
    QVector<GroupMemberRecord> Members;
    std::int16_t Day = 0;
};

// The whole file as the options dialog holds it. Check box states are 0, 1
// (or 2, a grey box) as written; passwords are plain here and protected only
// on disk. The starting values are the defaults the dialog falls back to
// when the file cannot be read.
struct OptionsRecord {
    std::int16_t LightDelay = 3;
    std::int16_t DarkDelay = 3;
    std::int16_t InterTime = 30;
    std::int16_t EnOutlook = 1;
    QVector<AccountRecord> Accounts;
    std::int16_t EnCheckGroup = 0;
    QVector<GroupMemberRecord> Members;
    std::int16_t EnCheckDate = 0;
    std::int16_t Day = 0;
    QString LEDDevice;  // the [Device] section; empty means automatic
    QString LEDColour;  // the lamp's colour there; empty means red
    DesktopSettings Desktop;
    bool operator==(const OptionsRecord&) const = default;
};

}  // namespace sorbel
