/*
 * Runs a real Dovecot on local ports out of one temporary folder that holds its configuration,
 * password file and mail. Users and messages are written straight into that folder, while the
 * Enable settings are only remembered until Start turns them into a configuration, so they must be
 * set before it. Start tries StartOnce with fresh ports until the POP3 and IMAP services greet,
 * and the addresses are of use only after that. Deliver bypasses Dovecot and drops a file into the
 * Maildir; DeliverFiled goes through dovecot-lda, which applies the user's Sieve script.
 */
#include "DovecotServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace sorbel::test {

namespace {

// Dovecot refuses to run mail as root; its own system user owns the mail.
constexpr const char* kMailUser = "dovecot";

bool ChangeOwner(const QString& path, unsigned uid, unsigned gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Listening on port 0 lets the system choose a free port. The probe closes on return, which frees
// the port for Dovecot. A result of 0 means that none could be had.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Dovecot's own capability list without NOTIFY: a server that does not
// offer it, for the STATUS fallback.
const char* const kCapabilitiesWithoutNotify =
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
    "THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE UIDPLUS "
    "LIST-EXTENDED I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH "
    "LIST-STATUS BINARY MOVE SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE LITERAL+ SPECIAL-USE";

// Fills the template's folder section. The active script's path must stay the one SetSieve writes,
// with ~ being the home folder from AddUser's password line. Without notify, a fixed capability
// list replaces the one Dovecot would announce.
QString FoldersConfig(bool notify)
{
    QString config = QStringLiteral(
        "namespace inbox {\n  inbox = yes\n  separator = /\n"
        "  mailbox Sent {\n    auto = create\n    special_use = \\Sent\n  }\n"
        "  mailbox Drafts {\n    auto = create\n    special_use = \\Drafts\n  }\n"
        "  mailbox Junk {\n    auto = create\n    special_use = \\Junk\n  }\n"
        "  mailbox Trash {\n    auto = create\n    special_use = \\Trash\n  }\n"
        "  mailbox Archive {\n    auto = create\n    special_use = \\Archive\n  }\n"
        "}\n"
        "postmaster_address = postmaster@localhost\n"
        "lda_mailbox_autocreate = yes\n"
        "protocol lda {\n  mail_plugins = $mail_plugins sieve\n}\n"
        "plugin {\n  sieve = file:~/sieve;active=~/.dovecot.sieve\n}\n");
    if (!notify) config += QStringLiteral("protocol imap {\n  imap_capability = %1\n}\n").arg(QLatin1String(kCapabilitiesWithoutNotify));
    return config;
}

}  // namespace

DovecotServer::DovecotServer()
    : root_(QDir::tempPath() + QStringLiteral("/sorbel-dovecot-XXXXXX"))
{
    // Dovecot's unprivileged processes must be able to reach the folders.
    QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::ExeOther);
    // When the user is not found the ids are left alone, and StartOnce refuses to go on with a uid
    // of 0.
    if (const passwd* pw = ::getpwnam(kMailUser)) {
        mailUid_ = pw->pw_uid;
        mailGid_ = pw->pw_gid;
    }
    // AddUser appends to this file; creating it here means that it exists even when no user is
    // added.
    WriteFile(root_.path() + "/passwd", {});
}

DovecotServer::~DovecotServer() { Stop(); }

// The sbin folders are often missing from an ordinary user's PATH, hence the second search. Empty
// when neither finds it.
QString DovecotServer::Program()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

QString DovecotServer::serverName() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

// STARTTLS begins in plain text and so shares the plain IMAP port, while imaps has a port of its
// own that is 0 unless EnableTls came before Start. StartOnce picks new ports, so an address from
// before a restart no longer holds.
QString DovecotServer::imapServerName(Security security) const
{
    switch (security) {
    case Security::StartTls: return QStringLiteral("imap+starttls://127.0.0.1:%1").arg(imapPort_);
    case Security::Tls: return QStringLiteral("imaps://127.0.0.1:%1").arg(imapsPort_);
    case Security::None: break;
    }
    return QStringLiteral("imap://127.0.0.1:%1").arg(imapPort_);
}

QString DovecotServer::MaildirOf(const QString& user) const
{
    return root_.path() + "/home/" + user + "/Maildir";
}

// Makes the Maildir and then the password entry, so that the mail folders exist by the time the
// user can sign in. Neither name nor password may contain a colon, which separates the entry's
// fields.
void DovecotServer::AddUser(const QString& user, const QString& password)
{
    const QString home = root_.path() + "/home/" + user;
    for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur"), QStringLiteral("tmp")})
        QDir().mkpath(MaildirOf(user) + "/" + sub);
    // ChangeOwner is not recursive, and mkpath leaves the folders it creates to the user running
    // the test, so each level is handed over by name.
    for (const QString& path :
         {root_.path() + "/home", home, MaildirOf(user), MaildirOf(user) + "/new",
          MaildirOf(user) + "/cur", MaildirOf(user) + "/tmp"})
        ChangeOwner(path, mailUid_, mailGid_);

    QFile passwd(root_.path() + "/passwd");
    if (passwd.open(QIODevice::Append)) {
        // User ann with password pw, uid 105 and gid 110 becomes "ann:{PLAIN}pw:105:110::", then
        // her home folder and "::".
        passwd.write(QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::\n")
                         .arg(user, password)
                         .arg(mailUid_)
                         .arg(mailGid_)
                         .arg(home)
                         .toUtf8());
    }
    // Dovecot looks at the passwd-file again at most once a second: a
    // login in the second of the change could still miss the new user.
    const qint64 written = QDateTime::currentSecsSinceEpoch();
    // Before Start there is no server to wait for, so adding users then costs no time. Otherwise
    // the loop ends when the clock shows the next whole second, after about a second at most.
    if (process_)
        while (QDateTime::currentSecsSinceEpoch() <= written) QThread::msleep(20);
}

// The user must have been added, as the message goes into folders that AddUser makes. The counter
// runs on across users; the first message in second 1700000000 from process 4321 is named
// "1700000000.M000001P4321.sorbel".
void DovecotServer::Deliver(const QString& user, const QByteArray& message)
{
    // Maildir names must be unique; the order of delivery is the order of
    // the mailbox.
    const QString name = QStringLiteral("%1.M%2P%3.sorbel")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++delivered_, 6, 10, QLatin1Char('0'))
                             .arg(::getpid());
    // The message is written and given its owner in tmp, then renamed into new. The rename is a
    // single step, so Dovecot cannot pick up a half-written message or one it may not read.
    const QString staged = MaildirOf(user) + "/tmp/" + name;
    WriteFile(staged, message);
    ChangeOwner(staged, mailUid_, mailGid_);
    QFile::rename(staged, MaildirOf(user) + "/new/" + name);
}

// Takes effect at the next Start; a running server keeps the configuration it has read.
void DovecotServer::EnableFolders(bool notify)
{
    folders_ = true;
    notify_ = notify;
}

// The user's home folder must exist, so AddUser comes first. An earlier script is replaced.
void DovecotServer::SetSieve(const QString& user, const QByteArray& script)
{
    const QString path = root_.path() + "/home/" + user + "/.dovecot.sieve";
    WriteFile(path, script);
    ChangeOwner(path, mailUid_, mailGid_);
}

// The program lies in a library folder outside PATH, so the two usual places are tried in turn.
// Empty when neither has it.
QString DovecotServer::LdaProgram()
{
    for (const char* path : {"/usr/lib/dovecot/dovecot-lda", "/usr/libexec/dovecot/dovecot-lda"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable()) return QString::fromLatin1(path);
    return {};
}

// The configuration named here is written by StartOnce, so a delivery needs a Start before it.
QStringList DovecotServer::LdaArguments(const QString& user) const
{
    return {QStringLiteral("-c"), root_.path() + "/dovecot.conf", QStringLiteral("-d"), user};
}

// Runs dovecot-lda once for this message and waits for it, so on true the delivery is done. On
// false, why says what went wrong; it must not be null.
bool DovecotServer::DeliverFiled(const QString& user, const QByteArray& message, QString* why)
{
    const QString lda = LdaProgram();
    if (lda.isEmpty()) {
        *why = QStringLiteral("dovecot-lda is not installed");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lda, LdaArguments(user));
    if (!process.waitForStarted(10000)) {
        *why = QStringLiteral("dovecot-lda did not start: ") + process.errorString();
        return false;
    }
    process.write(message);
    // dovecot-lda reads the message up to the end of its input; with the channel left open it
    // would keep waiting for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        // After the kill, the short wait reaps the process before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(2000);
        *why = QStringLiteral("dovecot-lda did not finish");
        return false;
    }
    // An exit code means something only after a normal exit, so a crash is ruled out as well.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    *why = QStringLiteral("dovecot-lda failed (%1): %2\n%3")
               .arg(process.exitCode())
               .arg(QString::fromLocal8Bit(process.readAll()), Log());
    return false;
}

// Stores the paths only; Dovecot reads the files when it starts. The certificate's path alone
// switches TLS on, so an empty one leaves it off whatever the key is.
void DovecotServer::EnableTls(const QString& certificateFile, const QString& keyFile)
{
    certificateFile_ = certificateFile;
    keyFile_ = keyFile;
}

// Makes up to five attempts, each with newly chosen ports. Stop clears away what a failed attempt
// left running before the next one; after the fifth, why tells of the last failure.
bool DovecotServer::Start(QString* why)
{
    // The free port may be taken between the probe and Dovecot's bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartOnce(why)) return true;
        Stop();
    }
    return false;
}

// One attempt: chooses ports, fills in the template, launches Dovecot and waits for its greetings.
// On failure it may leave a process behind, which Start ends through Stop.
bool DovecotServer::StartOnce(QString* why)
{
    const QString program = Program();
    if (program.isEmpty()) {
        *why = QStringLiteral("dovecot is not installed");
        return false;
    }
    if (mailUid_ == 0) {
        *why = QStringLiteral("the system user \"dovecot\" is missing");
        return false;
    }
    port_ = FreePort();
    // Without a certificate both TLS ports are 0. For IMAPS this also leaves the whole listener
    // block out of the configuration below.
    tlsPort_ = certificateFile_.isEmpty() ? 0 : FreePort();
    imapPort_ = FreePort();
    imapsPort_ = certificateFile_.isEmpty() ? 0 : FreePort();

    QFile templateFile(QStringLiteral(SORBEL_DOVECOT_TEMPLATE));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read ") + templateFile.fileName();
        return false;
    }
    QString config = QString::fromUtf8(templateFile.readAll());
    config.replace(QStringLiteral("@ROOT@"), root_.path());
    config.replace(QStringLiteral("@PORT@"), QString::number(port_));
    config.replace(QStringLiteral("@TLS_PORT@"), QString::number(tlsPort_));
    config.replace(QStringLiteral("@IMAP_PORT@"), QString::number(imapPort_));
    config.replace(QStringLiteral("@IMAPS_LISTENER@"),
                   imapsPort_ == 0 ? QString()
                                   : QStringLiteral("  inet_listener imaps {\n    address = 127.0.0.1\n"
                                                    "    port = %1\n    ssl = yes\n  }")
                                         .arg(imapsPort_));
    // The "<" before a path makes Dovecot take the file's content as the value instead of the path
    // itself.
    config.replace(QStringLiteral("@SSL@"),
                   certificateFile_.isEmpty()
                       ? QStringLiteral("ssl = no")
                       : QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2").arg(certificateFile_, keyFile_));
    config.replace(QStringLiteral("@MAIL_UID@"), QString::number(mailUid_));
    QString signIn;
    if (!authMechanisms_.isEmpty()) signIn += QStringLiteral("auth_mechanisms = %1\n").arg(authMechanisms_);
    if (!introspectionUrl_.isEmpty()) {
        // Dovecot posts the token to this address. The answer must give active as "true" and name
        // the user in username, or the sign-in fails.
        WriteFile(root_.path() + "/oauth2.conf.ext",
                  QStringLiteral("introspection_mode = post\n"
                                 "introspection_url = %1\n"
                                 "username_attribute = username\n"
                                 "active_attribute = active\n"
                                 "active_value = true\n")
                      .arg(introspectionUrl_)
                      .toUtf8());
        // Limits this password database to the two token mechanisms, so plain password sign-ins do
        // not reach it. Dovecot offers a mechanism to clients only when auth_mechanisms lists it
        // too.
        signIn += QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = oauthbearer xoauth2\n"
                                 "  args = %1/oauth2.conf.ext\n}\n")
                      .arg(root_.path());
    }
    config.replace(QStringLiteral("@SIGNIN@"), signIn);
    config.replace(QStringLiteral("@FOLDERS@"), folders_ ? FoldersConfig(notify_) : QString());
    const QString configPath = root_.path() + "/dovecot.conf";
    WriteFile(configPath, config.toUtf8());

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies must not leave its server running.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -F keeps Dovecot in the foreground. Otherwise it would detach, and neither Stop nor the
    // parent-death signal would reach the server itself.
    process_->start(program, {QStringLiteral("-F"), QStringLiteral("-c"), configPath});
    if (!process_->waitForStarted(5000)) {
        *why = QStringLiteral("dovecot did not start: ") + process_->errorString();
        return false;
    }

    // Ready once it greets on both plain ports.
    QElapsedTimer clock;
    clock.start();
    // The limit is checked between probes, and a pair of probes can take about five seconds, so a
    // failing attempt may last somewhat longer than 15.
    while (clock.elapsed() < 15000) {
        if (process_->state() != QProcess::Running) break;
        if (Greets(port_, "+OK") && Greets(imapPort_, "* OK")) return true;
        QThread::msleep(50);
    }
    *why = QStringLiteral("dovecot did not come up on ports %1 and %2:\n%3\n%4")
               .arg(port_)
               .arg(imapPort_)
               .arg(QString::fromLocal8Bit(process_->readAll()), Log());
    return false;
}

// An accepted connection is not enough, since a port can accept before the service behind it
// answers. The first bytes must match, "+OK" for POP3 and "* OK" for IMAP, which also tells a
// different service on the port apart. Takes at most about 2.5 seconds.
bool DovecotServer::Greets(quint16 port, const QByteArray& greeting) const
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(500) && probe.waitForReadyRead(2000) && probe.readAll().startsWith(greeting);
}

// Asks Dovecot to end and kills it if it has not done so in five seconds. Does nothing without a
// process, so it can be called repeatedly. The folder stays: a later Start serves the same users
// and mail, on new ports.
void DovecotServer::Stop()
{
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
}

// Empty as well when the log cannot be opened, for instance before Dovecot has written one.
QString DovecotServer::Log() const
{
    QFile f(root_.path() + "/dovecot.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readAll());
}

// Header lines come without line ends; the body is taken as it is and must bring its own.
// "Subject: hi" with body "x" gives "Subject: hi\r\n\r\nx", the empty line parting the two.
QByteArray MakeMessage(const QByteArrayList& headerLines, const QByteArray& body)
{
    QByteArray m;
    for (const QByteArray& line : headerLines) m += line + "\r\n";
    return m + "\r\n" + body;
}

// Runs fill before the server starts, so its users and settings reach the configuration and
// AddUser need not wait. Without Dovecot, fill is not called. If the start fails, the server is
// dropped and the reason stays in error_.
void SharedDovecot::Start(const std::function<void(DovecotServer&)>& fill)
{
    error_.clear();
    if (DovecotServer::Program().isEmpty()) {
        error_ = QStringLiteral("dovecot is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    server_ = std::make_unique<DovecotServer>();
    fill(*server_);
    if (!server_->Start(&error_)) server_.reset();
}

}  // namespace sorbel::test
