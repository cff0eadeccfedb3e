#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace sorbel::test {

// A throw-away certificate authority and a server certificate it signed
// for the address 127.0.0.1 (and no host name), made with the openssl
// command in a temporary folder. No system trusts the authority: a client
// trusts it only through the CA file.
class TestCertificates {
public:
    // Runs openssl; on failure `why` says what went wrong.
    bool Make(QString* why);

    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString certificateFile() const { return dir_.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }
    QSslCertificate certificate() const;
    QSslKey key() const;

private:
    bool Run(const QStringList& arguments, QString* why) const;

    QTemporaryDir dir_;
};

// Sets the CA-file variable for one scope, and restores it after.
class CaFileVariable {
public:
    explicit CaFileVariable(const QString& file);  // empty: unset
    ~CaFileVariable();
    CaFileVariable(const CaFileVariable&) = delete;
    CaFileVariable& operator=(const CaFileVariable&) = delete;

private:
    QByteArray old_;
    bool had_ = false;
};

}  // namespace sorbel::test
