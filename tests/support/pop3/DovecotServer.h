#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "check/ServerAddress.h"

namespace sorbel::test {

// A real Dovecot POP3 and IMAP server for one test: started in the
// foreground on 127.0.0.1 and free high ports, with its run and state
// folders, its users
// (a passwd-file) and their Maildirs in a temporary folder of its own.
// Stopped (and the folder removed) on destruction.
class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // The dovecot program, or empty when it is not installed.
    static QString Program();

    // Adds a user with an empty Maildir. Call before or after Start.
    void AddUser(const QString& user, const QString& password);
    // Puts a message (header and body, CR LF lines) into the user's new/:
    // written in tmp/ and renamed, so that a server watching new/ (IDLE)
    // never sees half a message.
    void Deliver(const QString& user, const QByteArray& message);
    // The user's Maildir, for tests that move files themselves.
    QString MaildirOf(const QString& user) const;

    // Offers TLS with this certificate and key (PEM files): STLS and
    // STARTTLS on the plain ports, and TLS from the first byte on tlsPort()
    // and imapsPort(). Call before Start.
    void EnableTls(const QString& certificateFile, const QString& keyFile);

    // Folders as a real user has them: "/" as the separator, Sent, Drafts,
    // Junk, Trash and Archive made at the first login with their
    // special-use flags, and Sieve rules run at delivery (DeliverFiled).
    // Without `notify` the server does not announce NOTIFY. Call before
    // Start.
    void EnableFolders(bool notify = true);
    // The user's Sieve script, run on every DeliverFiled.
    void SetSieve(const QString& user, const QByteArray& script);
    // Delivers as a mail server does, through dovecot-lda: the user's Sieve
    // script files the message, and the server's indexes (and so NOTIFY and
    // IDLE) hear of it. False, with `why`, when delivery failed.
    bool DeliverFiled(const QString& user, const QByteArray& message, QString* why);
    // The dovecot-lda program, or empty when it is not installed.
    static QString LdaProgram();
    // The arguments that deliver to `user` with dovecot-lda (the message on
    // its input), for callers that must not wait for it.
    QStringList LdaArguments(const QString& user) const;

    // Sign-in options, for POP3 and IMAP alike. Only these SASL mechanisms (Dovecot's names, e.g.
    // "scram-sha-256"): USER/PASS and PLAIN are then refused unless listed.
    void SetAuthMechanisms(const QString& mechanisms) { authMechanisms_ = mechanisms; }
    // Bearer tokens (OAUTHBEARER, XOAUTH2) are checked with Dovecot's oauth2
    // passdb against a token-introspection endpoint at this URL
    // (introspection_mode = post). Users still need AddUser for their mail.
    // IMAP's LOGIN counts as PLAIN.
    void UseTokenIntrospection(const QString& url) { introspectionUrl_ = url; }

    // Starts the server and waits until it greets on its ports. On failure
    // `why` says what went wrong (with the server's log).
    bool Start(QString* why);
    void Stop();

    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }  // 0 without TLS
    QString serverName() const;  // "127.0.0.1:port"
    quint16 imapPort() const { return imapPort_; }
    quint16 imapsPort() const { return imapsPort_; }  // 0 without TLS
    // The account's server text for IMAP: "imap://127.0.0.1:p",
    // "imap+starttls://127.0.0.1:p" or "imaps://127.0.0.1:p".
    QString imapServerName(Security security = Security::None) const;
    QString Log() const;

private:
    bool StartOnce(QString* why);
    bool Greets(quint16 port, const QByteArray& greeting) const;

    QTemporaryDir root_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    quint16 imapPort_ = 0;
    quint16 imapsPort_ = 0;
    QString certificateFile_, keyFile_;
    QString authMechanisms_, introspectionUrl_;
    bool folders_ = false;
    bool notify_ = true;
    unsigned mailUid_ = 0;
    unsigned mailGid_ = 0;
    int delivered_ = 0;
};

// One server for a whole test suite: filled and started once in
// SetUpTestSuite, stopped in TearDownTestSuite.
class SharedDovecot {
public:
    // Creates the server, lets `fill` add users and mail, and starts it. When
    // it cannot start, running() is false and error() says why.
    void Start(const std::function<void(DovecotServer&)>& fill);
    void Stop() { server_.reset(); }

    bool running() const { return server_ != nullptr; }
    const QString& error() const { return error_; }
    DovecotServer* operator->() const { return server_.get(); }

private:
    std::unique_ptr<DovecotServer> server_;
    QString error_;
};

// Builds a message with the given header lines and a short body.
QByteArray MakeMessage(const QByteArrayList& headerLines, const QByteArray& body = "Hello.\r\n");

}  // namespace sorbel::test
