#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sorbel::test {

// The desktop's Online Accounts as a user has it: a real goa-daemon with a
// private gnome-keyring-daemon (its login keyring unlocked) on a given
// private session bus, both with a home folder of their own. Accounts are
// added through the daemon's own Manager.AddAccount, so accounts.conf and
// the keyring hold them exactly as the daemon writes and reads them.
// Stopped on destruction.
class GoaDaemon {
public:
    GoaDaemon() = default;
    ~GoaDaemon();
    GoaDaemon(const GoaDaemon&) = delete;
    GoaDaemon& operator=(const GoaDaemon&) = delete;

    // Starts both on the bus at `address` (seen through `bus`); false with
    // `why` when either cannot start here.
    bool Start(const QString& address, QDBusConnection bus, QString& why);

    // An IMAP-and-SMTP account with mail on: its object path, or empty with
    // `why`. `details` are the Mail settings (ImapHost, ImapUserName, ...).
    QString AddImapAccount(const QString& identity, const QString& password, const QMap<QString, QString>& details,
                           QString& why);
    // GOA's configuration folder (accounts.conf) and the keyring's folder.
    QString accountsFile() const;
    QString home() const { return home_.path(); }

private:
    bool StartProcess(QProcess& process, const QString& program, const QStringList& arguments,
                      const QString& name, const QByteArray& input, QString& why);

    QTemporaryDir home_;
    QString address_;
    QDBusConnection bus_{QString()};
    QProcess keyring_;
    QProcess goa_;
};

}  // namespace sorbel::test
