#include "settings/SettingsFile.h"

#include <QMap>
#include <functional>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/MessageBoxes.h"
#include "settings/KeyringPasswords.h"
#include "settings/LineReader.h"
#include "settings/ProtectedPassword.h"
#include "settings/WatchLine.h"

namespace sorbel {

namespace {

const QString kSaveError = QStringLiteral("Save INI file error : Check your disk !");
// Our own message: the editors refuse such fields, so reaching the writer
// with one means a caller skipped that check. Never write a broken line.
const QString kFieldError = QStringLiteral(
    "Save INI file error : a field holds \",\", \"=\" or a line break, which the settings "
    "file cannot store.");

enum class Outcome { Continue, Fail, Stop };

// Walks a settings file by the readers' common rule: each line is tested
// against the known section headers in their listed order; after a section
// has been read, the headers later in the list are tested on the last line
// that section read, not on the header itself.
class SectionScanner {
public:
    struct Section {
        QString header;
        std::function<bool()> enabled;  // tested when the line is tested
        std::function<Outcome()> read;
    };

    explicit SectionScanner(LineReader& reader) : reader_(reader) {}

    // The next line, remembered as the last one read; false at the end.
    bool readLine(QString& line)
    {
        if (!reader_.next(line)) return false;
        last_ = line;
        return true;
    }

    Outcome run(const std::vector<Section>& sections)
    {
        QString line;
        while (readLine(line)) {
            for (const Section& s : sections) {
                if (s.enabled && !s.enabled()) continue;
                if (line != s.header) continue;
                const Outcome o = s.read();
                if (o != Outcome::Continue) return o;
                line = last_;
            }
        }
        return Outcome::Continue;
    }

private:
    LineReader& reader_;
    QString last_;
};

// How far opening the file got. A file without even a first line fails
// the reading of line 1, which is not the same as a line 1 that differs
// from the header.
enum class FileStart { Unreadable, NoFirstLine, WrongHeader, Header };

FileStart OpenFile(LineReader& reader)
{
    RestoreStartDir();
    if (!reader.open(SettingsFilePath())) return FileStart::Unreadable;
    QString first;
    if (!reader.next(first)) return FileStart::NoFirstLine;
    return first == kSettingsHeader ? FileStart::Header : FileStart::WrongHeader;
}

bool OpenWithHeader(LineReader& reader, bool& headerOk)
{
    const FileStart start = OpenFile(reader);
    headerOk = start == FileStart::Header;
    return start != FileStart::Unreadable;
}

// One keyed value line of the start-up, sweep and local-store readers: a
// line with another key is passed over; the expected key without a number
// is a failure. `matched` tells whether the key was the expected one.
Outcome ReadKeyedValue(SectionScanner& scan, const QString& key, std::int16_t& n, bool& matched)
{
    QString line;
    if (!scan.readLine(line)) return Outcome::Fail;
    const KeyValue kv = SplitKeyValue(line);
    matched = kv.key == key;
    if (!matched) return Outcome::Continue;
    return kv.hasValue && ParseInt16(kv.value, n) ? Outcome::Continue : Outcome::Fail;
}

Outcome ReadKeyedNumber(SectionScanner& scan, const QString& key, std::int16_t& out)
{
    std::int16_t n = 0;
    bool matched = false;
    const Outcome o = ReadKeyedValue(scan, key, n, matched);
    if (o == Outcome::Continue && matched) out = n;
    return o;
}

Outcome ReadKeyedFlag(SectionScanner& scan, const QString& key, Flag& out)
{
    std::int16_t n = 0;
    bool matched = false;
    const Outcome o = ReadKeyedValue(scan, key, n, matched);
    if (o == Outcome::Continue && matched) out = ToFlag(n != 0);
    return o;
}

// LED times are bytes: a number outside 0 ... 255 is a read failure.
Outcome ReadKeyedByte(SectionScanner& scan, const QString& key, std::uint8_t& out)
{
    std::int16_t n = 0;
    bool matched = false;
    const Outcome o = ReadKeyedValue(scan, key, n, matched);
    if (o != Outcome::Continue || !matched) return o;
    if (n < 0 || n > 255) return Outcome::Fail;
    out = static_cast<std::uint8_t>(n);
    return Outcome::Continue;
}

// "Read two lines and use the second": the flag line above the count or
// day line is skipped by the sweep and the local-store check.
Outcome SkipLine(SectionScanner& scan)
{
    QString line;
    return scan.readLine(line) ? Outcome::Continue : Outcome::Fail;
}

// Reads `count` item lines (accounts or members) and hands the ","-pieces
// of each value to `take`. A line without "=" or with fewer than
// `minPieces` pieces is a failure; further pieces are ignored.
Outcome ReadItems(SectionScanner& scan, int count, qsizetype minPieces,
                  const std::function<void(const QStringList&)>& take)
{
    for (int i = 0; i < count; ++i) {
        QString line;
        if (!scan.readLine(line)) return Outcome::Fail;
        const KeyValue kv = SplitKeyValue(line);
        const QStringList pieces = kv.value.split(u',');
        if (!kv.hasValue || pieces.size() < minPieces) return Outcome::Fail;
        take(pieces);
    }
    return Outcome::Continue;
}

Outcome ReadMembers(SectionScanner& scan, int count, QVector<GroupMemberRecord>& members)
{
    return ReadItems(scan, count, 2, [&](const QStringList& p) { members.append({p[0], p[1]}); });
}

Outcome ReadAccounts(SectionScanner& scan, int count, QVector<AccountRecord>& accounts)
{
    return ReadItems(scan, count, 3, [&](const QStringList& p) {
        const OpenedPassword password = OpenPassword(p[2]);
        accounts.append({p[0], p[1], password.password, password.problem});
    });
}

// The group section as the sweep and the local-store check read it.
Outcome ReadGroupForCheck(SectionScanner& scan, QVector<GroupMemberRecord>& members)
{
    if (SkipLine(scan) == Outcome::Fail) return Outcome::Fail;
    QString line;
    if (!scan.readLine(line)) return Outcome::Fail;
    const KeyValue kv = SplitKeyValue(line);
    std::int16_t count = 0;
    if (kv.key == QLatin1String("GroupCount")) {
        if (!kv.hasValue || !ParseInt16(kv.value, count)) return Outcome::Fail;
    }
    if (count > 0) return ReadMembers(scan, count, members);
    // An empty group would reject every message: the filter goes off for
    // the rest of the run (the file keeps its value).
    Program().EnCheckGroup = kOff;
    return Outcome::Continue;
}

Outcome ReadDayForCheck(SectionScanner& scan, std::int16_t& day)
{
    if (SkipLine(scan) == Outcome::Fail) return Outcome::Fail;
    return ReadKeyedNumber(scan, QStringLiteral("Day"), day);
}

// ---- the options dialog's reading -----------------------------------------

// A key line of the dialog's reading: the value is taken only when the key
// matches; a matching key must carry a number within [lo, hi].
Outcome ReadDialogNumber(SectionScanner& scan, const QString& key, int lo, int hi,
                         std::int16_t& out, bool* matched = nullptr)
{
    QString line;
    if (!scan.readLine(line)) return Outcome::Fail;
    const KeyValue kv = SplitKeyValue(line);
    if (matched) *matched = kv.key == key;
    if (kv.key != key) return Outcome::Continue;
    std::int16_t n = 0;
    if (!ParseInt16(kv.value, n) || n < lo || n > hi) return Outcome::Fail;
    out = n;
    return Outcome::Continue;
}

Outcome ReadDialogAccounts(SectionScanner& scan, OptionsRecord& r)
{
    std::int16_t count = 0;
    bool matched = false;
    const Outcome o = ReadDialogNumber(scan, QStringLiteral("AccountCount"), -32768, 32767,
                                       count, &matched);
    if (o != Outcome::Continue || !matched) return o;
    return ReadAccounts(scan, count, r.Accounts);
}

Outcome ReadDialogGroup(SectionScanner& scan, OptionsRecord& r)
{
    Outcome o = ReadDialogNumber(scan, QStringLiteral("EnCheckGroup"), 0, 2, r.EnCheckGroup);
    if (o != Outcome::Continue) return o;
    std::int16_t count = 0;
    bool matched = false;
    o = ReadDialogNumber(scan, QStringLiteral("GroupCount"), -32768, 32767, count, &matched);
    if (o != Outcome::Continue || !matched) return o;
    return ReadMembers(scan, count, r.Members);
}

// The value after the first "=": commands may hold "=" themselves.
QString ValueAfterFirstEquals(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// The [Desktop] lines, in any order, until a line that is none of them
// (which the later headers are then tested on). A value out of range keeps
// the default.
Outcome ReadDesktopLines(SectionScanner& scan, DesktopSettings& d)
{
    QString line;
    while (scan.readLine(line)) {
        const KeyValue kv = SplitKeyValue(line);
        std::int16_t n = 0;
        if (kv.key == QLatin1String("ReadElsewhereOff")) {
            if (ParseInt16(kv.value, n)) d.SwitchOffReadElsewhere = ToFlag(n != 0);
        } else if (kv.key == QLatin1String("Notify")) {
            if (ParseInt16(kv.value, n) && n >= 0 && n <= 2) d.Notify = NotifyMode(n);
        } else if (kv.key == QLatin1String("MailCommand")) {
            d.MailCommand = ValueAfterFirstEquals(line);
        } else if (kv.key == QLatin1String("KeepLight")) {
            if (ParseInt16(kv.value, n)) d.KeepLightUntilSeen = ToFlag(n != 0);
        } else {
            break;
        }
    }
    return Outcome::Continue;
}

// The [Auth] lines of accounts, by account number, in any order, until a
// line that is none of them. A command may hold "=" and ",": its value is
// everything after the first "=".
struct AuthLines {
    QMap<int, QString> mechanisms;
    QMap<int, QString> commands;
    QMap<int, QString> sources;
};

bool NumberedKey(const QString& key, const QString& name, int& n)
{
    if (!key.startsWith(name) || key.size() == name.size()) return false;
    bool ok = false;
    const QString digits = key.mid(name.size());
    for (const QChar c : digits)
        if (!c.isDigit()) return false;
    n = digits.toInt(&ok);
    return ok && n >= 1;
}

Outcome ReadAuthLines(SectionScanner& scan, AuthLines& auth)
{
    QString line;
    while (scan.readLine(line)) {
        const KeyValue kv = SplitKeyValue(line);
        int n = 0;
        if (!kv.hasValue) break;
        if (NumberedKey(kv.key, QStringLiteral("Mechanism"), n))
            auth.mechanisms[n] = kv.value.trimmed().toLower();
        else if (NumberedKey(kv.key, QStringLiteral("PasswordCommand"), n))
            auth.commands[n] = ValueAfterFirstEquals(line);
        else if (NumberedKey(kv.key, QStringLiteral("Source"), n))
            auth.sources[n] = kv.value.trimmed();
        else
            break;
    }
    return Outcome::Continue;
}

// Values by account number into the accounts' records; lines for accounts
// the file does not have are passed over.
void ApplyNumbered(const QMap<int, QString>& values, QVector<AccountRecord>& accounts,
                   QString AccountRecord::*field)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key() <= accounts.size()) accounts[it.key() - 1].*field = it.value();
}

void ApplyAuth(const AuthLines& auth, QVector<AccountRecord>& accounts)
{
    ApplyNumbered(auth.mechanisms, accounts, &AccountRecord::Mechanism);
    ApplyNumbered(auth.commands, accounts, &AccountRecord::PasswordCommand);
    ApplyNumbered(auth.sources, accounts, &AccountRecord::Source);
}

// The [Device] lines: LEDDevice, the general LEDColour and the accounts'
// LEDColour<n>, in any order, until a line that is none of them.
struct DeviceLines {
    QString device;
    QString colour;
    QMap<int, QString> accountColours;
};

Outcome ReadDeviceLines(SectionScanner& scan, DeviceLines& lines)
{
    QString line;
    while (scan.readLine(line)) {
        const KeyValue kv = SplitKeyValue(line);
        int n = 0;
        if (!kv.hasValue) break;
        if (kv.key == QLatin1String("LEDDevice")) lines.device = kv.value;
        else if (kv.key == QLatin1String("LEDColour")) lines.colour = kv.value.trimmed().toLower();
        else if (NumberedKey(kv.key, QStringLiteral("LEDColour"), n))
            lines.accountColours[n] = kv.value.trimmed().toLower();
        else
            break;
    }
    return Outcome::Continue;
}

void ApplyAccountColours(const DeviceLines& lines, QVector<AccountRecord>& accounts)
{
    ApplyNumbered(lines.accountColours, accounts, &AccountRecord::Colour);
}

DeviceLines ReadDeviceSection()
{
    DeviceLines lines;
    LineReader reader;
    bool headerOk = false;
    if (!OpenWithHeader(reader, headerOk) || !headerOk) return lines;
    SectionScanner scan(reader);
    scan.run({{QStringLiteral("[Device]"), nullptr, [&] { return ReadDeviceLines(scan, lines); }}});
    return lines;
}

// The [Folders] section: "Watch<n>=" lines in any order, until a line that
// is none. A value that does not read leaves the account on INBOX alone.
Outcome ReadFolderLines(SectionScanner& scan, QMap<int, WatchedFolders>& watches)
{
    QString line;
    while (scan.readLine(line)) {
        const KeyValue kv = SplitKeyValue(line);
        int n = 0;
        if (!kv.hasValue || !NumberedKey(kv.key, QStringLiteral("Watch"), n)) break;
        if (const auto folders = ReadWatchValue(ValueAfterFirstEquals(line))) watches[n] = *folders;
    }
    return Outcome::Continue;
}

void ApplyFolders(const QMap<int, WatchedFolders>& watches, QVector<AccountRecord>& accounts)
{
    for (auto it = watches.begin(); it != watches.end(); ++it)
        if (it.key() <= accounts.size()) accounts[it.key() - 1].Folders = it.value();
}

// ---- writing --------------------------------------------------------------

bool IsStorableDevice(const QString& device)
{
    return !device.contains(u'=') && !device.contains(u'\r') && !device.contains(u'\n');
}

// A failed write (a full disk) leaves the previous file as it was.
bool WriteLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return WriteFileAtomically(SettingsFilePath(), bytes);
}

// One line of a file held as bytes: its text, then its line end (CR LF,
// LF or a lone CR, as the readers take them; none on an unended last line).
struct RawLine {
    qsizetype start = 0, textEnd = 0, next = 0;
    QByteArrayView text(const QByteArray& b) const
    {
        return QByteArrayView(b).sliced(start, textEnd - start);
    }
    QByteArrayView end(const QByteArray& b) const
    {
        return QByteArrayView(b).sliced(textEnd, next - textEnd);
    }
    bool hasEnd() const { return next > textEnd; }
};

RawLine RawLineAt(const QByteArray& b, qsizetype start)
{
    RawLine line{start, start, start};
    while (line.textEnd < b.size() && b[line.textEnd] != '\r' && b[line.textEnd] != '\n')
        ++line.textEnd;
    line.next = line.textEnd;
    if (line.next < b.size() && b[line.next] == '\r') ++line.next;
    if (line.next < b.size() && b[line.next] == '\n' &&
        (line.next == line.textEnd || b[line.textEnd] == '\r'))
        ++line.next;
    return line;
}

QByteArrayView KeyOf(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? line : line.first(eq);
}

// Written only when something is set, so that files of users who never
// choose read and write as before; LEDDevice first, as older readers take it.
void AppendDevice(QStringList& lines, const QString& device, const QString& colour,
                  const QVector<AccountRecord>& accounts)
{
    QStringList colours;
    if (!colour.isEmpty()) colours << QStringLiteral("LEDColour=") + colour;
    for (int i = 0; i < accounts.size(); ++i)
        if (!accounts[i].Colour.isEmpty()) colours << QStringLiteral("LEDColour%1=%2").arg(i + 1).arg(accounts[i].Colour);
    if (device.isEmpty() && colours.isEmpty()) return;
    lines << QStringLiteral("[Device]") << QStringLiteral("LEDDevice=") + device << colours << QString();
}

bool IsStorableCommand(const QString& command)
{
    return !command.contains(u'\r') && !command.contains(u'\n');
}

// Written only when a value differs from its default, so that files of
// users who never touch these read and write as before.
void AppendDesktop(QStringList& lines, const DesktopSettings& d)
{
    if (d == DesktopSettings{}) return;
    lines << QStringLiteral("[Desktop]")
          << QStringLiteral("ReadElsewhereOff=%1").arg(IsOn(d.SwitchOffReadElsewhere) ? 1 : 0)
          << QStringLiteral("Notify=%1").arg(int(d.Notify))
          << QStringLiteral("MailCommand=") + d.MailCommand;
    // Only when set: files that never had it read and write as before.
    if (IsOn(d.KeepLightUntilSeen)) lines << QStringLiteral("KeepLight=1");
    lines << QString();
}

// The password key for writing these accounts, or nothing after the user
// was told why it cannot be used. Every account written needs it, even one
// with an empty password: a writer that cannot use the key must not replace
// stored passwords that the key, once made private again, would open.
bool KeyForAccounts(qsizetype accounts, PasswordKey& key, MessageBoxes& boxes)
{
    if (accounts == 0) return true;
    key = KeyForSealing();
    const QString message = KeyMessage(key);
    if (key.usable()) {
        if (!message.isEmpty()) boxes.ShowWarning(message);  // a damaged key was replaced
        return true;
    }
    boxes.ShowWarning(message.isEmpty() ? kSaveError : message);
    return false;
}

bool IsDefaultMechanism(const QString& mechanism)
{
    return mechanism.isEmpty() || mechanism == QLatin1String("auto");
}

bool AuthStorable(const AccountRecord& a)
{
    return IsStorableCommand(a.PasswordCommand) && IsStorableField(a.Mechanism) && IsStorableField(a.Source) &&
           IsStorableDevice(a.Colour);
}

// Written after [Account], and only when an account signs in otherwise
// than by default, so that files of everyone else read and write as before.
void AppendAuth(QStringList& lines, const QVector<AccountRecord>& accounts)
{
    QStringList auth;
    for (int i = 0; i < accounts.size(); ++i) {
        const AccountRecord& a = accounts[i];
        if (!IsDefaultMechanism(a.Mechanism)) auth << QStringLiteral("Mechanism%1=%2").arg(i + 1).arg(a.Mechanism);
        if (!a.PasswordCommand.isEmpty())
            auth << QStringLiteral("PasswordCommand%1=").arg(i + 1) + a.PasswordCommand;
        if (!a.Source.isEmpty()) auth << QStringLiteral("Source%1=").arg(i + 1) + a.Source;
    }
    if (auth.isEmpty()) return;
    lines << QStringLiteral("[Auth]") << auth << QString();
}

// Written after [Auth], and only when some account watches more than
// INBOX. The caller has checked FoldersStorable.
void AppendFolders(QStringList& lines, const QVector<AccountRecord>& accounts)
{
    QStringList watches;
    for (int i = 0; i < accounts.size(); ++i)
        if (!accounts[i].Folders.InboxAlone())
            watches << QStringLiteral("Watch%1=").arg(i + 1) + WatchValue(accounts[i].Folders).value_or(QString());
    if (watches.isEmpty()) return;
    lines << QStringLiteral("[Folders]") << watches << QString();
}

bool FoldersStorable(const AccountRecord& a) { return WatchValue(a.Folders).has_value(); }

// With a password command or an account of the desktop's there is no
// password to keep.
QString StoredPasswordOf(const AccountRecord& a, const PasswordKey& key)
{
    return a.PasswordCommand.isEmpty() && a.Source.isEmpty() ? ProtectPassword(a.PassWord, key)
                                                             : QStringLiteral("");
}

bool FieldsStorable(const OptionsRecord& o)
{
    for (const AccountRecord& a : o.Accounts)
        if (!IsStorableField(a.ServerName) || !IsStorableField(a.UserName) || !AuthStorable(a) ||
            !FoldersStorable(a))
            return false;
    for (const GroupMemberRecord& m : o.Members)
        if (!IsStorableField(m.Name) || !IsStorableField(m.MailAddress)) return false;
    return IsStorableDevice(o.LEDDevice) && IsStorableDevice(o.LEDColour) &&
           IsStorableCommand(o.Desktop.MailCommand);
}

// Builds the layout of the whole-file writers; false when a field cannot be
// stored.
bool BuildOptionsLines(const OptionsRecord& o, const PasswordKey& key, QStringList& lines)
{
    const auto num = [](int n) { return QString::number(n); };
    lines << kSettingsHeader << QStringLiteral("[LED]")
          << QStringLiteral("LightDelay=") + num(o.LightDelay)
          << QStringLiteral("DarkDelay=") + num(o.DarkDelay) << QString()
          << QStringLiteral("[Timer]") << QStringLiteral("InterTime=") + num(o.InterTime)
          << QString() << QStringLiteral("[Method]")
          << QStringLiteral("EnOutlook=") + num(o.EnOutlook) << QString()
          << QStringLiteral("[Account]")
          << QStringLiteral("AccountCount=") + num(int(o.Accounts.size()));
    for (int i = 0; i < o.Accounts.size(); ++i) {
        const AccountRecord& a = o.Accounts[i];
        if (!IsStorableField(a.ServerName) || !IsStorableField(a.UserName)) return false;
        const QString sealed = StoredPasswordOf(a, key);
        if (sealed.isNull()) return false;
        lines << QStringLiteral("AccountItem%1=%2,%3,%4")
                     .arg(i + 1)
                     .arg(a.ServerName, a.UserName, sealed);
    }
    lines << QString();
    AppendAuth(lines, o.Accounts);
    AppendFolders(lines, o.Accounts);
    lines << QStringLiteral("[Group]")
          << QStringLiteral("EnCheckGroup=") + num(o.EnCheckGroup)
          << QStringLiteral("GroupCount=") + num(int(o.Members.size()));
    for (int i = 0; i < o.Members.size(); ++i) {
        const GroupMemberRecord& m = o.Members[i];
        if (!IsStorableField(m.Name) || !IsStorableField(m.MailAddress)) return false;
        lines << QStringLiteral("GroupMember%1=%2,%3").arg(i + 1).arg(m.Name, m.MailAddress);
    }
    lines << QString() << QStringLiteral("[Date]")
          << QStringLiteral("EnCheckDate=") + num(o.EnCheckDate)
          << QStringLiteral("Day=") + num(o.Day) << QString();
    if (!IsStorableDevice(o.LEDDevice) || !IsStorableDevice(o.LEDColour)) return false;
    AppendDevice(lines, o.LEDDevice, o.LEDColour, o.Accounts);
    if (!IsStorableCommand(o.Desktop.MailCommand)) return false;
    AppendDesktop(lines, o.Desktop);
    lines << QStringLiteral("[Connect]") << QStringLiteral("EnConnect=1");
    return true;
}

// After a whole-file write: the new passwords go to the keyring, and
// entries that the file no longer names leave it.
void KeepPasswordsInKeyring(const QByteArray& before)
{
    QByteArray after;
    if (ReadSettingsBytes(SettingsFilePath(), after)) ForgetDroppedKeyringEntries(before, after);
    MovePasswordsToKeyring();
}

}  // namespace

bool IsStorableField(const QString& field)
{
    for (const QChar c : field)
        if (c == u',' || c == u'=' || c == u'\r' || c == u'\n') return false;
    return true;
}

// ---- readers --------------------------------------------------------------

bool ReadStartupSettings()
{
    LineReader reader;
    bool headerOk = false;
    bool usable = OpenWithHeader(reader, headerOk) && headerOk;
    if (usable) {
        ProgramValues& p = Program();
        SectionScanner scan(reader);
        const std::vector<SectionScanner::Section> sections = {
            {QStringLiteral("[Timer]"), nullptr,
             [&] { return ReadKeyedNumber(scan, QStringLiteral("InterTime"), p.InterTime); }},
            {QStringLiteral("[Method]"), nullptr,
             [&] { return ReadKeyedFlag(scan, QStringLiteral("EnOutlook"), p.EnOutlook); }},
            {QStringLiteral("[Group]"), nullptr,
             [&] { return ReadKeyedFlag(scan, QStringLiteral("EnCheckGroup"), p.EnCheckGroup); }},
            {QStringLiteral("[Date]"), nullptr,
             [&] { return ReadKeyedFlag(scan, QStringLiteral("EnCheckDate"), p.EnCheckDate); }},
            {QStringLiteral("[Connect]"), nullptr,
             [&] { return ReadKeyedFlag(scan, QStringLiteral("EnConnect"), p.EnConnect); }},
        };
        usable = scan.run(sections) == Outcome::Continue;
    }
    if (!usable) {
        ProgramValues& p = Program();
        p.InterTime = 30;
        p.EnOutlook = kOn;
        p.EnCheckGroup = kOff;
        p.EnCheckDate = kOff;
        p.EnConnect = kOn;
    }
    return usable;
}

SweepSettings ReadSweepSettings()
{
    SweepSettings s;
    LineReader reader;
    bool headerOk = false;
    if (!OpenWithHeader(reader, headerOk) || !headerOk) return s;

    SectionScanner scan(reader);
    AuthLines auth;
    DeviceLines device;
    QMap<int, WatchedFolders> watches;
    const std::vector<SectionScanner::Section> sections = {
        {QStringLiteral("[LED]"), nullptr,
         [&] {
             const Outcome o = ReadKeyedByte(scan, QStringLiteral("LightDelay"), s.LightDelay);
             if (o != Outcome::Continue) return o;
             return ReadKeyedByte(scan, QStringLiteral("DarkDelay"), s.DarkDelay);
         }},
        {QStringLiteral("[Account]"), nullptr,
         [&] {
             std::int16_t count = 0;
             const Outcome o = ReadKeyedNumber(scan, QStringLiteral("AccountCount"), count);
             if (o != Outcome::Continue) return o;
             if (count < 1) return Outcome::Stop;
             return ReadAccounts(scan, count, s.Accounts);
         }},
        {QStringLiteral("[Auth]"), nullptr, [&] { return ReadAuthLines(scan, auth); }},
        {QStringLiteral("[Folders]"), nullptr, [&] { return ReadFolderLines(scan, watches); }},
        {QStringLiteral("[Group]"), [] { return IsOn(Program().EnCheckGroup); },
         [&] { return ReadGroupForCheck(scan, s.Members); }},
        {QStringLiteral("[Date]"), [] { return IsOn(Program().EnCheckDate); },
         [&] { return ReadDayForCheck(scan, s.Day); }},
        {QStringLiteral("[Device]"), nullptr, [&] { return ReadDeviceLines(scan, device); }},
    };
    const Outcome o = scan.run(sections);
    ApplyAuth(auth, s.Accounts);
    ApplyAccountColours(device, s.Accounts);
    ApplyFolders(watches, s.Accounts);
    s.Usable = o == Outcome::Continue && !s.Accounts.isEmpty();
    if (!s.Usable) s.Accounts.clear();
    return s;
}

OptionsRecord ReadOptionsSettings(const OptionsRecord& initial)
{
    OptionsRecord r = initial;
    r.Accounts.clear();
    r.Members.clear();
    LineReader reader;
    bool headerOk = false;
    // A record's own starting values are the dialog's failure defaults.
    if (!OpenWithHeader(reader, headerOk)) return OptionsRecord{};
    if (!headerOk) return r;

    SectionScanner scan(reader);
    AuthLines auth;
    DeviceLines device;
    QMap<int, WatchedFolders> watches;
    const std::vector<SectionScanner::Section> sections = {
        {QStringLiteral("[LED]"), nullptr,
         [&] {
             const Outcome o =
                 ReadDialogNumber(scan, QStringLiteral("LightDelay"), 1, 20, r.LightDelay);
             if (o != Outcome::Continue) return o;
             return ReadDialogNumber(scan, QStringLiteral("DarkDelay"), 1, 20, r.DarkDelay);
         }},
        {QStringLiteral("[Timer]"), nullptr,
         [&] { return ReadDialogNumber(scan, QStringLiteral("InterTime"), 1, 480, r.InterTime); }},
        {QStringLiteral("[Method]"), nullptr,
         [&] { return ReadDialogNumber(scan, QStringLiteral("EnOutlook"), 0, 2, r.EnOutlook); }},
        {QStringLiteral("[Account]"), nullptr, [&] { return ReadDialogAccounts(scan, r); }},
        {QStringLiteral("[Auth]"), nullptr, [&] { return ReadAuthLines(scan, auth); }},
        {QStringLiteral("[Folders]"), nullptr, [&] { return ReadFolderLines(scan, watches); }},
        {QStringLiteral("[Group]"), nullptr, [&] { return ReadDialogGroup(scan, r); }},
        {QStringLiteral("[Date]"), nullptr,
         [&] {
             const Outcome o =
                 ReadDialogNumber(scan, QStringLiteral("EnCheckDate"), 0, 2, r.EnCheckDate);
             if (o != Outcome::Continue) return o;
             return ReadDialogNumber(scan, QStringLiteral("Day"), 0, 30, r.Day);
         }},
        {QStringLiteral("[Device]"), nullptr, [&] { return ReadDeviceLines(scan, device); }},
        {QStringLiteral("[Desktop]"), nullptr, [&] { return ReadDesktopLines(scan, r.Desktop); }},
    };
    if (scan.run(sections) != Outcome::Continue) {
        OptionsRecord defaults;
        const DeviceLines kept = ReadDeviceSection();
        defaults.LEDDevice = kept.device;
        defaults.LEDColour = kept.colour;
        defaults.Desktop = ReadDesktopSettings();
        return defaults;
    }
    ApplyAuth(auth, r.Accounts);
    r.LEDDevice = device.device;
    r.LEDColour = device.colour;
    ApplyAccountColours(device, r.Accounts);
    ApplyFolders(watches, r.Accounts);
    return r;
}

LocalStoreSettings ReadLocalStoreSettings()
{
    LocalStoreSettings s;
    LineReader reader;
    Outcome o = Outcome::Fail;
    const FileStart start = OpenFile(reader);
    if (start == FileStart::WrongHeader) return s;
    if (start == FileStart::Header) {
        SectionScanner scan(reader);
        const std::vector<SectionScanner::Section> sections = {
            {QStringLiteral("[LED]"), nullptr,
             [&] {
                 const Outcome r = ReadKeyedByte(scan, QStringLiteral("LightDelay"), s.LightDelay);
                 if (r != Outcome::Continue) return r;
                 return ReadKeyedByte(scan, QStringLiteral("DarkDelay"), s.DarkDelay);
             }},
            {QStringLiteral("[Group]"), [] { return IsOn(Program().EnCheckGroup); },
             [&] { return ReadGroupForCheck(scan, s.Members); }},
            {QStringLiteral("[Date]"), [] { return IsOn(Program().EnCheckDate); },
             [&] { return ReadDayForCheck(scan, s.Day); }},
        };
        o = scan.run(sections);
    }
    if (o != Outcome::Continue) {
        s.LightDelay = 3;
        s.DarkDelay = 3;
        Program().EnCheckGroup = kOff;
        Program().EnCheckDate = kOff;
    }
    return s;
}

QString ReadLEDDevice() { return ReadDeviceSection().device; }

QString ReadLEDColour() { return ReadDeviceSection().colour; }

DesktopSettings ReadDesktopSettings()
{
    DesktopSettings d;
    LineReader reader;
    bool headerOk = false;
    if (!OpenWithHeader(reader, headerOk) || !headerOk) return d;
    SectionScanner scan(reader);
    scan.run({{QStringLiteral("[Desktop]"), nullptr, [&] { return ReadDesktopLines(scan, d); }}});
    return d;
}

// ---- writers --------------------------------------------------------------

bool SaveINIFile(const OptionsRecord& options, MessageBoxes& boxes)
{
    RestoreStartDir();
    QByteArray before;
    ReadSettingsBytes(SettingsFilePath(), before);
    QStringList lines;
    bool written = false;
    PasswordKey key;
    if (!FieldsStorable(options)) {
        boxes.ShowWarning(kFieldError);
    } else if (KeyForAccounts(options.Accounts.size(), key, boxes)) {
        if (!BuildOptionsLines(options, key, lines)) {
            boxes.ShowWarning(kFieldError);
        } else if (!(written = WriteLines(lines))) {
            boxes.ShowWarning(kSaveError);
        }
    }
    if (written) KeepPasswordsInKeyring(before);
    // The running program takes the new values even when the file could not
    // be written.
    ProgramValues& p = Program();
    p.InterTime = options.InterTime;
    p.EnOutlook = ToFlag(options.EnOutlook != 0);
    p.EnCheckGroup = ToFlag(options.EnCheckGroup != 0);
    p.EnCheckDate = ToFlag(options.EnCheckDate != 0);
    p.EnConnect = kOn;
    p.AccountCount = static_cast<std::int16_t>(options.Accounts.size());
    p.GroupCount = static_cast<std::int16_t>(options.Members.size());
    return written;
}

bool SaveSetup(bool pop3, const AccountRecord& account, MessageBoxes& boxes)
{
    RestoreStartDir();
    // The new account list starts without colours of its own.
    const DeviceLines device = ReadDeviceSection();
    const DesktopSettings desktop = ReadDesktopSettings();
    QStringList lines;
    lines << kSettingsHeader << QStringLiteral("[LED]") << QStringLiteral("LightDelay=3")
          << QStringLiteral("DarkDelay=3") << QString() << QStringLiteral("[Timer]")
          << QStringLiteral("InterTime=30") << QString() << QStringLiteral("[Method]");
    bool storable = true;
    bool keyReady = true;
    PasswordKey key;
    if (pop3) {
        storable = IsStorableField(account.ServerName) && IsStorableField(account.UserName);
        // The user hears of the key only when the rest could be written.
        keyReady = storable && KeyForAccounts(1, key, boxes);
        storable = storable && AuthStorable(account) && FoldersStorable(account);
        const QString sealed = StoredPasswordOf(account, key);
        lines << QStringLiteral("EnOutlook=0") << QString() << QStringLiteral("[Account]")
              << QStringLiteral("AccountCount=1")
              << QStringLiteral("AccountItem1=%1,%2,%3")
                     .arg(account.ServerName, account.UserName, sealed);
    } else {
        lines << QStringLiteral("EnOutlook=1");
    }
    lines << QString();
    if (pop3) AppendAuth(lines, {account});
    if (pop3) AppendFolders(lines, {account});
    lines << QStringLiteral("[Group]") << QStringLiteral("EnCheckGroup=0")
          << QStringLiteral("GroupCount=0") << QString() << QStringLiteral("[Date]")
          << QStringLiteral("EnCheckDate=0") << QStringLiteral("Day=0") << QString();
    AppendDevice(lines, device.device, device.colour, {});
    AppendDesktop(lines, desktop);
    lines << QStringLiteral("[Connect]") << QStringLiteral("EnConnect=1");

    QByteArray before;
    ReadSettingsBytes(SettingsFilePath(), before);
    bool written = false;
    if (!storable) {
        boxes.ShowWarning(kFieldError);
    } else if (keyReady && !(written = WriteLines(lines))) {
        boxes.ShowWarning(kSaveError);
    }
    if (written) KeepPasswordsInKeyring(before);
    ProgramValues& p = Program();
    p.InterTime = 30;
    p.EnOutlook = ToFlag(!pop3);
    p.EnCheckGroup = kOff;
    p.EnCheckDate = kOff;
    p.EnConnect = kOn;
    return written;
}

void SaveConnect()
{
    RestoreStartDir();
    QByteArray bytes;
    if (!ReadSettingsBytes(SettingsFilePath(), bytes)) return;

    // The file is handled as bytes, so every line but the value line stays
    // exactly as it was: its line ends, and text that is not UTF-8 (an
    // older file in a legacy code page, a password in the plain form).
    RawLine line = RawLineAt(bytes, 0);
    if (line.text(bytes) != kSettingsHeader.toLatin1()) return;
    const QByteArray value =
        QByteArrayLiteral("EnConnect=") + (IsOn(Program().EnConnect) ? '1' : '0');
    while (line.next < bytes.size()) {
        line = RawLineAt(bytes, line.next);
        if (line.text(bytes) != "[Connect]") continue;
        // A line we add ends the way the file's lines end.
        const QByteArray lineEnd = line.hasEnd() ? line.end(bytes).toByteArray() : "\r\n";
        QByteArray changed = bytes;
        const RawLine old = RawLineAt(bytes, line.next);
        if (line.next < bytes.size() && KeyOf(old.text(bytes)) == "EnConnect") {
            changed.replace(old.start, old.textEnd - old.start, value);
        } else if (line.hasEnd()) {
            changed.insert(line.next, value + lineEnd);
        } else {
            changed.append(lineEnd + value + lineEnd);  // "[Connect]" ends the file
        }
        if (changed != bytes) WriteFileAtomically(SettingsFilePath(), changed);
        return;
    }
}

}  // namespace sorbel
