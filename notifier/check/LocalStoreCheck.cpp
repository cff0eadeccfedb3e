#include "check/LocalStoreCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "check/CheckUi.h"
#include "check/HeaderFields.h"
#include "check/HeaderSummary.h"
#include "check/MailDate.h"
#include "check/NewMailItems.h"
#include "check/SeenMessageLog.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {

// No header block is anywhere near this; reading stops here so a huge
// message costs nothing.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;

struct UnreadMessage {
    NewMailItem item;  // as the notification shows it
    QString sender;
    QDate received;
    QString identifier;
};

QString MaildirPath()
{
    const QString env = qEnvironmentVariable("MAILDIR");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/Maildir") : env;
}

// The header block of a message file, shaped like a TOP reply (a status
// line, CR LF line ends) so the header readers of the POP3 path serve here.
QByteArray HeaderAsReply(const QString& path)
{
    QFile file;
    if (!OpenPlainFile(path, file)) return {};
    QByteArray head = file.read(kMaxHeaderBytes);
    head.replace("\r\n", "\n");
    const qsizetype end = head.indexOf("\n\n");
    if (end >= 0) head.truncate(end + 1);
    head.replace("\n", "\r\n");
    return "+OK\r\n" + head + "\r\n";
}

// The date of the top-most "Received:" field (after its last ";"), else the
// file's modification time.
QDate ReceivedDate(const QString& reply, const QFileInfo& file)
{
    if (const auto received = HeaderField(reply, u"Received")) {
        const QStringView stamp = QStringView(*received).mid(received->lastIndexOf(u';') + 1);
        if (const std::optional<MailDate> when = ParseMailDate(stamp)) return when->date;
    }
    return file.lastModified().date();
}

UnreadMessage ReadMessage(const QFileInfo& file)
{
    const QByteArray bytes = HeaderAsReply(file.absoluteFilePath());
    const QString reply = QString::fromUtf8(bytes);
    UnreadMessage m;
    m.item = MailItem(reply, MaildirPath());
    m.sender = SenderAddress(reply).value_or(QString());
    m.received = ReceivedDate(reply, file);
    const auto id = HeaderField(reply, u"Message-ID");
    if (id && !id->trimmed().isEmpty()) {
        // From the bytes: an identifier that is no UTF-8 must not merge
        // with another one.
        m.identifier = MessageIdentifier(SummarizeTopReply(bytes + ".\r\n"));
    } else {
        m.identifier = file.fileName().section(u':', 0, 0);  // the file's unique name
    }
    return m;
}

// Unread: every file in new/, and every file in cur/ whose flags (after
// ":2,") lack "S". Never renames or touches a file. False when the store
// cannot be read at all.
bool ListUnread(QVector<QFileInfo>& unread)
{
    const QDir root(MaildirPath());
    const QDir fresh(root.filePath(QStringLiteral("new")));
    const QDir cur(root.filePath(QStringLiteral("cur")));
    if (!fresh.isReadable() || !cur.isReadable()) return false;
    const auto filesOf = [](const QDir& d) {
        return d.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    for (const QFileInfo& f : filesOf(fresh)) unread << f;
    for (const QFileInfo& f : filesOf(cur)) {
        const QString name = f.fileName();
        const qsizetype info = name.indexOf(QStringLiteral(":2,"));
        if (info < 0 || !name.mid(info + 3).contains(u'S')) unread << f;
    }
    return true;
}

bool IsMember(const QString& address, const QVector<GroupMemberRecord>& members)
{
    for (const GroupMemberRecord& m : members)
        if (m.MailAddress == address) return true;
    return false;
}

}  // namespace

LocalStoreCheck::LocalStoreCheck(CheckUi& ui) : ui_(ui) {}

void LocalStoreCheck::CheckOutlookExpress()
{
    ui_.SetStatusText(QString());
    if (busy_) {
        ui_.ShowWarning(QStringLiteral("Session already established"));
        return;
    }
    const LocalStoreSettings settings = ReadLocalStoreSettings();
    SeenMessageLog::StartSweep();
    // Options saved while the check runs apply from the next check.
    const bool groupFilter = IsOn(Program().EnCheckGroup);
    const bool dateFilter = IsOn(Program().EnCheckDate);
    SeenMessageLog log;
    log.Load();

    ui_.SetStatusText(QStringLiteral("Connect Outlook Express"));
    busy_ = true;
    bool newMail = false;
    QVector<NewMailItem> litBy;
    QVector<QFileInfo> unread;
    if (!ListUnread(unread)) {
        ui_.ShowWarning(QStringLiteral("Canceled login Outlook Express !"));
    } else {
        ui_.SetStatusText(QStringLiteral("Fetch New Messages"));
        ui_.SetTranscript(QStringLiteral("You have %1 unread messages.").arg(unread.size()));
        const QDate today = QDate::currentDate();
        for (const QFileInfo& file : unread) {
            const UnreadMessage m = ReadMessage(file);
            bool found = !groupFilter || IsMember(m.sender, settings.Members);
            if (found && dateFilter)
                found = std::abs(m.received.daysTo(today)) <= settings.Day;
            // Only messages that pass the filters go into the log, so one
            // that fails is judged again until it is read.
            if (found && !log.Meet(m.identifier)) {
                newMail = true;
                litBy << m.item;
            }
            QCoreApplication::processEvents();
            if (IsOn(Program().Exiting)) break;
        }
        if (!IsOn(Program().Exiting)) log.Save();
    }
    ui_.SetStatusText(QStringLiteral("Disconnect Outlook Express"));
    busy_ = false;
    if (IsOn(Program().Exiting)) return;

    RestoreStartDir();
    ui_.SetLEDColour({});
    SetLEDAfterCheck(ui_, newMail, settings.LightDelay, settings.DarkDelay);
    if (IsOn(Program().NoDevice) || !newMail) return;
    ui_.ReportNewMail(litBy);
    ui_.ShowAlert();
}

}  // namespace sorbel
